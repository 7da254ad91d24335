/*
 * Computes one area per facet into a float attribute and can sum those areas for a mesh. Both
 * public overloads pass through one internal function, which picks a single formula family for the
 * mesh and then fills the attribute in parallel, one facet per call. Two-dimensional formulas
 * yield signed values until the end, where the sign is dropped unless the options keep it. The
 * mesh total works on a copy, because computing missing areas adds an attribute.
 */
#include "libs/veltrix/core/FacetArea.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/internal/FindAttribute.h"

namespace veltrix {
namespace {

using Mesh = SurfaceMesh<float, uint32_t>;
using Vec3 = std::array<float, 3>;

// Chosen once per mesh, not per facet: in a mesh that is neither all triangles nor all quads, even
// a three-cornered facet takes the Polygon path.
enum class Family { Triangle, Quad, Polygon };

Vec3 point(const Mesh& mesh, uint32_t v, uint32_t dimension) {
    const auto p = mesh.get_position(v);
    // The third coordinate is read only in 3-D, since a 2-D position holds just two values.
    return {p[0], p[1], dimension == 3 ? p[2] : 0.0f};
}

Vec3 minus(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

float norm_of_cross(const Vec3& u, const Vec3& w) {
    const Vec3 n{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// Twice the signed area of the triangle spanned by u and w, positive when w lies counter-clockwise
// of u; the z parts are ignored.
float cross_2d(const Vec3& u, const Vec3& w) {
    return u[0] * w[1] - u[1] * w[0];
}

float triangle_area_3d(const Vec3& a, const Vec3& b, const Vec3& c) {
    return 0.5f * norm_of_cross(minus(b, a), minus(c, a));
}

/// The facet's area with its points mapped through `transform` when one is given.
float facet_area(const Mesh& mesh, uint32_t f, Family family, uint32_t dimension, const AffineTransform* transform) {
    const auto vertices = mesh.get_facet_vertices(f);
    const auto at = [&](size_t k) {
        const Vec3 p = point(mesh, vertices[k], dimension);
        return transform ? transform->apply(p) : p;
    };
    const bool planar = dimension == 2;
    if (family == Family::Triangle) {
        const Vec3 p0 = at(0), u = minus(at(1), p0), w = minus(at(2), p0);
        return planar ? 0.5f * cross_2d(u, w) : 0.5f * norm_of_cross(u, w);
    }
    if (family == Family::Quad) {
        // Four triangles about the centroid make up the quad. For the unit square the centre is
        // (0.5, 0.5), each triangle has area 0.25 and the sum is 1.
        const std::array<Vec3, 4> p{at(0), at(1), at(2), at(3)};
        Vec3 centre{};
        for (const Vec3& q : p) {
            for (size_t k = 0; k < 3; ++k)
                centre[k] += q[k];
        }
        for (float& x : centre)
            x *= 0.25f;
        float area = 0;
        for (size_t k = 0; k < 4; ++k) {
            const Vec3& a = p[k];
            const Vec3& b = p[(k + 1) % 4];
            area += planar ? 0.5f * cross_2d(minus(a, centre), minus(b, centre)) : triangle_area_3d(a, b, centre);
        }
        return area;
    }
    const size_t n = vertices.size();
    float area = 0;
    if (planar) {
        for (size_t i = 0; i < n; ++i) {
            // Adding n before subtracting 1 keeps the unsigned index from wrapping at i = 0, where
            // the previous corner is the last one. For (0,0), (2,0), (2,1), (0,1) the terms are 0,
            // 0, 1 and 1, so the area is 2.
            const Vec3 previous = at((i + n - 1) % n), current = at(i);
            area += 0.5f * (previous[0] * current[1] - current[0] * previous[1]);
        }
        return area;
    }
    Vec3 centre{};
    for (size_t i = 0; i < n; ++i) {
        const Vec3 q = at(i);
        for (size_t k = 0; k < 3; ++k)
            centre[k] += q[k];
    }
    // A facet without vertices skips the loops before and after this one, so its area stays 0
    // whatever this division gives.
    for (float& x : centre)
        x /= static_cast<float>(n);
    for (size_t i = 0; i < n; ++i) {
        const Vec3 previous = at((i + n - 1) % n);
        area += 0.5f * norm_of_cross(minus(previous, at(i)), minus(previous, centre));
    }
    return area;
}

const char* high_dimension_message(Family family) {
    switch (family) {
        case Family::Triangle: return "High dimensional triangle area computation is not implemented!";
        case Family::Quad: return "High dimensional quad area computation is not implemented!";
        case Family::Polygon: break;
    }
    // Reached by Polygon, which breaks out of the switch.
    return "High dimensional area computation is not implemented!";
}

AttributeId compute_facet_area_internal(Mesh& mesh, const FacetAreaOptions& options, const AffineTransform* transform) {
    // No reset is asked for, because the loop below overwrites the value of every facet.
    const AttributeId id =
        internal::find_or_create_attribute<float>(mesh, options.output_attribute_name, AttributeElement::Facet,
                                                  AttributeUsage::Scalar, 1, internal::ResetToDefault::No);
    const Family family = mesh.is_triangle_mesh() ? Family::Triangle
                          : mesh.is_quad_mesh()   ? Family::Quad
                                                  : Family::Polygon;
    const uint32_t dimension = mesh.get_dimension();
    if (dimension != 2 && dimension != 3) throw Error(high_dimension_message(family));
    // The writable view is taken once, before the loop starts; each call then writes only its own
    // element, so the calls need no lock.
    const auto areas = mesh.ref_attribute<float>(id).ref_all();
    parallel_for(mesh.get_num_facets(), [&](size_t f) {
        areas[f] = facet_area(mesh, static_cast<uint32_t>(f), family, dimension, transform);
    });
    // The sign goes only after a facet's terms are summed. In a concave facet single terms may be
    // negative and must cancel against the others first.
    if (dimension == 2 && !options.use_signed_area) {
        for (float& area : areas)
            area = std::abs(area);
    }
    return id;
}

} // namespace

AttributeId compute_facet_area(Mesh& mesh, FacetAreaOptions options) {
    return compute_facet_area_internal(mesh, options, nullptr);
}

AttributeId compute_facet_area(Mesh& mesh, const AffineTransform& transform, FacetAreaOptions options) {
    return compute_facet_area_internal(mesh, options, &transform);
}

float compute_mesh_area(const Mesh& mesh, MeshAreaOptions options) {
    Mesh copy = mesh;
    const AttributeId id = copy.has_attribute(options.input_attribute_name)
                               ? copy.get_attribute_id(options.input_attribute_name)
                               : compute_facet_area(copy, {.output_attribute_name = options.input_attribute_name,
                                                           .use_signed_area = options.use_signed_area});
    const auto areas = copy.get_attribute<float>(id).get_all();
    // Partial sums over short runs of facets, joined afterwards: one running float sum over millions of small areas
    // would drift by a percent and more.
    constexpr size_t kFacetsPerRun = 1024;
    // The division rounds up so that a short last run gets its own slot: 2500 facets give 3 runs,
    // the last with 452 values. No facets give no runs and a total of 0.
    std::vector<float> partial((areas.size() + kFacetsPerRun - 1) / kFacetsPerRun, 0.0f);
    parallel_for(partial.size(), [&](size_t run) {
        const auto values =
            areas.subspan(run * kFacetsPerRun, std::min(kFacetsPerRun, areas.size() - run * kFacetsPerRun));
        partial[run] = std::accumulate(values.begin(), values.end(), 0.0f);
    });
    // Runs are joined in index order, so the result does not depend on which thread finished
    // first.
    return std::accumulate(partial.begin(), partial.end(), 0.0f);
}

} // namespace veltrix
