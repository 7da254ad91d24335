#include "libs/veltrix/quadrangulation/FieldExtraction.h"

// The extraction follows the graph-based one of W. Jakob, M. Tarini, D. Panozzo, O. Sorkine-Hornung, "Instant
// Field-Aligned Meshes", SIGGRAPH Asia 2015: collapse the input's edges within one lattice point, keep those of one
// lattice step, and trace the facets of the resulting graph through the cyclic order of each vertex's neighbours.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <fmt/format.h>

#include "libs/veltrix/core/DisjointSets.h"
#include "libs/veltrix/core/Invalid.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/internal/ParallelSort.h"
#include "libs/veltrix/quadrangulation/internal/MeshSides.h"

namespace veltrix::quadrangulation {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;

/// Vertices that the field places on one lattice point join only while their groups' mean points lie within this
/// share of the lattice spacing; farther, the field contradicts itself (near a singularity) and the groups stay apart.
constexpr float kMergeReach = 0.5f;
/// Facets of more corners are holes in the lattice, split until no piece has more.
constexpr size_t kLargestFacet = 6;
/// A hole of more corners is a part of the surface that the lattice missed, not a defect to fill.
constexpr size_t kLargestHole = 32;
/// Rounds of removing sides that bound no surface; each round traces the facets again.
constexpr int kCleanupRounds = 16;
constexpr uint32_t kNone = invalid<uint32_t>();

/// How the field relates an input edge's two ends.
enum class EdgeKind : uint8_t { Apart, SameLatticePoint, LatticeStep };

struct EdgeClass {
    EdgeKind kind = EdgeKind::Apart;
    /// For the same lattice point: how far apart the two ends' nearest lattice points are.
    float gap = 0;
};

/// One class per entry of the neighbour table, filled for neighbours of higher index only.
std::vector<EdgeClass> classify_edges(const AlignedFields& fields, const Mesh& triangles) {
    std::vector<EdgeClass> classes(fields.neighbours.size());
    const size_t num_vertices = fields.neighbour_offsets.size() - 1;
    parallel_for(num_vertices, [&](size_t vertex) {
        const auto i = uint32_t(vertex);
        for (uint32_t k = fields.neighbour_offsets[i]; k < fields.neighbour_offsets[i + 1]; ++k) {
            const uint32_t j = fields.neighbours[k];
            if (j <= i) continue;
            const LatticeStep step = lattice_step(fields, triangles, i, j);
            const int32_t reach = std::abs(step.offset[0]) + std::abs(step.offset[1]);
            if (reach == 0) {
                const Vec d = sub(step.to, step.from);
                classes[k] = {EdgeKind::SameLatticePoint, std::sqrt(dot(d, d))};
            } else if (reach == 1) {
                classes[k] = {EdgeKind::LatticeStep, 0};
            }
        }
    });
    return classes;
}

/// Groups of input vertices that stand for one lattice point, with their mean point, their normal and a tangent of
/// the orientation field there.
struct Clusters {
    /// The group of every input vertex, or kNone for a vertex on no edge.
    std::vector<uint32_t> of_vertex;
    std::vector<Vec> point, normal, tangent;
};

Clusters collapse_lattice_points(const AlignedFields& fields, const std::vector<EdgeClass>& classes) {
    const size_t num_vertices = fields.neighbour_offsets.size() - 1;
    struct Join {
        float gap;
        uint32_t i, j;
    };
    std::vector<Join> joins;
    for (uint32_t i = 0; i < num_vertices; ++i)
        for (uint32_t k = fields.neighbour_offsets[i]; k < fields.neighbour_offsets[i + 1]; ++k)
            if (classes[k].kind == EdgeKind::SameLatticePoint)
                joins.push_back({classes[k].gap, i, fields.neighbours[k]});
    internal::parallel_sort(joins.begin(), joins.end(), [](const Join& a, const Join& b) {
        return a.gap != b.gap ? a.gap < b.gap : (a.i != b.i ? a.i < b.i : a.j < b.j);
    });

    // Running sums of each group, kept at its root.
    std::vector<Vec> sum = fields.position;
    std::vector<float> spacing_sum = fields.scale;
    std::vector<uint32_t> members(num_vertices, 1);
    DisjointSets<uint32_t> sets;
    sets.init(num_vertices);
    for (const Join& join : joins) {
        const uint32_t a = sets.find(join.i), b = sets.find(join.j);
        if (a == b) continue;
        const Vec pa = scaled(sum[a], 1.0f / float(members[a])), pb = scaled(sum[b], 1.0f / float(members[b]));
        const float spacing = 0.5f * (spacing_sum[a] / float(members[a]) + spacing_sum[b] / float(members[b]));
        const Vec d = sub(pa, pb);
        if (dot(d, d) > kMergeReach * kMergeReach * spacing * spacing) continue;
        sets.merge(a, b);
        sum[a] = add(sum[a], sum[b]);
        spacing_sum[a] += spacing_sum[b];
        members[a] += members[b];
    }

    Clusters clusters;
    clusters.of_vertex.assign(num_vertices, kNone);
    std::vector<uint32_t> index_of_root(num_vertices, kNone);
    for (uint32_t v = 0; v < num_vertices; ++v) {
        if (fields.neighbour_offsets[v] == fields.neighbour_offsets[v + 1]) continue;
        const uint32_t root = sets.find(v);
        if (index_of_root[root] == kNone) {
            index_of_root[root] = uint32_t(clusters.point.size());
            clusters.point.push_back(scaled(sum[root], 1.0f / float(members[root])));
            clusters.normal.push_back({0, 0, 0});
            clusters.tangent.push_back(fields.orientation[root]);
        }
        const uint32_t c = index_of_root[root];
        clusters.of_vertex[v] = c;
        clusters.normal[c] = add(clusters.normal[c], fields.normal[v]);
    }
    for (size_t c = 0; c < clusters.point.size(); ++c) {
        const Vec n = unit(clusters.normal[c]);
        clusters.normal[c] = n;
        clusters.tangent[c] = unit(sub(clusters.tangent[c], scaled(n, dot(n, clusters.tangent[c]))));
    }
    return clusters;
}

SurfaceTopology topology_of(const Mesh& mesh, const std::vector<uint64_t>& sorted_sides) {
    std::vector<bool> used(mesh.get_num_vertices(), false);
    for (const uint32_t v : mesh.get_corner_to_vertex().get_all())
        used[v] = true;
    std::vector<uint64_t> undirected(sorted_sides.size());
    std::transform(sorted_sides.begin(), sorted_sides.end(), undirected.begin(),
                   [](uint64_t side) { return undirected_side_key(uint32_t(side >> 32), uint32_t(side)); });
    internal::parallel_sort(undirected.begin(), undirected.end());
    const auto num_edges = int64_t(std::unique(undirected.begin(), undirected.end()) - undirected.begin());

    DisjointSets<uint32_t> loops;
    loops.init(mesh.get_num_vertices());
    std::vector<bool> on_boundary(mesh.get_num_vertices(), false);
    for (const uint64_t side : sorted_sides) {
        if (!is_open_side(side, sorted_sides)) continue;
        const auto a = uint32_t(side >> 32), b = uint32_t(side);
        loops.merge(a, b);
        on_boundary[a] = on_boundary[b] = true;
    }
    SurfaceTopology topology;
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v)
        if (on_boundary[v] && loops.find(v) == v) ++topology.boundary_loops;
    topology.euler_characteristic =
        int64_t(std::count(used.begin(), used.end(), true)) - num_edges + int64_t(mesh.get_num_facets());
    return topology;
}

