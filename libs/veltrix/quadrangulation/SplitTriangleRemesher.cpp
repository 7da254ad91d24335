#include "libs/veltrix/quadrangulation/SplitTriangleRemesher.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "libs/veltrix/core/Attribute.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/decimation/Decimate.h"
#include "libs/veltrix/quadrangulation/SurfaceSampler.h"

namespace veltrix::quadrangulation {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;

/// Each split triangle gives this many quads.
constexpr uint64_t kQuadsPerTriangle = 3;
/// A closed surface needs at least this many triangles.
constexpr uint64_t kFewestTriangles = 4;
/// The position uncertainty of full adaptivity, in mean input edge lengths; no adaptivity is 1.
constexpr double kSmallestUncertainty = 1e-4;
/// Colours weigh next to nothing in the collapse costs: they ride along with the geometry.
constexpr double kColorWeight = 1e-6;

/// The midpoint vertex of each undirected side, numbered after the mesh's vertices, then one centroid per facet.
struct SplitPoints {
    std::unordered_map<uint64_t, uint32_t> side_midpoint;
    std::vector<std::array<uint32_t, 2>> midpoint_ends;
};

uint64_t side_key(uint32_t a, uint32_t b) {
    return (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
}

SplitPoints number_midpoints(const Mesh& mesh) {
    SplitPoints points;
    const uint32_t base = mesh.get_num_vertices();
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        for (size_t k = 0; k < 3; ++k) {
            const uint32_t a = v[k], b = v[(k + 1) % 3];
            if (points.side_midpoint.try_emplace(side_key(a, b), base + uint32_t(points.midpoint_ends.size())).second)
                points.midpoint_ends.push_back({a, b});
        }
    }
    return points;
}

/// Values of a per-vertex row table for the midpoints and centroids, appended after the vertices' own rows.
std::vector<float> split_rows(const Mesh& mesh, std::span<const float> rows, size_t width, const SplitPoints& points) {
    const size_t num_vertices = mesh.get_num_vertices();
    std::vector<float> out(rows.begin(), rows.end());
    out.resize((num_vertices + points.midpoint_ends.size() + mesh.get_num_facets()) * width);
    size_t row = num_vertices;
    for (const auto& [a, b] : points.midpoint_ends) {
        for (size_t c = 0; c < width; ++c)
            out[row * width + c] = 0.5f * (rows[a * width + c] + rows[b * width + c]);
        ++row;
    }
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        for (size_t c = 0; c < width; ++c)
            out[row * width + c] = (rows[v[0] * width + c] + rows[v[1] * width + c] + rows[v[2] * width + c]) / 3.0f;
        ++row;
    }
    return out;
}

Mesh split_into_quads(const Mesh& mesh, std::string_view color_attribute) {
    const SplitPoints points = number_midpoints(mesh);
    const uint32_t first_centroid = mesh.get_num_vertices() + uint32_t(points.midpoint_ends.size());
    const std::vector<float> positions = split_rows(mesh, mesh.get_vertex_to_position().get_all(), 3, points);

    Mesh quads;
    quads.add_vertices(uint32_t(positions.size() / 3), positions);
    quads.add_quads(kQuadsPerTriangle * mesh.get_num_facets(), [&](uint32_t q, std::span<uint32_t> corners) {
        const uint32_t f = q / kQuadsPerTriangle, k = q % kQuadsPerTriangle;
        const auto v = mesh.get_facet_vertices(f);
        const uint32_t a = v[k], b = v[(k + 1) % 3], c = v[(k + 2) % 3];
        corners[0] = a;
        corners[1] = points.side_midpoint.at(side_key(a, b));
        corners[2] = first_centroid + f;
        corners[3] = points.side_midpoint.at(side_key(c, a));
    });
    if (!color_attribute.empty()) {
        const auto& colors = mesh.get_attribute<float>(color_attribute);
        const size_t width = colors.get_num_channels();
        const std::vector<float> values = split_rows(mesh, colors.get_all(), width, points);
        quads.create_attribute<float>(color_attribute, AttributeElement::Vertex, AttributeUsage::Color, width, values);
    }
    return quads;
}

} // namespace

Mesh remesh_by_split_triangles(Mesh mesh, uint64_t target_quads, float adaptivity, std::string_view color_attribute,
                               decimation::ProgressCallback progress, const std::atomic<bool>* is_canceled) {
    if (mesh.get_num_facets() == 0) throw Error("the mesh has no facets");
    if (!mesh.is_triangle_mesh()) throw Error("the fallback remesher takes triangles only");
    const uint64_t triangles = std::max(kFewestTriangles, target_quads / kQuadsPerTriangle);
    const Mesh input = mesh;
    if (triangles < mesh.get_num_facets()) {
        decimation::DecimationOptions options;
        options.max_num_facets = triangles;
        options.skip_manifold_check = true;
        decimation::QuadricCollapseOptions collapse;
        collapse.backward_compatible_ordering = false;
        // The quadrics' position uncertainty, in mean input edge lengths, charges every collapse for the distance it
        // moves a vertex whatever the curvature: near 1 it evens the sizes out; small, flat regions coarsen first.
        collapse.sigma_q = -std::pow(kSmallestUncertainty, std::clamp(adaptivity, 0.0f, 1.0f));
        if (!color_attribute.empty()) collapse.vertex_attribute_weights[std::string(color_attribute)] = kColorWeight;
        mesh = decimation::decimate_mesh(std::move(mesh), options, collapse, std::move(progress), is_canceled);
        if (is_canceled && is_canceled->load()) return Mesh();
    }
    Mesh quads = split_into_quads(mesh, color_attribute);
    project_onto_surface(quads, SurfaceSampler(input), input, color_attribute);
    return quads;
}

} // namespace veltrix::quadrangulation
