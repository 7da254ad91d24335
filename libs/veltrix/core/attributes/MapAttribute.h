#pragma once

#include <cstdint>
#include <string_view>

#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix {

/// Copies attribute `id` to a new attribute `new_name` of element `new_element`, with the same value type, usage and
/// channels. Values travel through the corners: a target row that several corners reach takes their mean, summed
/// wide; one that no corner reaches holds 0.
AttributeId map_attribute(SurfaceMesh<float, uint32_t>& mesh, AttributeId id, std::string_view new_name,
                          AttributeElement new_element);

/// The same, replacing the attribute under its own name; returns the replacement's id.
AttributeId map_attribute_in_place(SurfaceMesh<float, uint32_t>& mesh, AttributeId id, AttributeElement new_element);
AttributeId map_attribute_in_place(SurfaceMesh<float, uint32_t>& mesh, std::string_view name,
                                   AttributeElement new_element);

} // namespace veltrix
