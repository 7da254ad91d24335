#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix::subdivision {

/// The stored values are part of the options record's meaning and stay fixed.
enum class SchemeType : uint32_t { Bilinear = 0, CatmullClark = 1, Loop = 2 };
/// Any value other than `Uniform` takes the edge-adaptive path.
enum class RefinementType : uint32_t { Uniform = 0, EdgeAdaptive = 1 };
/// How vertex data behaves along open boundaries.
enum class VertexBoundaryInterpolation : uint32_t { None = 0, EdgeOnly = 1, EdgeAndCorner = 2 };
/// Where face-varying (indexed) data is interpolated linearly; `None` keeps it smooth everywhere.
enum class FaceVaryingInterpolation : uint32_t {
    None = 0,
    CornersOnly = 1,
    CornersPlus1 = 2,
    CornersPlus2 = 3,
    Boundaries = 4,
    All = 5,
};
enum class SelectionType : uint32_t { All = 0, None = 1, Selected = 2 };

/// Which attributes travel through the subdivision, and whether smoothly or linearly.
struct InterpolatedAttributes {
    /// `All`: every float or double vertex and indexed attribute, smoothly unless it is in `linear_attributes`.
    /// `None`: the positions only. `Selected`: only the attributes of the two lists.
    SelectionType selection_type = SelectionType::All;
    std::vector<AttributeId> smooth_attributes;
    std::vector<AttributeId> linear_attributes;
};

struct SubdivisionOptions {
    /// Empty: Loop for a triangle mesh, Catmull-Clark for any other.
    std::optional<SchemeType> scheme;
    /// Uniform levels, at most 15; on the edge-adaptive path without a target, the largest rate of an edge.
    uint32_t num_levels = 1;
    RefinementType refinement = RefinementType::Uniform;
    /// Edge-adaptive: the longest tessellated edge, in the mesh's units; positive and finite.
    std::optional<float> max_edge_length;
    /// Edge-adaptive, 3-D meshes: the largest distance of an edge's limit curve from its chords; positive.
    std::optional<float> max_chordal_deviation;
    VertexBoundaryInterpolation vertex_boundary_interpolation = VertexBoundaryInterpolation::EdgeOnly;
    FaceVaryingInterpolation face_varying_interpolation = FaceVaryingInterpolation::None;
    /// Uniform path: evaluate the refined data on the limit surface. The edge-adaptive path always does.
    bool use_limit_surface = false;
    InterpolatedAttributes interpolated_attributes;
    /// An edge attribute of float or double: 0 smooth, 1 and above infinitely sharp.
    std::optional<AttributeId> edge_sharpness_attr;
    /// A vertex attribute of float or double, read as the edge one.
    std::optional<AttributeId> vertex_sharpness_attr;
    /// A facet attribute of an integer type: a non-zero value makes the facet a hole.
    std::optional<AttributeId> face_hole_attr;
    /// Edge-adaptive path: neighbouring facets share the face-varying values of their common points.
    bool preserve_shared_indices = false;
    /// Names of the output attributes that receive limit normals, tangents and bitangents; empty for none. The
    /// caller owns the texts, which must outlive the call.
    std::string_view output_limit_normals;
    std::string_view output_limit_tangents;
    std::string_view output_limit_bitangents;
    /// Check the base level's topology once the refiner is built, and fail on a fault.
    bool validate_topology = false;
};

/// The attributes that one call carries over, in attribute-id order within each list.
struct InterpolatedAttributeIds {
    /// The positions first, then the smooth vertex attributes.
    std::vector<AttributeId> smooth_vertex_attributes;
    std::vector<AttributeId> linear_vertex_attributes;
    /// Indexed attributes; entry c is the refiner's face-varying channel c.
    std::vector<AttributeId> face_varying_attributes;
};

} // namespace veltrix::subdivision
