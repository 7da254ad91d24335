#include "libs/veltrix/quadrangulation/SplitTriangleRemesher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "libs/veltrix/core/Attribute.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Invalid.h"
#include "libs/veltrix/decimation/Decimate.h"
#include "libs/veltrix/quadrangulation/SurfaceSampler.h"
#include "libs/veltrix/quadrangulation/internal/MeshSides.h"

namespace veltrix::quadrangulation {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;

/// A triangle and a pair of triangles both end as this many quads on average: three for a triangle, four for a pair.
constexpr double kQuadsPerTriangle = 2.0;
/// A closed surface needs at least this many triangles.
constexpr uint64_t kFewestTriangles = 4;
/// Colours weigh next to nothing in the collapse costs: they ride along with the geometry.
constexpr double kColorWeight = 1e-6;
/// The position uncertainty of full adaptivity, in mean input edge lengths; no adaptivity is 1.
constexpr double kSmallestUncertainty = 1e-4;
/// The share of the progress that the first decimation fills; the correcting one fills the rest.
constexpr float kFirstDecimation = 0.9f;
/// Rounds of smoothing, each followed by projection onto the input.
constexpr int kRelaxPasses = 3;
/// A quad count within target / this of the target is met.
constexpr uint64_t kCountSlack = 50;
/// Two triangles pair into a quad only when their normals are closer than this cosine.
constexpr float kFoldLimit = 0.5f;

Vec position(const Mesh& mesh, uint32_t v) {
    const auto p = mesh.get_position(v);
    return {p[0], p[1], p[2]};
}
/// How far a quad's corners are from right angles: the sum of their cosines' magnitudes, 0 for a rectangle.
float corner_error(const Mesh& mesh, const std::array<uint32_t, 4>& quad) {
    float error = 0;
    for (size_t k = 0; k < 4; ++k) {
        const Vec p = position(mesh, quad[k]);
        const Vec u = unit(sub(position(mesh, quad[(k + 1) % 4]), p));
        const Vec w = unit(sub(position(mesh, quad[(k + 3) % 4]), p));
        error += std::abs(dot(u, w));
    }
    return error;
}

/// Pairs neighbouring triangles into quads, the most nearly rectangular first, then re-pairs along paths of three
/// pairings so that fewer triangles stay alone. A triangle left without a partner stays. Facets keep their
/// orientation.
std::vector<std::vector<uint32_t>> pair_triangles(const Mesh& mesh) {
    struct Candidate {
        float error;
        uint32_t first, second;
        std::array<uint32_t, 4> quad;
    };
    constexpr uint32_t kAlone = invalid<uint32_t>();
    const uint32_t num_facets = mesh.get_num_facets();
    std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>> side_facet;
    std::vector<Candidate> candidates;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> neighbours(num_facets);
    for (uint32_t f = 0; f < num_facets; ++f) {
        const auto v = mesh.get_facet_vertices(f);
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t a = v[k], b = v[(k + 1) % 3];
            const auto [it, added] = side_facet.try_emplace(undirected_side_key(a, b), f, k);
            if (added) continue;
            const uint32_t g = it->second.first;
            const auto w = mesh.get_facet_vertices(g);
            const uint32_t d = w[(it->second.second + 2) % 3];
            // Facet g walks the side as b → a when both are oriented alike.
            if (w[it->second.second] != b || g == f) continue;
            const std::array<uint32_t, 4> quad = {a, d, b, v[(k + 2) % 3]};
            const Vec nf = unit(cross(sub(position(mesh, b), position(mesh, a)),
                                      sub(position(mesh, v[(k + 2) % 3]), position(mesh, a))));
            const Vec ng =
                unit(cross(sub(position(mesh, a), position(mesh, b)), sub(position(mesh, d), position(mesh, b))));
            if (dot(nf, ng) < kFoldLimit) continue;
            neighbours[f].emplace_back(g, uint32_t(candidates.size()));
            neighbours[g].emplace_back(f, uint32_t(candidates.size()));
            candidates.push_back({corner_error(mesh, quad), f, g, quad});
        }
    }
    std::vector<uint32_t> order(candidates.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
        return candidates[x].error != candidates[y].error ? candidates[x].error < candidates[y].error : x < y;
    });
    std::vector<uint32_t> partner(num_facets, kAlone), pairing(num_facets, kAlone);
    auto join = [&](uint32_t candidate) {
        const Candidate& c = candidates[candidate];
        partner[c.first] = c.second;
        partner[c.second] = c.first;
        pairing[c.first] = pairing[c.second] = candidate;
    };
    for (const uint32_t candidate : order)
        if (partner[candidates[candidate].first] == kAlone && partner[candidates[candidate].second] == kAlone)
            join(candidate);
    // A lone f beside g, whose partner h has a lone neighbour k: pair f with g and h with k.
    for (uint32_t f = 0; f < num_facets; ++f) {
        if (partner[f] != kAlone) continue;
        for (const auto& [g, fg] : neighbours[f]) {
            const uint32_t h = partner[g];
            if (h == kAlone) continue;
            for (const auto& [k, hk] : neighbours[h]) {
                if (k == g || k == f || partner[k] != kAlone) continue;
                join(fg);
                join(hk);
                break;
            }
            if (partner[f] != kAlone) break;
        }
    }
    std::vector<std::vector<uint32_t>> facets;
    for (uint32_t f = 0; f < num_facets; ++f) {
        if (partner[f] == kAlone) {
            const auto v = mesh.get_facet_vertices(f);
            facets.emplace_back(v.begin(), v.end());
        } else if (f < partner[f]) {
            const auto& quad = candidates[pairing[f]].quad;
            facets.emplace_back(quad.begin(), quad.end());
        }
    }
    return facets;
}