/// The lattice graph: every vertex's neighbours in counter-clockwise order about its normal.
struct LatticeGraph {
    std::vector<std::vector<uint32_t>> around;
    /// Directed sides, as directed_side_key, that run along an input boundary against its direction: the hole is on
    /// their left.
    std::vector<uint64_t> hole_sides;
};

LatticeGraph connect_lattice_steps(const AlignedFields& fields, const InputSurface& input,
                                   const std::vector<EdgeClass>& classes, const Clusters& clusters) {
    const size_t num_vertices = fields.neighbour_offsets.size() - 1;
    std::vector<uint64_t> edges;
    for (uint32_t i = 0; i < num_vertices; ++i) {
        for (uint32_t k = fields.neighbour_offsets[i]; k < fields.neighbour_offsets[i + 1]; ++k) {
            if (classes[k].kind != EdgeKind::LatticeStep) continue;
            const uint32_t a = clusters.of_vertex[i], b = clusters.of_vertex[fields.neighbours[k]];
            if (a != b) edges.push_back(undirected_side_key(a, b));
        }
    }
    LatticeGraph graph;
    // A boundary loop of the input is kept as the chain of groups that it passes through.
    for (const auto& [a, b] : input.boundary) {
        const uint32_t ca = clusters.of_vertex[a], cb = clusters.of_vertex[b];
        if (ca == cb || ca == kNone || cb == kNone) continue;
        edges.push_back(undirected_side_key(ca, cb));
        graph.hole_sides.push_back(directed_side_key(cb, ca));
    }
    internal::parallel_sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::sort(graph.hole_sides.begin(), graph.hole_sides.end());
    graph.hole_sides.erase(std::unique(graph.hole_sides.begin(), graph.hole_sides.end()), graph.hole_sides.end());

    graph.around.resize(clusters.point.size());
    for (const uint64_t edge : edges) {
        const auto a = uint32_t(edge >> 32), b = uint32_t(edge);
        graph.around[a].push_back(b);
        graph.around[b].push_back(a);
    }
    parallel_for(graph.around.size(), [&](size_t c) {
        const Vec& n = clusters.normal[c];
        const Vec& t = clusters.tangent[c];
        const Vec s = cross(n, t);
        auto angle = [&](uint32_t d) {
            const Vec e = sub(clusters.point[d], clusters.point[c]);
            return std::atan2(dot(e, s), dot(e, t));
        };
        auto& ring = graph.around[c];
        std::vector<std::pair<float, uint32_t>> keyed;
        keyed.reserve(ring.size());
        for (const uint32_t d : ring)
            keyed.emplace_back(angle(d), d);
        std::sort(keyed.begin(), keyed.end());
        for (size_t k = 0; k < ring.size(); ++k)
            ring[k] = keyed[k].second;
    });
    return graph;
}

