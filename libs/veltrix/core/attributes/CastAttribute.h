#pragma once

#include <cstdint>
#include <string_view>

#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix {

/// Replaces the attribute `name` by one of value type `Target` holding its converted values, with the same element,
/// usage, channels and policies, and returns its id. A failed conversion leaves the attribute as it was.
template <typename Target>
AttributeId cast_attribute(SurfaceMesh<float, uint32_t>& mesh, std::string_view name);

extern template AttributeId cast_attribute<float>(SurfaceMesh<float, uint32_t>&, std::string_view);

} // namespace veltrix
