#include "libs/usd/Types.h"

#include <bit>
#include <cmath>

namespace usd {

Half Half::fromFloat(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xffu;
    std::uint32_t mantissa = bits & 0x7fffffu;
    if (exponent == 0xff) // infinity keeps its sign; NaN keeps a quiet payload bit
        return {static_cast<std::uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u))};
    const int unbiased = static_cast<int>(exponent) - 127;
    if (unbiased > 15) return {static_cast<std::uint16_t>(sign | 0x7c00u)};
    if (unbiased >= -14) {
        // Round to nearest, ties to even, on the 13 bits that go.
        std::uint32_t half = (static_cast<std::uint32_t>(unbiased + 15) << 10) | (mantissa >> 13);
        const std::uint32_t rest = mantissa & 0x1fffu;
        if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
            ++half; // a carry into the exponent is the correct rounding, up to infinity
        return {static_cast<std::uint16_t>(sign | half)};
    }
    if (unbiased < -25) return {sign};
    // Subnormal: the implicit bit joins the mantissa, which shifts right by the missing exponent.
    mantissa |= 0x800000u;
    const int shift = -unbiased - 14 + 13;
    std::uint32_t half = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
    const std::uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    return {static_cast<std::uint16_t>(sign | half)};
}

float Half::toFloat() const {
    const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
    const std::uint32_t exponent = (bits >> 10) & 0x1fu;
    const std::uint32_t mantissa = bits & 0x3ffu;
    if (exponent == 0x1f) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    if (exponent == 0) {
        const float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
        return sign ? -magnitude : magnitude;
    }
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

} // namespace usd
