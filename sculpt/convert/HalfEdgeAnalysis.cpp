#include "sculpt/convert/HalfEdgeAnalysis.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <span>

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

/// A faceless half-edge in the row of the vertex that it leaves.
struct OpenSlot {
    uint32_t to;
    int32_t halfedge;
};

constexpr uint32_t kNoVertex = ~uint32_t{0};

/// Where each vertex's row starts in a table with one entry for each corner of the mesh at the vertex.
struct VertexRows {
    explicit VertexRows(const MeshPosNormalColor& mesh) : first(mesh.vertices.size() + 1) {
        for (const uint32_t corner : mesh.indices)
            ++first[corner + 1];
        for (size_t vertex = 1; vertex < first.size(); ++vertex)
            first[vertex] += first[vertex - 1];
    }

    std::vector<uint32_t> first;
};

int32_t appendHalfEdge(HalfEdgeMesh& mesh, HalfEdgeMesh::HalfEdge edge) {
    mesh.halfedges.push_back(edge);
    return int32_t(mesh.halfedges.size() - 1);
}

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

/// `buildHalfEdgeMesh`; `walked`, when given, receives the valence of each vertex whose fan the checks walked.
HalfEdgeMesh analyse(const MeshPosNormalColor& source, std::vector<int32_t>* walked) {
    HalfEdgeMesh mesh;
    mesh.vertices.resize(source.vertices.size());
    const size_t triangles = source.indices.size() / 3;
    mesh.faces.resize(triangles);
    // A closed mesh has a half-edge for each corner.
    mesh.halfedges.reserve(source.indices.size());
    // Meshes of millions of triangles go through here. Every lookup is among the few edges of one vertex, each of
    // which has a row of its own with room for one entry per corner at it: a vertex starts no more faceless
    // half-edges, and no more edges of faces, than it has corners.
    const VertexRows rows(source);
    std::vector<OpenSlot> open(source.indices.size());
    std::vector<uint32_t> openCount(source.vertices.size());
    // Each face's edge from a vertex to a higher one.
    std::vector<uint32_t> ascending(source.indices.size());
    std::vector<uint32_t> ascendingCount(source.vertices.size());
    const auto findOpen = [&](uint32_t from, uint32_t to) -> OpenSlot* {
        OpenSlot* row = &open[rows.first[from]];
        for (uint32_t slot = 0; slot < openCount[from]; ++slot)
            if (row[slot].to == to) return &row[slot];
        return nullptr;
    };

    for (size_t triangle = 0; triangle < triangles; ++triangle) {
        const uint32_t* corners = &source.indices[3 * triangle];
        std::array<int32_t, 3> edges{};
        for (int k = 0; k < 3; ++k) {
            const uint32_t from = corners[k], to = corners[(k + 1) % 3];
            int32_t edge;
            if (OpenSlot* found = findOpen(from, to)) {
                edge = found->halfedge;
                found->to = kNoVertex;
            } else {
                edge = appendHalfEdge(mesh, {.target = int32_t(to), .twin = -1});
            }
            if (mesh.halfedges[edge].twin < 0) {
                if (OpenSlot* reverse = findOpen(to, from)) {
                    const int32_t twin = reverse->halfedge;
                    mesh.halfedges[edge].twin = twin;
                    mesh.halfedges[twin].twin = edge;
                    reverse->to = kNoVertex;
                } else {
                    const int32_t twin = appendHalfEdge(mesh, {.target = int32_t(from), .twin = edge});
                    mesh.halfedges[edge].twin = twin;
                    open[rows.first[to] + openCount[to]++] = {from, twin};
                }
            }
            mesh.halfedges[edge].target = int32_t(to);
            mesh.halfedges[edge].face = int32_t(triangle);
            if (mesh.vertices[from].halfedge < 0) mesh.vertices[from].halfedge = edge;
            if (from < to) ascending[rows.first[from] + ascendingCount[from]++] = to;
            edges[k] = edge;
        }
        for (int k = 0; k < 3; ++k)
            mesh.halfedges[edges[k]].next = edges[(k + 1) % 3];
        mesh.faces[triangle].halfedge = edges[0];
    }

    std::vector<OpenEdge> boundary;
    for (uint32_t from = 0; from < source.vertices.size(); ++from)
        for (uint32_t slot = 0; slot < openCount[from]; ++slot)
            if (const OpenSlot& edge = open[rows.first[from] + slot]; edge.to != kNoVertex)
                boundary.push_back({from, edge.to, edge.halfedge});
    // The closing tries edges in a fixed order.
    std::ranges::sort(boundary, {}, &OpenEdge::halfedge);
    boundary = closeTriangularHoles(mesh, std::move(boundary));
    for (const OpenEdge& edge : boundary)
        mesh.vertices[edge.from].marked = mesh.vertices[edge.to].marked = true;
    if (!boundary.empty()) logInfo("boundary halfedges {}", boundary.size());

    // An edge that two faces cross in the same direction.
    int nonManifoldEdges = 0;
    for (uint32_t from = 0; from < source.vertices.size(); ++from) {
        const std::span<uint32_t> targets(&ascending[rows.first[from]], ascendingCount[from]);
        for (size_t k = 0; k < targets.size(); ++k) {
            if (targets[k] == kNoVertex) continue;
            bool repeated = false;
            for (size_t later = k + 1; later < targets.size(); ++later)
                if (targets[later] == targets[k]) {
                    targets[later] = kNoVertex;
                    repeated = true;
                }
            if (!repeated) continue;
            mesh.vertices[from].marked = mesh.vertices[targets[k]].marked = true;
            ++nonManifoldEdges;
        }
    }
    if (nonManifoldEdges > 0) logInfo("nonmanifold edges: {}", nonManifoldEdges);

    std::vector<int32_t> incoming(mesh.vertices.size());
    for (const HalfEdgeMesh::HalfEdge& edge : mesh.halfedges)
        ++incoming[edge.target];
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
