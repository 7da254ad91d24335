/*
 * Builds a stack of ever coarser vertex graphs from a triangle mesh and runs work over their
 * vertices in parallel. The finest level takes its points, normals, areas and edges from the mesh;
 * each further level comes from greedily pairing neighbours of the one before, with parent and
 * children indices linking the two. Every level kept is also coloured into phases, which must
 * exist before the phased loop can visit anything. A zero normal marks a vertex as inactive: it is
 * never paired or coloured, but is carried along so that indices stay complete.
 */
#include "libs/veltrix/quadrangulation/internal/FieldHierarchy.h"

#include <algorithm>
#include <cmath>

#include "libs/veltrix/core/Invalid.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/internal/ParallelSort.h"

namespace veltrix::quadrangulation::internal {

namespace {

/// The hierarchy ends at a level of no more vertices than this. Gauss–Seidel sweeps even out a field slowly over many
/// vertices, so the coarsest level must be small enough for its sweeps to settle the field as a whole.
constexpr uint32_t kCoarsestVertices = 32;
/// A level that keeps more than this share of the finer level's vertices ends the hierarchy: merging has stalled,
/// as it does on many separate pieces.
constexpr float kStalledShare = 0.9f;
/// Vertices handed to one worker at a time.
constexpr size_t kBlock = 512;

// The result's length is twice the triangle's area and its direction is the facet normal, so
// summing these vectors weights normals by area.
Vec3 facet_cross(const SurfaceMesh<float, uint32_t>& mesh, std::span<const uint32_t> v) {
    const auto at = [&](uint32_t i) {
        const auto p = mesh.get_position(v[i]);
        return Vec3(p[0], p[1], p[2]);
    };
    const Vec3 a = at(0);
    return (at(1) - a).cross(at(2) - a);
}

/// Compressed rows from (row, column) pairs, each row sorted and without repeats.
void compress_rows(uint32_t rows, const std::vector<std::pair<uint32_t, uint32_t>>& pairs,
                   std::vector<uint32_t>& offsets, std::vector<uint32_t>& columns) {
    // Counts are stored one place up so that the running sum turns them into row starts. Pairs
    // (0,2), (0,1), (0,2), (1,0) give starts 0, 3, 4, and after removing repeats offsets 0, 2, 3
    // with columns 1, 2, 0.
    std::vector<uint32_t> starts(size_t(rows) + 1, 0);
    for (const auto& pair : pairs)
        ++starts[pair.first + 1];
    for (uint32_t r = 0; r < rows; ++r)
        starts[r + 1] += starts[r];
    std::vector<uint32_t> bucketed(pairs.size());
    {
        // A separate copy advances as rows fill, because `starts` is still needed to find each row
        // below.
        std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
        for (const auto& [row, column] : pairs)
            bucketed[next[row]++] = column;
    }
    offsets.assign(size_t(rows) + 1, 0);
    columns.clear();
    columns.reserve(pairs.size());
    for (uint32_t r = 0; r < rows; ++r) {
        const auto begin = bucketed.begin() + starts[r], end = bucketed.begin() + starts[r + 1];
        std::sort(begin, end);
        columns.insert(columns.end(), begin, std::unique(begin, end));
        offsets[r + 1] = uint32_t(columns.size());
    }
}

// Zero is what FieldLevel::active tests for, so a vector without a usable direction makes its
// vertex inactive instead of spreading NaN.
void normalise_or_zero(Vec3& v) {
    const float length = v.norm();
    v = length > 0.0f && std::isfinite(length) ? Vec3(v / length) : Vec3::Zero();
}

} // namespace

FieldLevel finest_level(const SurfaceMesh<float, uint32_t>& triangles) {
    FieldLevel level;
    const uint32_t n = triangles.get_num_vertices();
    level.point.resize(n);
    for (uint32_t v = 0; v < n; ++v) {
        const auto p = triangles.get_position(v);
        level.point[v] = Vec3(p[0], p[1], p[2]);
    }
    level.normal.assign(n, Vec3::Zero());
    level.area.assign(n, 0.0f);
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    // Three sides per facet, each stored in both directions.
    edges.reserve(size_t(triangles.get_num_facets()) * 6);
    for (uint32_t f = 0; f < triangles.get_num_facets(); ++f) {
        const auto v = triangles.get_facet_vertices(f);
        const Vec3 cross = facet_cross(triangles, v);
        // A third of the area, as the cross product is twice the area: legs 3 and 4 give length
        // 12, area 6 and a share of 2. A facet whose size is not finite counts as having no area.
        const float third = std::isfinite(cross.squaredNorm()) ? cross.norm() / 6.0f : 0.0f;
        for (size_t k = 0; k < 3; ++k) {
            const uint32_t a = v[k], b = v[(k + 1) % 3];
            if (third > 0.0f) {
                level.normal[a] += cross;
                level.area[a] += third;
            }
            // Edges of facets without area are kept too, so a ring can hold inactive vertices and
            // callers must check. A side shared by two facets is added twice; compress_rows drops
            // the repeat.
            if (a != b) edges.insert(edges.end(), {{a, b}, {b, a}});
        }
    }
    for (Vec3& normal : level.normal)
        normalise_or_zero(normal);
    compress_rows(n, edges, level.offsets, level.neighbours);
    return level;
}

FieldLevel coarser_level(FieldLevel& fine) {
    struct Candidate {
        float cost;
        uint32_t a, b;
    };
    const uint32_t n = fine.size();
    std::vector<Candidate> candidates;
    candidates.reserve(fine.neighbours.size() / 2);
    for (uint32_t a = 0; a < n; ++a) {
        if (!fine.active(a)) continue;
        for (const uint32_t b : fine.ring(a)) {
            const float facing = fine.normal[a].dot(fine.normal[b]);
            // `b > a` takes each edge once. Normals must be less than a right angle apart, and the
            // cost grows as they diverge: two areas of 1 cost 2 with equal normals and 3 when the
            // dot product is 0.5.
            if (b > a && fine.active(b) && facing > 0.0f)
                candidates.push_back({(fine.area[a] + fine.area[b]) * (2.0f - facing), a, b});
        }
    }
    // A total order: the matching must not depend on how the sort splits its work.
    veltrix::internal::parallel_sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
        return x.cost != y.cost ? x.cost < y.cost : x.a != y.a ? x.a < y.a : x.b < y.b;
    });
    std::vector<uint32_t> partner(n, invalid<uint32_t>());
    // Cheapest first, a pair is accepted only while both ends are free, so no vertex gets two
    // partners.
    for (const Candidate& c : candidates) {
        if (partner[c.a] == invalid<uint32_t>() && partner[c.b] == invalid<uint32_t>()) {
            partner[c.a] = c.b;
            partner[c.b] = c.a;
        }
    }

    FieldLevel coarse;
    fine.parent.assign(n, invalid<uint32_t>());
    // Coarse vertices are numbered by their lower child. If 0 pairs with 3 and 2 with 4, the
    // parents of 0 to 4 are 0, 1, 2, 0, 2, and vertex 1 passes through alone.
    for (uint32_t v = 0; v < n; ++v) {
        if (fine.parent[v] != invalid<uint32_t>()) continue;
        const uint32_t c = uint32_t(coarse.children.size());
        fine.parent[v] = c;
        if (partner[v] != invalid<uint32_t>()) fine.parent[partner[v]] = c;
        coarse.children.push_back({v, partner[v]});
    }
    const uint32_t m = uint32_t(coarse.children.size());
    coarse.point.resize(m);
    coarse.normal.resize(m);
    coarse.area.resize(m);
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    edges.reserve(fine.neighbours.size());
    for (uint32_t c = 0; c < m; ++c) {
        const auto [first, second] = coarse.children[c];
        if (second == invalid<uint32_t>()) {
            coarse.point[c] = fine.point[first];
            coarse.normal[c] = fine.normal[first];
            coarse.area[c] = fine.area[first];
        } else {
            // Only active vertices are paired, and those have positive area, so the division is
            // sound. Their normals face the same way, so the weighted sum cannot cancel out. Areas
            // 1 and 3 at x = 0 and 4 merge at x = 3.
            const float area = fine.area[first] + fine.area[second];
            coarse.point[c] = (fine.point[first] * fine.area[first] + fine.point[second] * fine.area[second]) / area;
            coarse.normal[c] = fine.normal[first] * fine.area[first] + fine.normal[second] * fine.area[second];
            normalise_or_zero(coarse.normal[c]);
            coarse.area[c] = area;
        }
        for (const uint32_t child : coarse.children[c]) {
            if (child == invalid<uint32_t>()) continue;
            // The edge inside a merged pair is dropped, since it would make the vertex its own
            // neighbour.
            for (const uint32_t w : fine.ring(child))
                if (fine.parent[w] != c) edges.emplace_back(c, fine.parent[w]);
        }
    }
    compress_rows(m, edges, coarse.offsets, coarse.neighbours);
    return coarse;
}

