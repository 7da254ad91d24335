#pragma once

#include <span>
#include <vector>

#include "libs/veltrix/core/FunctionRef.h"
#include "libs/veltrix/core/Invalid.h"

namespace veltrix::internal {

/// The sources of each target, as one flat list grouped by target (ascending within a group) and the start of each
/// group: the sources of target t are data[offsets[t]] up to data[offsets[t + 1]].
template <typename Index>
struct InverseMapping {
    std::vector<Index> data;
    std::vector<Index> offsets;
};

/// Inverts a many-to-one mapping by counting sort; sources that map to the invalid index are left out. With the
/// target count left invalid it is inferred as the largest mapped index plus one. `mapping` is called twice for each
/// source, in ascending order.
template <typename Index>
InverseMapping<Index> invert_mapping(Index num_source_elements, function_ref<Index(Index)> mapping,
                                     Index num_target_elements = invalid<Index>());

template <typename Index>
InverseMapping<Index> invert_mapping(std::span<const Index> mapping, Index num_target_elements = invalid<Index>());

extern template InverseMapping<uint32_t> invert_mapping(uint32_t, function_ref<uint32_t(uint32_t)>, uint32_t);
extern template InverseMapping<uint32_t> invert_mapping(std::span<const uint32_t>, uint32_t);

} // namespace veltrix::internal
