#pragma once

#include <cstdint>
#include <type_traits>

namespace veltrix::internal {

__extension__ typedef __int128 WideSigned;
__extension__ typedef unsigned __int128 WideUnsigned;

/// Sums in a type wide enough that no group of sources overflows it, and divides there too: 64-bit values sum in 128
/// bits, so even 2^32 rows near the top of their type fit.
template <typename ValueType>
using Accumulator =
    std::conditional_t<std::is_floating_point_v<ValueType>, ValueType,
                       std::conditional_t<sizeof(ValueType) < sizeof(int64_t),
                                          std::conditional_t<std::is_signed_v<ValueType>, int64_t, uint64_t>,
                                          std::conditional_t<std::is_signed_v<ValueType>, WideSigned, WideUnsigned>>>;

} // namespace veltrix::internal