/// Removes the sides of vertices with fewer than two neighbours, again and again, since each removal may leave
/// another such vertex.
void prune_dangling(LatticeGraph& graph) {
    std::vector<uint32_t> queue;
    for (uint32_t c = 0; c < graph.around.size(); ++c)
        if (graph.around[c].size() == 1) queue.push_back(c);
    while (!queue.empty()) {
        const uint32_t c = queue.back();
        queue.pop_back();
        if (graph.around[c].size() != 1) continue;
        const uint32_t d = graph.around[c].front();
        graph.around[c].clear();
        auto& ring = graph.around[d];
        ring.erase(std::find(ring.begin(), ring.end(), c));
        if (ring.size() == 1) queue.push_back(d);
    }
}

/// Joins the two neighbours of each vertex that has only two, away from the boundary, and drops the vertex: such a
/// vertex is a lattice point that the field split off its neighbour, and it would turn the quads on either side into
/// pentagons. The neighbours take the join where the vertex was in their cyclic order. When they are joined already,
/// the triangle that the vertex made with them goes with it. Returns whether any vertex went.
bool dissolve_two_sided_vertices(LatticeGraph& graph) {
    bool changed = false;
    std::vector<bool> on_boundary(graph.around.size(), false);
    for (const uint64_t side : graph.hole_sides)
        on_boundary[uint32_t(side >> 32)] = on_boundary[uint32_t(side)] = true;
    for (uint32_t c = 0; c < graph.around.size(); ++c) {
        if (graph.around[c].size() != 2 || on_boundary[c]) continue;
        const uint32_t a = graph.around[c][0], b = graph.around[c][1];
        auto& ring_a = graph.around[a];
        auto& ring_b = graph.around[b];
        if (std::find(ring_a.begin(), ring_a.end(), b) != ring_a.end()) {
            std::erase(ring_a, c);
            std::erase(ring_b, c);
        } else {
            *std::find(ring_a.begin(), ring_a.end(), c) = b;
            *std::find(ring_b.begin(), ring_b.end(), c) = a;
        }
        graph.around[c].clear();
        changed = true;
    }
    return changed;
}

/// The facets of a graph with a cyclic order of neighbours: the next side after u → v is v → w, w coming just
/// before u in v's counter-clockwise order, so that each facet keeps its inside on the left.
std::vector<std::vector<uint32_t>> trace_facets(const LatticeGraph& graph) {
    const size_t num_vertices = graph.around.size();
    std::vector<uint32_t> first(num_vertices + 1, 0);
    for (size_t c = 0; c < num_vertices; ++c)
        first[c + 1] = first[c] + uint32_t(graph.around[c].size());
    std::vector<bool> walked(first.back(), false);
    std::vector<std::vector<uint32_t>> facets;
    for (uint32_t c = 0; c < num_vertices; ++c) {
        for (uint32_t k = 0; k < graph.around[c].size(); ++k) {
            if (walked[first[c] + k]) continue;
            std::vector<uint32_t> facet;
            uint32_t u = c, slot = k;
            while (!walked[first[u] + slot]) {
                walked[first[u] + slot] = true;
                facet.push_back(u);
                const uint32_t v = graph.around[u][slot];
                const auto& ring = graph.around[v];
                const auto back = uint32_t(std::find(ring.begin(), ring.end(), u) - ring.begin());
                slot = (back + uint32_t(ring.size()) - 1) % uint32_t(ring.size());
                u = v;
            }
            facets.push_back(std::move(facet));
        }
    }
    return facets;
}

