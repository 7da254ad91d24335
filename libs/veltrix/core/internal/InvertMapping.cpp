/*
 * Inverts a many-to-one mapping in two passes: the first counts the sources of each target, a
 * running sum turns the counts into group starts, and the second drops each source into its group.
 * The second pass writes into room sized by the first, so `mapping` must answer the same both
 * times.
 */
#include "libs/veltrix/core/internal/InvertMapping.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/SafeCast.h"

namespace veltrix::internal {

template <typename Index>
InverseMapping<Index> invert_mapping(Index num_source_elements, function_ref<Index(Index)> mapping,
                                     Index num_target_elements) {
    const bool targetsGiven = num_target_elements != invalid<Index>();
    const Index numTargets = targetsGiven ? num_target_elements : num_source_elements;
    InverseMapping<Index> inverse;
    inverse.offsets.assign(size_t{numTargets} + 1, 0);

    for (Index i = 0; i < num_source_elements; ++i) {
        const Index t = mapping(i);
        if (t == invalid<Index>()) continue;
        VELTRIX_ASSERT_MSG(t < numTargets, targetsGiven
                                               ? "Mapped element index cannot exceeds target number of elements!"
                                               : "Mapped element index cannot exceeds source number of elements!");
        // Counted one slot late, so that the running sum leaves the start of group t in
        // offsets[t]: targets {1, 0, 1} count as {0, 1, 2} and sum to {0, 1, 3}.
        ++inverse.offsets[size_t{t} + 1];
    }
    if (!targetsGiven) {
        // With no mapped source the trim stops at a single 0, which back() below still needs.
        size_t last = numTargets;
        while (last > 0 && inverse.offsets[last] == 0)
            --last;
        inverse.offsets.resize(last + 1);
    }
    std::partial_sum(inverse.offsets.begin(), inverse.offsets.end(), inverse.offsets.begin());
    inverse.data.resize(inverse.offsets.back());

    for (Index i = 0; i < num_source_elements; ++i) {
        const Index t = mapping(i);
        if (t == invalid<Index>()) continue;
        inverse.data[inverse.offsets[t]++] = i;
    }
    if (inverse.offsets.size() >= 2) {
        // Filling moved each start to the end of its group, where the next group starts, so one
        // step right restores them: {1, 3, 3} becomes {3, 1, 3}, then {0, 1, 3}.
        std::rotate(inverse.offsets.rbegin(), inverse.offsets.rbegin() + 1, inverse.offsets.rend());
        inverse.offsets[0] = 0;
    }
    return inverse;
}

template <typename Index>
InverseMapping<Index> invert_mapping(std::span<const Index> mapping, Index num_target_elements) {
    return invert_mapping<Index>(
        safe_cast<Index>(mapping.size()), [&](Index i) { return mapping[i]; }, num_target_elements);
}

template InverseMapping<uint32_t> invert_mapping(uint32_t, function_ref<uint32_t(uint32_t)>, uint32_t);
template InverseMapping<uint32_t> invert_mapping(std::span<const uint32_t>, uint32_t);

} // namespace veltrix::internal
