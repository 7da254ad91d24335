#include "sculpt/convert/HalfEdgeAnalysis.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <numeric>
#include <span>
#include <utility>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"

namespace morvane {
namespace {

/// A half-edge left without a face, from `from` to `to`.
struct OpenEdge {
    uint32_t from;
    uint32_t to;
    int32_t halfedge;
    bool taken = false;
};

/// Closes every hole of exactly three boundary edges with a face that follows the boundary's direction. Gives the
/// edges that stay open.
std::vector<OpenEdge> closeTriangularHoles(HalfEdgeMesh& mesh, std::vector<OpenEdge> open) {
    const auto firstFrom = [&](uint32_t vertex) {
        return std::ranges::find_if(open, [&](const OpenEdge& edge) { return !edge.taken && edge.from == vertex; });
    };
    int closed = 0;
    for (OpenEdge& first : open) {
        if (first.taken) continue;
        const auto second = firstFrom(first.to);
        if (second == open.end()) continue;
        const auto third = firstFrom(second->to);
        if (third == open.end() || third->to != first.from) continue;
        const auto face = int32_t(mesh.faces.size());
        mesh.faces.push_back({first.halfedge});
        const int32_t loop[] = {first.halfedge, second->halfedge, third->halfedge};
        for (int k = 0; k < 3; ++k) {
            mesh.halfedges[loop[k]].face = face;
            mesh.halfedges[loop[k]].next = loop[(k + 1) % 3];
        }
        first.taken = second->taken = third->taken = true;
        ++closed;
    }
    if (closed > 0) logInfo("closed {} boundary triangles", closed);
    std::erase_if(open, [](const OpenEdge& edge) { return edge.taken; });
    return open;
}

} // namespace

int32_t HalfEdgeMesh::valence(int32_t vertex) const {
    const int32_t start = vertices[vertex].halfedge;
    if (start < 0) return -1;
    int32_t steps = 0;
    int32_t at = start;
    do {
        const int32_t twin = halfedges[at].twin;
        if (twin < 0 || halfedges[twin].next < 0) return -1;
        at = halfedges[twin].next;
        // A fan that does not come back within all half-edges never will.
        if (++steps > int32_t(halfedges.size())) return -1;
    } while (at != start);
    return steps;
}

namespace {

/// A vertex whose fan the checks did not walk.
constexpr int32_t kNotWalked = INT32_MIN;

/// The corner after `corner` around its triangle.
size_t nextCorner(size_t corner) {
    return corner % 3 == 2 ? corner - 2 : corner + 1;
}

/// The corners of a mesh grouped by the edge that each starts, whichever way the edge runs: the corners of each
/// vertex's edges to vertices that are not lower, by the upper end and then in their order. Each entry holds the upper
/// end above the corner.
class EdgeGroups {
public:
    explicit EdgeGroups(const MeshPosNormalColor& mesh) : m_first(mesh.vertices.size() + 1, 0) {
        m_entries.resize(mesh.indices.size());
        const std::vector<uint32_t>& indices = mesh.indices;
        const auto lower = [&](size_t corner) { return std::min(indices[corner], indices[nextCorner(corner)]); };
        parallelForBatch(indices.size(), [&](size_t begin, size_t end) {
            for (size_t corner = begin; corner < end; ++corner)
                std::atomic_ref(m_first[lower(corner) + 1]).fetch_add(1, std::memory_order_relaxed);
        });
        std::partial_sum(m_first.begin(), m_first.end(), m_first.begin());
        std::vector<uint32_t> next(m_first.begin(), m_first.end() - 1);
        parallelForBatch(indices.size(), [&](size_t begin, size_t end) {
            for (size_t corner = begin; corner < end; ++corner) {
                const uint32_t from = indices[corner], to = indices[nextCorner(corner)];
                const uint32_t low = std::min(from, to);
                const uint32_t place = std::atomic_ref(next[low]).fetch_add(1, std::memory_order_relaxed);
                m_entries[place] = uint64_t{std::max(from, to)} << 32 | corner;
            }
        });
        parallelForBatch(mesh.vertices.size(), [&](size_t begin, size_t end) {
            for (size_t vertex = begin; vertex < end; ++vertex)
                std::sort(&m_entries[m_first[vertex]], &m_entries[m_first[vertex + 1]]);
        });
    }

