#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "libs/veltrix/core/AttributeTypes.h"
#include "libs/veltrix/core/BitField.h"
#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix {

/// An attribute named by its id or by its exact name.
using AttributeNameOrId = std::variant<AttributeId, std::string>;

/// Selects attributes by usage, element, explicit inclusion and exclusion, and sub-filters of which any one (or) or
/// all (and) must pass; a filter has one kind of sub-filter at most.
struct AttributeFilter {
    std::optional<std::vector<AttributeNameOrId>> included_attributes;
    std::optional<std::vector<AttributeNameOrId>> excluded_attributes;
    /// An attribute passes only when every bit of its usage is here.
    BitField<AttributeUsage> included_usages = BitField<AttributeUsage>::from_bits(0xFFFF);
    BitField<AttributeElement> included_element_types = BitField<AttributeElement>::from_bits(0xFFFFFFFF);
    std::vector<AttributeFilter> or_filters;
    std::vector<AttributeFilter> and_filters;
};

/// The ids of the attributes that are not the mesh's own and that pass, in increasing order.
std::vector<AttributeId> filter_attribute_ids(const SurfaceMesh<float, uint32_t>& mesh, const AttributeFilter& filter);

/// A mesh with the same elements that carries only the selected attributes; edge data goes when the filter leaves
/// out edges.
SurfaceMesh<float, uint32_t> filter_attributes(SurfaceMesh<float, uint32_t> mesh, const AttributeFilter& filter);

/// The same from a mesh that stays as it is; `copied`, when given, receives the names of the attributes carried.
SurfaceMesh<float, uint32_t> filter_attributes(const SurfaceMesh<float, uint32_t>& mesh, const AttributeFilter& filter,
                                               std::vector<std::string>* copied);

} // namespace veltrix