void colour_phases(FieldLevel& level) {
    const uint32_t n = level.size();
    std::vector<uint32_t> colour(n, invalid<uint32_t>());
    // taken[k] == v + 1 while vertex v is coloured: a neighbour already holds colour k.
    std::vector<uint32_t> taken;
    level.phases.clear();
    for (uint32_t v = 0; v < n; ++v) {
        if (!level.active(v)) continue;
        // Stamping with v + 1 makes marks left by earlier vertices stale without clearing the
        // array; 0 matches no vertex.
        for (const uint32_t w : level.ring(v))
            if (colour[w] != invalid<uint32_t>()) taken[colour[w]] = v + 1;
        uint32_t k = 0;
        while (k < taken.size() && taken[k] == v + 1)
            ++k;
        // Every existing colour is held by a neighbour, so a new one opens, keeping `taken` and
        // `phases` the same length. On a path 0-1-2 the phases become {0, 2} and {1}.
        if (k == taken.size()) {
            taken.push_back(0);
            level.phases.emplace_back();
        }
        colour[v] = k;
        level.phases[k].push_back(v);
    }
}

std::vector<FieldLevel> build_hierarchy(const SurfaceMesh<float, uint32_t>& triangles,
                                        function_ref<bool(float)> keep_going) {
    std::vector<FieldLevel> levels;
    levels.push_back(finest_level(triangles));
    colour_phases(levels.back());
    const float finest = float(levels.front().size());
    while (levels.back().size() > kCoarsestVertices) {
        // The argument is the share of vertices merged away so far: 0 at the first call, 0.4 once
        // 1000 vertices are down to 600. A mesh that starts at or below the limit never asks.
        if (!keep_going(1.0f - float(levels.back().size()) / finest)) break;
        FieldLevel next = coarser_level(levels.back());
        if (float(next.size()) > kStalledShare * float(levels.back().size())) {
            // coarser_level has already filled the parents, but the level they point to is
            // discarded. An empty `parent` marks the coarsest level. For example, 100 vertices
            // reduced only to 91 end here.
            levels.back().parent.clear();
            break;
        }
        colour_phases(next);
        levels.push_back(std::move(next));
    }
    return levels;
}

void for_each_in_phases(const FieldLevel& level, function_ref<void(uint32_t)> body) {
    for (const std::vector<uint32_t>& phase : level.phases) {
        // The count rounds up, so 1300 vertices make three blocks, the last covering 1024 to 1299.
        // Since a phase holds no two neighbours, `body` may update its own vertex in place while
        // reading its neighbours.
        parallel_for((phase.size() + kBlock - 1) / kBlock, [&](size_t block) {
            const size_t end = std::min(phase.size(), (block + 1) * kBlock);
            for (size_t i = block * kBlock; i < end; ++i)
                body(phase[i]);
        });
    }
}

// Inactive vertices are visited too. No order holds between neighbours here, so a body that reads
// neighbours' values must write its results to a separate array, as the averaging passes do.
void for_each_vertex(const FieldLevel& level, function_ref<void(uint32_t)> body) {
    const size_t n = level.size();
    parallel_for((n + kBlock - 1) / kBlock, [&](size_t block) {
        const size_t end = std::min(n, (block + 1) * kBlock);
        for (size_t v = block * kBlock; v < end; ++v)
            body(uint32_t(v));
    });
}

} // namespace veltrix::quadrangulation::internal