/// The quads that splitting gives: four for each quad and three for each triangle.
uint64_t count_split_quads(const std::vector<std::vector<uint32_t>>& facets) {
    uint64_t quads = 0;
    for (const auto& facet : facets)
        quads += facet.size();
    return quads;
}

/// The midpoint vertex of each undirected side, numbered after the mesh's vertices, then one centroid per facet.
struct SplitPoints {
    std::unordered_map<uint64_t, uint32_t> side_midpoint;
    std::vector<std::array<uint32_t, 2>> midpoint_ends;
};

SplitPoints number_midpoints(uint32_t num_vertices, const std::vector<std::vector<uint32_t>>& facets) {
    SplitPoints points;
    for (const auto& v : facets) {
        for (size_t k = 0; k < v.size(); ++k) {
            const uint32_t a = v[k], b = v[(k + 1) % v.size()];
            if (points.side_midpoint
                    .try_emplace(undirected_side_key(a, b), num_vertices + uint32_t(points.midpoint_ends.size()))
                    .second)
                points.midpoint_ends.push_back({a, b});
        }
    }
    return points;
}

/// Values of a per-vertex row table for the midpoints and centroids, appended after the vertices' own rows.
std::vector<float> split_rows(std::span<const float> rows, size_t width, const SplitPoints& points,
                              const std::vector<std::vector<uint32_t>>& facets) {
    std::vector<float> out(rows.begin(), rows.end());
    size_t row = rows.size() / width;
    out.resize((row + points.midpoint_ends.size() + facets.size()) * width);
    for (const auto& [a, b] : points.midpoint_ends) {
        for (size_t c = 0; c < width; ++c)
            out[row * width + c] = 0.5f * (rows[a * width + c] + rows[b * width + c]);
        ++row;
    }
    for (const auto& v : facets) {
        for (size_t c = 0; c < width; ++c) {
            float sum = 0;
            for (const uint32_t i : v)
                sum += rows[i * width + c];
            out[row * width + c] = sum / float(v.size());
        }
        ++row;
    }
    return out;
}

} // namespace

Mesh split_into_quads(const Mesh& mesh, const std::vector<std::vector<uint32_t>>& facets,
                      std::string_view color_attribute) {
    const SplitPoints points = number_midpoints(mesh.get_num_vertices(), facets);
    const uint32_t first_centroid = mesh.get_num_vertices() + uint32_t(points.midpoint_ends.size());
    const std::vector<float> positions = split_rows(mesh.get_vertex_to_position().get_all(), 3, points, facets);

    std::vector<uint32_t> corners;
    for (uint32_t f = 0; f < facets.size(); ++f) {
        const auto& v = facets[f];
        for (size_t k = 0; k < v.size(); ++k) {
            const uint32_t a = v[k], b = v[(k + 1) % v.size()], c = v[(k + v.size() - 1) % v.size()];
            corners.insert(corners.end(), {a, points.side_midpoint.at(undirected_side_key(a, b)), first_centroid + f,
                                           points.side_midpoint.at(undirected_side_key(c, a))});
        }
    }
    Mesh quads;
    quads.add_vertices(uint32_t(positions.size() / 3), positions);
    quads.add_quads(uint32_t(corners.size() / 4), corners);
    if (!color_attribute.empty()) {
        const auto& colors = mesh.get_attribute<float>(color_attribute);
        const size_t width = colors.get_num_channels();
        const std::vector<float> values = split_rows(colors.get_all(), width, points, facets);
        quads.create_attribute<float>(color_attribute, AttributeElement::Vertex, AttributeUsage::Color, width, values);
    }
    return quads;
}

