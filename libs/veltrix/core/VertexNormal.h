#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix {

/// How much each corner's normal counts towards its vertex's normal.
enum class NormalWeighting : uint8_t {
    Uniform = 0,
    /// By twice the area of the triangle of the corner and its two neighbours.
    CornerArea = 1,
    /// By the corner's angle, in radians.
    Angle = 2,
};

struct VertexNormalOptions {
    std::string_view output_attribute_name = "@vertex_normal";
    NormalWeighting weight_type = NormalWeighting::Angle;
    /// The corner attribute summed on meshes without edges.
    std::string_view weighted_corner_normal_attribute_name = "@weighted_corner_normal";
    /// Recomputes an existing corner attribute instead of reading it as it stands.
    bool recompute_weighted_corner_normals = false;
    /// Keeps the corner attribute that the call created.
    bool keep_weighted_corner_normals = false;
    /// Neighbours within this distance of a corner are passed over, in facets of other than three corners.
    float distance_tolerance = 0.0f;
};

struct WeightedCornerNormalOptions {
    std::string_view output_attribute_name = "@weighted_corner_normal";
    NormalWeighting weight_type = NormalWeighting::Angle;
    float distance_tolerance = 0.0f;
};

/// Writes unit vertex normals, each the normalised sum of the weighted normals of its corners, into a float vertex
/// attribute of three channels and returns its id. A vertex without corners gets (0, 0, 0). Requires a 3-D mesh.
AttributeId compute_vertex_normal(SurfaceMesh<float, uint32_t>& mesh, VertexNormalOptions options = {});

/// Writes each corner's weighted, unnormalised normal into a float corner attribute of three channels.
AttributeId compute_weighted_corner_normal(SurfaceMesh<float, uint32_t>& mesh,
                                           WeightedCornerNormalOptions options = {});

namespace internal {

/// The normal of corner `c` over its facet's corner order (right-handed), weighted by `weighting`.
std::array<float, 3> compute_corner_normal(const SurfaceMesh<float, uint32_t>& mesh, uint32_t c,
                                           NormalWeighting weighting, float distance_tolerance);

/// Scales `v` to unit length, dividing by its largest component first so that tiny and huge vectors survive. A zero
/// or NaN vector stays as it is.
void normalize_stably(std::span<float, 3> v);

} // namespace internal
} // namespace veltrix
