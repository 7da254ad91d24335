/*
 * Computes vertex normals by summing weighted corner normals and scaling each sum to unit length.
 * When the mesh has edges, each vertex gathers its own corners directly and no corner attribute is
 * read or written. Otherwise the corner normals are first stored in, or read from, a corner
 * attribute, then added to their vertices in one serial pass. Both routes use the same corner
 * computation, and a corner attribute created only for the sum is deleted at the end unless the
 * options keep it.
 */
#include "libs/veltrix/core/VertexNormal.h"

#include <algorithm>
#include <cmath>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/internal/FindAttribute.h"

namespace veltrix {
namespace {

using Mesh = SurfaceMesh<float, uint32_t>;
using Vec3 = std::array<float, 3>;

// Reads three coordinates, so the mesh must be at least three-dimensional.
Vec3 position_of_corner(const Mesh& mesh, uint32_t c) {
    const auto p = mesh.get_position(mesh.get_corner_vertex(c));
    return {p[0], p[1], p[2]};
}

float squared_distance(const Vec3& a, const Vec3& b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

Vec3 cross(const Vec3& u, const Vec3& w) {
    return {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
}

void add_to(std::span<float> row, const Vec3& v) {
    for (size_t k = 0; k < 3; ++k)
        row[k] += v[k];
}

} // namespace

namespace internal {

void normalize_stably(std::span<float, 3> v) {
    // After division by the largest component the squares are at most 1, and their sum lies
    // between 1 and 3 for a finite non-zero vector. A zero vector gives 0 / 0, so `z` becomes NaN;
    // the negated test catches that as well as a plain zero.
    const float largest = std::max({std::abs(v[0]), std::abs(v[1]), std::abs(v[2])});
    float z = 0;
    for (const float x : v)
        z += (x / largest) * (x / largest);
    if (!(z > 0)) return;
    const float length = std::sqrt(z) * largest;
    for (float& x : v)
        x /= length;
}

Vec3 compute_corner_normal(const Mesh& mesh, uint32_t c, NormalWeighting weighting, float distance_tolerance) {
    const uint32_t f = mesh.get_corner_facet(c);
    const uint32_t first = mesh.get_facet_corner_begin(f);
    const uint32_t last = mesh.get_facet_corner_end(f) - 1;
    const uint32_t size = last - first + 1;
    const Vec3 p = position_of_corner(mesh, c);
    const float tolerance_squared = distance_tolerance * distance_tolerance;
    const auto after = [&](uint32_t k) { return k == last ? first : k + 1; };
    const auto before = [&](uint32_t k) { return k == first ? last : k - 1; };

    // Passes over neighbours that coincide with the corner within the tolerance, stopping short of the corner itself.
    const auto nearest_distinct = [&](uint32_t start, auto step) {
        // Triangles skip the search. In larger facets the walk ends at the first corner farther
        // away than the tolerance, or at `c` itself when there is none.
        uint32_t k = start;
        if (size == 3) return k;
        while (k != c && squared_distance(position_of_corner(mesh, k), p) <= tolerance_squared)
            k = step(k);
        return k;
    };
    uint32_t next = nearest_distinct(after(c), after);
    uint32_t previous = nearest_distinct(before(c), before);
    // All other corners coincide with this one, so there is no distinct neighbour; the adjacent
    // corners are used instead of the corner itself.
    if (next == c || previous == c) {
        next = after(c);
        previous = before(c);
    }

    const Vec3 q = position_of_corner(mesh, next);
    const Vec3 r = position_of_corner(mesh, previous);
    const Vec3 u{q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    const Vec3 w{r[0] - p[0], r[1] - p[1], r[2] - p[2]};
    Vec3 n = cross(u, w);
    switch (weighting) {
        case NormalWeighting::Uniform: normalize_stably(n); return n;
        case NormalWeighting::CornerArea: return n;
        case NormalWeighting::Angle: {
            // The length has to be taken before `n` is normalised, since atan2 needs the cross
            // product's length and the dot product on the same scale. For u = (1, 0, 0) and w =
            // (0, 2, 0) the length is 2 and the dot product 0, so the angle is pi / 2 and the
            // result about (0, 0, 1.571).
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            normalize_stably(n);
            const float angle = std::atan2(length, u[0] * w[0] + u[1] * w[1] + u[2] * w[2]);
            return {angle * n[0], angle * n[1], angle * n[2]};
        }
    }
    // Reached only by a value that is none of the enumerators.
    throw Error("Unsupported weighting type detected.");
}

} // namespace internal

AttributeId compute_weighted_corner_normal(Mesh& mesh, WeightedCornerNormalOptions options) {
    const AttributeId id =
        internal::find_or_create_attribute<float>(mesh, options.output_attribute_name, AttributeElement::Corner,
                                                  AttributeUsage::Normal, 3, internal::ResetToDefault::Yes);
    auto& attribute = mesh.ref_attribute<float>(id);
    const auto values = attribute.ref_all();
    parallel_for(mesh.get_num_corners(), [&](size_t c) {
        const auto n = internal::compute_corner_normal(mesh, static_cast<uint32_t>(c), options.weight_type,
                                                       options.distance_tolerance);
        add_to(values.subspan(3 * c, 3), n);
    });
    return id;
}

AttributeId compute_vertex_normal(Mesh& mesh, VertexNormalOptions options) {
    VELTRIX_ASSERT_MSG(mesh.get_dimension() == 3, "Only 3D meshes are supported.");
    const AttributeId id =
        internal::find_or_create_attribute<float>(mesh, options.output_attribute_name, AttributeElement::Vertex,
                                                  AttributeUsage::Normal, 3, internal::ResetToDefault::Yes);
    std::span<float> normals = mesh.ref_attribute<float>(id).ref_all();
    std::ranges::fill(normals, 0.0f);
    // Captures `normals` by reference, so it follows the reassignment made further down.
    const auto row = [&](size_t v) { return std::span<float, 3>(normals.subspan(3 * v, 3)); };

    if (mesh.has_edges()) {
        // Each task writes only the row of its own vertex, so summing and normalising can run in
        // parallel here.
        parallel_for(mesh.get_num_vertices(), [&](size_t v) {
            mesh.foreach_corner_around_vertex(static_cast<uint32_t>(v), [&](uint32_t c) {
                add_to(row(v),
                       internal::compute_corner_normal(mesh, c, options.weight_type, options.distance_tolerance));
            });
            internal::normalize_stably(row(v));
        });
        return id;
    }

    const std::string_view corner_name = options.weighted_corner_normal_attribute_name;
    const bool existed = mesh.has_attribute(corner_name);
    // When an existing attribute is reused, its stored weights count and `weight_type` and
    // `distance_tolerance` have no effect.
    const AttributeId corner_id =
        existed && !options.recompute_weighted_corner_normals
            ? internal::find_attribute<float>(mesh, corner_name, AttributeElement::Corner, AttributeUsage::Normal, 3)
            : compute_weighted_corner_normal(mesh, {.output_attribute_name = corner_name,
                                                    .weight_type = options.weight_type,
                                                    .distance_tolerance = options.distance_tolerance});
    normals = mesh.ref_attribute<float>(id).ref_all();
    const auto corner_normals = mesh.get_attribute<float>(corner_id).get_all();
    // Serial because corners of different facets can share a vertex, and parallel additions to one
    // row would race.
    for (uint32_t c = 0; c < mesh.get_num_corners(); ++c) {
        const auto n = corner_normals.subspan(3 * size_t{c}, 3);
        add_to(row(mesh.get_corner_vertex(c)), {n[0], n[1], n[2]});
    }
    parallel_for(mesh.get_num_vertices(), [&](size_t v) { internal::normalize_stably(row(v)); });
    // A corner attribute that was there before the call is kept, even if it was recomputed.
    if (!existed && !options.keep_weighted_corner_normals) mesh.delete_attribute(corner_name);
    return id;
}

} // namespace veltrix