/// The sides that a facet walks in both directions: they bound no surface.
std::vector<uint64_t> doubly_walked_sides(const std::vector<std::vector<uint32_t>>& facets) {
    std::vector<uint64_t> sides;
    std::vector<uint64_t> walked;
    for (const auto& facet : facets) {
        walked.clear();
        for (size_t k = 0; k < facet.size(); ++k)
            walked.push_back(undirected_side_key(facet[k], facet[(k + 1) % facet.size()]));
        std::sort(walked.begin(), walked.end());
        for (size_t k = 1; k < walked.size(); ++k)
            if (walked[k] == walked[k - 1]) sides.push_back(walked[k]);
    }
    std::sort(sides.begin(), sides.end());
    sides.erase(std::unique(sides.begin(), sides.end()), sides.end());
    return sides;
}

/// For each facet that passes one corner twice, which pinches the surface there, the side that leaves that corner
/// into the shorter of the facet's two loops: removing it joins the loop to the next facet.
std::vector<uint64_t> pinching_sides(const std::vector<std::vector<uint32_t>>& facets) {
    std::vector<uint64_t> sides;
    std::vector<std::pair<uint32_t, uint32_t>> corners;
    for (const auto& facet : facets) {
        corners.clear();
        for (uint32_t k = 0; k < facet.size(); ++k)
            corners.emplace_back(facet[k], k);
        std::sort(corners.begin(), corners.end());
        for (size_t k = 1; k < corners.size(); ++k) {
            if (corners[k].first != corners[k - 1].first) continue;
            const uint32_t first = corners[k - 1].second, second = corners[k].second;
            const auto n = uint32_t(facet.size());
            const uint32_t start = second - first <= n - (second - first) ? first : second;
            sides.push_back(undirected_side_key(facet[start], facet[(start + 1) % n]));
            break;
        }
    }
    return sides;
}

void remove_side(LatticeGraph& graph, uint64_t side) {
    const auto a = uint32_t(side >> 32), b = uint32_t(side);
    std::erase(graph.around[a], b);
    std::erase(graph.around[b], a);
}

bool is_hole(const std::vector<uint32_t>& facet, const std::vector<uint64_t>& hole_sides) {
    for (size_t k = 0; k < facet.size(); ++k)
        if (!std::binary_search(hole_sides.begin(), hole_sides.end(),
                                directed_side_key(facet[k], facet[(k + 1) % facet.size()])))
            return false;
    return true;
}

/// Splits a facet of more than kLargestFacet corners along its shortest diagonal between nearly opposite corners,
/// and the pieces again, never along a side that the mesh has already. Each cut adds one side and one facet, which
/// keeps the Euler characteristic.
void split_large_facet(std::vector<uint32_t> facet, const std::vector<Vec>& points, std::vector<uint64_t>& sides,
                       std::vector<std::vector<uint32_t>>& out) {
    while (facet.size() > kLargestFacet) {
        const size_t n = facet.size();
        float best = INFINITY;
        size_t best_a = 0, best_b = 0;
        for (size_t a = 0; a < n; ++a) {
            for (size_t span = (n - 1) / 2; span <= (n + 1) / 2; ++span) {
                const size_t b = (a + span) % n;
                if (span < 2 || n - span < 2) continue;
                if (std::binary_search(sides.begin(), sides.end(), undirected_side_key(facet[a], facet[b]))) continue;
                const Vec d = sub(points[facet[a]], points[facet[b]]);
                if (dot(d, d) < best) {
                    best = dot(d, d);
                    best_a = a;
                    best_b = b;
                }
            }
        }
        if (best == INFINITY) break;
        std::vector<uint32_t> piece, rest;
        for (size_t k = best_a;; k = (k + 1) % n) {
            piece.push_back(facet[k]);
            if (k == best_b) break;
        }
        for (size_t k = best_b;; k = (k + 1) % n) {
            rest.push_back(facet[k]);
            if (k == best_a) break;
        }
        sides.insert(std::upper_bound(sides.begin(), sides.end(), undirected_side_key(facet[best_a], facet[best_b])),
                     undirected_side_key(facet[best_a], facet[best_b]));
        if (piece.size() > kLargestFacet)
            split_large_facet(std::move(piece), points, sides, out);
        else
            out.push_back(std::move(piece));
        facet = std::move(rest);
    }
    out.push_back(std::move(facet));
}

