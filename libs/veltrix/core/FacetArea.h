#pragma once

#include <cstdint>
#include <string_view>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/core/transforms/AffineTransform.h"

namespace veltrix {

struct FacetAreaOptions {
    std::string_view output_attribute_name = "@facet_area";
    /// Keeps the sign of 2-D areas (counter-clockwise positive); 3-D areas are never negative.
    bool use_signed_area = false;
};

struct MeshAreaOptions {
    /// Summed as it stands when the mesh has it; computed on a copy otherwise.
    std::string_view input_attribute_name = "@facet_area";
    bool use_signed_area = false;
};

/// Writes the area of every facet into a float facet attribute of one channel and returns its id. Triangles and
/// quads of regular meshes have exact formulas; other facets take the fan of triangles about their vertex centroid
/// in 3-D and the shoelace sum in 2-D.
AttributeId compute_facet_area(SurfaceMesh<float, uint32_t>& mesh, FacetAreaOptions options = {});

/// The same with every vertex mapped through `transform` first; the mesh is not moved. A 2-D position counts as a
/// point at z = 0.
AttributeId compute_facet_area(SurfaceMesh<float, uint32_t>& mesh, const AffineTransform& transform,
                               FacetAreaOptions options = {});

/// The sum of the facet areas. The caller's mesh is not changed.
float compute_mesh_area(const SurfaceMesh<float, uint32_t>& mesh, MeshAreaOptions options = {});

} // namespace veltrix
