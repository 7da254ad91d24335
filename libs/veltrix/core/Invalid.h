#pragma once

#include <limits>
#include <type_traits>

namespace veltrix {

/// The value that marks "no element" or "no value": all bits set for an integer, +infinity for a floating point.
template <typename T>
constexpr T invalid() {
    if constexpr (std::is_floating_point_v<T>)
        return std::numeric_limits<T>::infinity();
    else
        return std::numeric_limits<T>::max();
}

} // namespace veltrix
