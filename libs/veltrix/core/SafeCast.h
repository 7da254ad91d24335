#pragma once

#include <cstdint>
#include <type_traits>

namespace veltrix {

namespace internal {
/// Log the failed conversion at error level and throw `veltrix::BadCastError`.
[[noreturn]] void signed_cast_failed(int64_t value, uint64_t converted, bool signChanged);
[[noreturn]] void unsigned_cast_failed(uint64_t value, uint64_t converted);
/// `value` as a float, refusing a change of sign or an error beyond a float's precision.
float narrow_to_float(double value);
} // namespace internal

/// Converts between integer types, refusing any conversion that changes the value: a size that the index type cannot
/// hold is never wrapped. A double becomes a float when it changes no sign and loses no more than a float's precision:
/// 2^-23 of the result's magnitude, or 2^-23 itself below 1.
template <typename Target, typename Source>
Target safe_cast(Source value) {
    if constexpr (std::is_floating_point_v<Target> || std::is_floating_point_v<Source>) {
        static_assert(std::is_same_v<Target, float> && std::is_same_v<Source, double>,
                      "safe_cast narrows double to float");
        return internal::narrow_to_float(value);
    } else {
        static_assert(std::is_integral_v<Target> && std::is_integral_v<Source>, "safe_cast converts integers");
        const auto converted = static_cast<Target>(value);
        bool convertedNegative = false;
        if constexpr (std::is_signed_v<Target>) convertedNegative = converted < 0;
        if constexpr (std::is_signed_v<Source>) {
            const bool signChanged = (value < 0) != convertedNegative;
            if (signChanged || static_cast<Source>(converted) != value)
                internal::signed_cast_failed(value, static_cast<uint64_t>(converted), signChanged);
        } else {
            if (convertedNegative || static_cast<Source>(converted) != value)
                internal::unsigned_cast_failed(value, static_cast<uint64_t>(converted));
        }
        return converted;
    }
}

} // namespace veltrix
