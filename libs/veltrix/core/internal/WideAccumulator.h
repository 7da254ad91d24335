#pragma once

#include <cstdint>
#include <type_traits>

namespace veltrix::internal {

/// Sums in a type wide enough that no group of sources overflows it, and divides there too.
template <typename ValueType>
using Accumulator = std::conditional_t<std::is_floating_point_v<ValueType>, ValueType,
                                       std::conditional_t<std::is_signed_v<ValueType>, int64_t, uint64_t>>;

} // namespace veltrix::internal