/// Numbers the vertices that the facets use and builds the mesh of them.
Mesh build_polygon_mesh(const std::vector<std::vector<uint32_t>>& facets, const std::vector<Vec>& points) {
    std::vector<uint32_t> index(points.size(), kNone);
    std::vector<float> coordinates;
    for (const auto& facet : facets) {
        for (const uint32_t c : facet) {
            if (index[c] != kNone) continue;
            index[c] = uint32_t(coordinates.size() / 3);
            coordinates.insert(coordinates.end(), points[c].begin(), points[c].end());
        }
    }
    Mesh mesh;
    mesh.add_vertices(uint32_t(coordinates.size() / 3), coordinates);
    mesh.add_hybrid(
        uint32_t(facets.size()), [&](uint32_t f) { return uint32_t(facets[f].size()); },
        [&](uint32_t f, std::span<uint32_t> corners) {
            for (size_t k = 0; k < corners.size(); ++k)
                corners[k] = index[facets[f][k]];
        });
    return mesh;
}

std::string describe(const SurfaceTopology& topology) {
    return fmt::format("Euler characteristic {} with {} boundary loops", topology.euler_characteristic,
                       topology.boundary_loops);
}

} // namespace

SurfaceTopology surface_topology(const Mesh& mesh) {
    return topology_of(mesh, sorted_directed_sides(mesh));
}

InputSurface describe_input_surface(const Mesh& triangles) {
    const std::vector<uint64_t> sides = sorted_directed_sides(triangles);
    InputSurface input;
    for (const uint64_t side : sides)
        if (is_open_side(side, sides)) input.boundary.emplace_back(uint32_t(side >> 32), uint32_t(side));
    input.topology = topology_of(triangles, sides);
    return input;
}

FieldExtraction extract_field_mesh(const AlignedFields& fields, const Mesh& triangles, const InputSurface& input) {
    const std::vector<EdgeClass> classes = classify_edges(fields, triangles);
    const Clusters clusters = collapse_lattice_points(fields, classes);
    LatticeGraph graph = connect_lattice_steps(fields, input, classes, clusters);

    std::vector<std::vector<uint32_t>> facets;
    for (int round = 0;; ++round) {
        do
            prune_dangling(graph);
        while (dissolve_two_sided_vertices(graph));
        facets = trace_facets(graph);
        std::vector<uint64_t> stray = doubly_walked_sides(facets);
        if (stray.empty()) stray = pinching_sides(facets);
        if (stray.empty()) break;
        if (round + 1 == kCleanupRounds) return {Mesh(), "sides that bound no surface or pinch it remain"};
        for (const uint64_t side : stray)
            remove_side(graph, side);
    }

    std::vector<uint64_t> sides;
    for (uint32_t c = 0; c < graph.around.size(); ++c)
        for (const uint32_t d : graph.around[c])
            if (c < d) sides.push_back(undirected_side_key(c, d));
    std::sort(sides.begin(), sides.end());
    std::vector<std::vector<uint32_t>> kept;
    kept.reserve(facets.size());
    for (auto& facet : facets) {
        if (is_hole(facet, graph.hole_sides)) continue;
        if (facet.size() > kLargestHole)
            return {Mesh(), fmt::format("the lattice leaves a hole of {} corners", facet.size())};
        if (facet.size() > kLargestFacet)
            split_large_facet(std::move(facet), clusters.point, sides, kept);
        else
            kept.push_back(std::move(facet));
    }

    FieldExtraction result{build_polygon_mesh(kept, clusters.point), {}};
    const SurfaceTopology expected = surface_topology(triangles), found = surface_topology(result.polygons);
    if (!(found == expected)) {
        result.fault =
            fmt::format("the lattice gives a surface of {}, the input has {}", describe(found), describe(expected));
        result.polygons = Mesh();
    }
    return result;
}

} // namespace veltrix::quadrangulation