    /// Calls `visitEdge(lower, upper, corners)` for each edge of the vertices in [begin, end), with the edge's corners
    /// in their order.
    template <class VisitEdge>
    void forEachEdge(size_t begin, size_t end, VisitEdge&& visitEdge) const {
        std::vector<uint32_t> corners;
        for (size_t vertex = begin; vertex < end; ++vertex) {
            for (uint32_t entry = m_first[vertex]; entry < m_first[vertex + 1];) {
                const auto upper = uint32_t(m_entries[entry] >> 32);
                corners.clear();
                for (; entry < m_first[vertex + 1] && uint32_t(m_entries[entry] >> 32) == upper; ++entry)
                    corners.push_back(uint32_t(m_entries[entry]));
                visitEdge(uint32_t(vertex), upper, std::span<const uint32_t>(corners));
            }
        }
    }

private:
    std::vector<uint32_t> m_first;
    TableVector<uint64_t> m_entries;
};

/// Of an edge's two ways, the one that leaves `from`: 0 from the lower end, 1 from the upper one. An edge from a vertex
/// to itself has one way.
size_t wayFrom(uint32_t from, uint32_t lower, uint32_t upper) {
    return lower == upper || from == lower ? 0 : 1;
}

/// `buildHalfEdgeMesh`; `walked`, when given, receives the valence of each vertex whose fan the checks walked.
///
/// The half-edges are those of one pass over the triangles in their order, which numbers each half-edge as it makes
/// it. For each corner's edge, that pass takes the faceless half-edge that runs the same way, or else makes a half-edge
/// for the corner and pairs it with the faceless one that runs back, or else with a new faceless one, which then waits
/// for a face. At most one faceless half-edge waits each way along an edge, for a new one is made only where none
/// waits. Each of these steps reads and writes the half-edges of one edge alone, so the edges are matched apart, on the
/// workers: a first walk counts the half-edges that each corner makes, which numbers them, and a second makes them.
HalfEdgeMesh analyse(const MeshPosNormalColor& source, std::vector<int32_t>* walked) {
    HalfEdgeMesh mesh;
    const std::vector<uint32_t>& indices = source.indices;
    const size_t triangles = indices.size() / 3;
    const size_t corners = 3 * triangles;
    if (!MORVANE_VERIFY(corners <= size_t(INT32_MAX) / 2, "too many corners for half-edge indices")) return mesh;
    // The tables are written on the workers: every vertex here, every face and half-edge below.
    mesh.vertices.resize(source.vertices.size());
    mesh.faces.resize(triangles);
    parallelForBatch(mesh.vertices.size(), [&](size_t begin, size_t end) {
        std::fill(mesh.vertices.begin() + ptrdiff_t(begin), mesh.vertices.begin() + ptrdiff_t(end),
                  HalfEdgeMesh::Vertex{});
    });
    const EdgeGroups edges(source);
    const auto markVertex = [&](uint32_t vertex) {
        std::atomic_ref(mesh.vertices[vertex].marked).store(true, std::memory_order_relaxed);
    };

    // How many half-edges each corner makes: none when it takes a faceless one, one when it pairs its own with one that
    // runs back, two with a new one. An edge that two faces cross in the same direction is counted and marked here.
    TableVector<uint8_t> made;
    made.resize(corners);
    std::atomic<int> nonManifoldEdges = 0;
    parallelForBatch(source.vertices.size(), [&](size_t begin, size_t end) {
        int found = 0;
        edges.forEachEdge(begin, end, [&](uint32_t lower, uint32_t upper, std::span<const uint32_t> edgeCorners) {
            // Whether a faceless half-edge waits each way.
            std::array<bool, 2> waiting{};
            int ascending = 0;
            for (const uint32_t corner : edgeCorners) {
                const uint32_t from = indices[corner], to = indices[nextCorner(corner)];
                const size_t same = wayFrom(from, lower, upper), back = wayFrom(to, lower, upper);
                ascending += from < to;
                if (waiting[same]) {
                    waiting[same] = false;
                    made[corner] = 0;
                } else if (waiting[back]) {
                    waiting[back] = false;
                    made[corner] = 1;
                } else {
                    waiting[back] = true;
                    made[corner] = 2;
                }
            }
            if (ascending > 1) {
                markVertex(lower);
                markVertex(upper);
                ++found;
            }
        });
        nonManifoldEdges += found;
    });

    // Each corner's first half-edge in the one pass, then, once the edges are made, the half-edge of each corner's
    // face.
    TableVector<int32_t> cornerEdge;
    cornerEdge.resize(corners);
    const std::vector<size_t> bounds = [&] {
        const size_t parts = std::max<size_t>(1, std::min(defaultBatchCount(), corners / 4096));
        std::vector<size_t> cuts(parts + 1);
        for (size_t part = 0; part <= parts; ++part)
            cuts[part] = corners * part / parts;
        return cuts;
    }();
    std::vector<int32_t> partFirst(bounds.size(), 0);
    parallelForRange(bounds.size() - 1, bounds.size() - 1, [&](size_t part) {
        int32_t count = 0;
        for (size_t corner = bounds[part]; corner < bounds[part + 1]; ++corner)
            count += made[corner];
        partFirst[part + 1] = count;
    });
    std::partial_sum(partFirst.begin(), partFirst.end(), partFirst.begin());
    parallelForRange(bounds.size() - 1, bounds.size() - 1, [&](size_t part) {
        int32_t next = partFirst[part];
        for (size_t corner = bounds[part]; corner < bounds[part + 1]; ++corner) {
            cornerEdge[corner] = next;
            next += made[corner];
        }
    });
    mesh.halfedges.resize(size_t(partFirst.back()));

    std::mutex boundaryLock;
    std::vector<OpenEdge> boundary;
    parallelForBatch(source.vertices.size(), [&](size_t begin, size_t end) {
        std::vector<OpenEdge> open;
        edges.forEachEdge(begin, end, [&](uint32_t lower, uint32_t upper, std::span<const uint32_t> edgeCorners) {
            // The faceless half-edge that waits each way, -1 for none.
            std::array<int32_t, 2> waiting = {-1, -1};
            for (const uint32_t corner : edgeCorners) {
                const uint32_t from = indices[corner], to = indices[nextCorner(corner)];
                const auto face = int32_t(corner / 3);
                const size_t same = wayFrom(from, lower, upper), back = wayFrom(to, lower, upper);
                int32_t edge;
                if (waiting[same] >= 0) {
                    edge = std::exchange(waiting[same], -1);
                    mesh.halfedges[edge].face = face;
                } else {
                    edge = cornerEdge[corner];
                    int32_t twin;
                    if (waiting[back] >= 0) {
                        twin = std::exchange(waiting[back], -1);
                        mesh.halfedges[twin].twin = edge;
                    } else {
                        twin = edge + 1;
                        mesh.halfedges[twin] = {.target = int32_t(from), .face = -1, .next = -1, .twin = edge};
                        waiting[back] = twin;
                    }
                    mesh.halfedges[edge] = {.target = int32_t(to), .face = face, .next = -1, .twin = twin};
                }
                cornerEdge[corner] = edge;
            }
            if (waiting[0] >= 0) open.push_back({lower, upper, waiting[0]});
            if (waiting[1] >= 0) open.push_back({upper, lower, waiting[1]});
        });
        if (open.empty()) return;
        const std::lock_guard lock(boundaryLock);
        boundary.insert(boundary.end(), open.begin(), open.end());
    });

    // Each vertex's half-edge is that of its first corner.
    std::vector<uint32_t> firstCorner(mesh.vertices.size(), ~uint32_t{0});
    parallelForBatch(triangles, [&](size_t begin, size_t end) {
        for (size_t triangle = begin; triangle < end; ++triangle) {
            for (size_t corner = 3 * triangle; corner < 3 * triangle + 3; ++corner) {
                mesh.halfedges[cornerEdge[corner]].next = cornerEdge[nextCorner(corner)];
                std::atomic_ref first(firstCorner[indices[corner]]);
                for (uint32_t seen = first.load(std::memory_order_relaxed);
                     corner < seen &&
                     !first.compare_exchange_weak(seen, uint32_t(corner), std::memory_order_relaxed);) {
                }
            }
            mesh.faces[triangle].halfedge = cornerEdge[3 * triangle];
        }
    });
    parallelForBatch(mesh.vertices.size(), [&](size_t begin, size_t end) {
        for (size_t vertex = begin; vertex < end; ++vertex)
            if (firstCorner[vertex] != ~uint32_t{0}) mesh.vertices[vertex].halfedge = cornerEdge[firstCorner[vertex]];
    });

    // The closing tries edges in a fixed order.
    std::ranges::sort(boundary, {}, &OpenEdge::halfedge);
    boundary = closeTriangularHoles(mesh, std::move(boundary));
    for (const OpenEdge& edge : boundary)
        mesh.vertices[edge.from].marked = mesh.vertices[edge.to].marked = true;
    if (!boundary.empty()) logInfo("boundary halfedges {}", boundary.size());

    if (nonManifoldEdges > 0) logInfo("nonmanifold edges: {}", nonManifoldEdges.load());

    std::vector<int32_t> incoming(mesh.vertices.size());
    parallelForBatch(mesh.halfedges.size(), [&](size_t begin, size_t end) {
        for (size_t halfedge = begin; halfedge < end; ++halfedge)
            std::atomic_ref(incoming[mesh.halfedges[halfedge].target]).fetch_add(1, std::memory_order_relaxed);
    });
    // The fans are walked side by side: a walk reads only half-edges, and each marks its own vertex.
    std::atomic<int> nonManifoldVertices = 0;
    parallelForBatch(mesh.vertices.size(), [&](size_t begin, size_t end) {
        int found = 0;
        for (size_t vertex = begin; vertex < end; ++vertex) {
            if (mesh.vertices[vertex].marked || mesh.vertices[vertex].halfedge < 0) continue;
            const int32_t valence = mesh.valence(int32_t(vertex));
            if (walked) (*walked)[vertex] = valence;
            if (valence != incoming[vertex]) {
                mesh.vertices[vertex].marked = true;
                ++found;
            }
        }
        nonManifoldVertices += found;
    });
    if (nonManifoldVertices > 0) logInfo("nonmanifold vertices: {}", nonManifoldVertices.load());
    return mesh;
}

} // namespace

HalfEdgeMesh buildHalfEdgeMesh(const MeshPosNormalColor& source) {
    return analyse(source, nullptr);
}

std::array<uint32_t, kValenceBins> computeVertexValenceHistogram(const MeshPosNormalColor& source) {
    std::array<uint32_t, kValenceBins> bins{};
    // Most fans have been walked once already, by the checks.
    std::vector<int32_t> walked(source.vertices.size(), kNotWalked);
    const HalfEdgeMesh mesh = analyse(source, &walked);
    std::mutex adding;
    parallelForBatch(mesh.vertices.size(), [&](size_t begin, size_t end) {
        std::array<uint32_t, kValenceBins> counted{};
        for (size_t vertex = begin; vertex < end; ++vertex) {
            const int32_t valence = walked[vertex] != kNotWalked ? walked[vertex] : mesh.valence(int32_t(vertex));
            if (valence >= 0) ++counted[std::min<size_t>(size_t(valence), kValenceBins - 1)];
        }
        const std::lock_guard lock(adding);
        for (size_t bin = 0; bin < kValenceBins; ++bin)
            bins[bin] += counted[bin];
    });
    return bins;
}

} // namespace morvane
