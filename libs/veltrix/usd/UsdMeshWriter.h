#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "libs/usd/schema/Geometry.h"
#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix::usd {

/// Writes the mesh into the prim: points and extent, face vertex indices and counts, and a primvar for each attribute
/// that USD can hold (by value type, channels, usage and element), all at the default time code. Refuses a mesh that is
/// not three-dimensional; problems with one attribute are logged and skip it.
bool veltrix_to_usd(const SurfaceMesh<float, uint32_t>& mesh, ::usd::Mesh& usd_mesh);

/// "primvars:a:b" becomes "b"; the result is a valid identifier.
std::string primvar_base_name(std::string_view attribute_name);

} // namespace veltrix::usd