namespace {

/// Moves every vertex by `step` in [0, 1] of the way to the mean of its neighbours along the quads' sides, evening out
/// the quads' shapes and sizes.
void smooth_towards_neighbours(Mesh& quads, float step) {
    const uint32_t n = quads.get_num_vertices();
    std::vector<double> sum(size_t(n) * 3, 0.0);
    std::vector<uint32_t> count(n, 0);
    for (uint32_t f = 0; f < quads.get_num_facets(); ++f) {
        const auto v = quads.get_facet_vertices(f);
        for (size_t k = 0; k < v.size(); ++k) {
            // Each side is walked once from each of its two facets: count it from one end only.
            const uint32_t a = v[k], b = v[(k + 1) % v.size()];
            for (int c = 0; c < 3; ++c)
                sum[size_t(a) * 3 + c] += quads.get_position(b)[c];
            ++count[a];
        }
    }
    auto& positions = quads.ref_vertex_to_position();
    for (uint32_t v = 0; v < n; ++v) {
        if (count[v] == 0) continue;
        auto p = positions.ref_row(v);
        for (int c = 0; c < 3; ++c)
            p[c] += step * (float(sum[size_t(v) * 3 + c] / count[v]) - p[c]);
    }
}

} // namespace

Mesh remesh_by_split_triangles(Mesh mesh, uint64_t target_quads, float adaptivity, std::string_view color_attribute,
                               decimation::ProgressCallback progress, const std::atomic<bool>* is_canceled) {
    if (mesh.get_num_facets() == 0) throw Error("the mesh has no facets");
    if (!mesh.is_triangle_mesh()) throw Error("the fallback remesher takes triangles only");
    const uint64_t triangles = std::max(kFewestTriangles, uint64_t(double(target_quads) / kQuadsPerTriangle));
    const Mesh input = mesh;
    decimation::DecimationOptions options;
    options.skip_manifold_check = true;
    decimation::QuadricCollapseOptions collapse;
    collapse.backward_compatible_ordering = false;
    // The quadrics' position uncertainty, in mean input edge lengths, charges every collapse for the distance it
    // moves a vertex whatever the curvature: near 1 it evens the sizes out; small, flat regions coarsen first.
    collapse.sigma_q = -std::pow(kSmallestUncertainty, std::clamp(adaptivity, 0.0f, 1.0f));
    if (!color_attribute.empty()) collapse.vertex_attribute_weights[std::string(color_attribute)] = kColorWeight;
    auto decimate_to = [&](uint64_t facets, float from, float to) {
        if (facets >= mesh.get_num_facets()) return true;
        options.max_num_facets = facets;
        decimation::ProgressCallback part;
        if (progress) part = [&](const std::string& section, float p) { progress(section, from + (to - from) * p); };
        mesh = decimation::decimate_mesh(std::move(mesh), options, collapse, part, is_canceled);
        return !(is_canceled && is_canceled->load());
    };
    if (!decimate_to(triangles, 0.0f, kFirstDecimation)) return Mesh();
    std::vector<std::vector<uint32_t>> facets = pair_triangles(mesh);
    // Lone triangles give three quads rather than two: decimate further by what the pairing measured.
    const uint64_t split_count = count_split_quads(facets);
    if (split_count > target_quads + target_quads / kCountSlack && mesh.get_num_facets() > kFewestTriangles) {
        const double per_triangle = double(split_count) / double(mesh.get_num_facets());
        const uint64_t fewer = std::max(kFewestTriangles, uint64_t(double(target_quads) / per_triangle));
        if (!decimate_to(fewer, kFirstDecimation, 1.0f)) return Mesh();
        facets = pair_triangles(mesh);
    }
    Mesh quads = split_into_quads(mesh, facets, color_attribute);
    const SurfaceSampler sampler(input);
    for (int pass = 0; pass < kRelaxPasses; ++pass) {
        // Smoothing evens the sizes out, so curvature-adapted sizes are smoothed less.
        smooth_towards_neighbours(quads, 1.0f - std::clamp(adaptivity, 0.0f, 1.0f));
        project_onto_surface(quads, sampler, input, pass + 1 == kRelaxPasses ? color_attribute : "");
    }
    return quads;
}

} // namespace veltrix::quadrangulation
