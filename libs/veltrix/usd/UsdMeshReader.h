#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "libs/usd/schema/Geometry.h"
#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix::usd {

/// The full attribute names of the primvars that the string primvars "tangentPrimvarName" and
/// "bitangentPrimvarName" name.
struct TangentPrimvarNames {
    std::optional<std::string> tangent;
    std::optional<std::string> bitangent;
};

/// The mesh prim as a three-dimensional surface mesh at the default time code: its points as the vertices, its faces
/// as the facets, a mesh attribute for each primvar it can read (named "primvars:<name>") and, unless a normals primvar
/// exists, its point normals as "normals". Positions, facets and most attribute values are read-only views of the
/// stage's arrays, kept alive by the mesh. Throws `veltrix::Error` when the counts, indices or points have no value,
/// when a count is negative, an index lies outside the points or the faces need more indices than exist, and for an
/// interpolation outside USD's five; other problems skip the primvar with a log line.
SurfaceMesh<float, uint32_t> usd_to_veltrix(const ::usd::Mesh& mesh);

/// The tangent names that the mesh's string primvars give; each empty when its primvar is absent or no string.
TangentPrimvarNames read_tangent_primvar_names(const ::usd::Mesh& mesh);

/// Where a two-component primvar ranks among texture coordinates: 0 for "primvars:st", 1 for texture coordinate
/// arrays, 2 for plain two-component arrays, nothing for every other type.
std::optional<int> uv_primvar_rank(const ::usd::ValueTypeName& type, std::string_view attribute_name);

} // namespace veltrix::usd
