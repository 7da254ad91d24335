#pragma once

#include <bit>
#include <cstdint>

#include <immintrin.h>

#include "libs/ml/models/adapters/ImageAccessor.h"

// IEEE binary16 conversions: the processor's own instructions (F16C) where it has them, else the same rounding in
// software. Copies that convert many elements test `processor_converts_halves` once and use one set throughout.

namespace ml_engine {

/// The float32 nearest to a half, exactly.
float half_to_float(half_float value);
/// The half nearest to a float, ties to even; 65520 and above become infinity, NaN stays NaN.
half_float float_to_half(float value);
/// Through float32 first: two roundings.
half_float double_to_half(double value);

/// Whether the processor has the half-precision conversion instructions. Asked of the processor once.
bool processor_converts_halves();

inline float half_to_float_in_software(half_float value) {
    const uint32_t sign = uint32_t{value.bits & 0x8000u} << 16;
    const uint32_t exponent = (value.bits >> 10) & 0x1fu;
    const uint32_t mantissa = value.bits & 0x3ffu;
    if (exponent == 0) {
        // Zero or subnormal: the mantissa in units of 2^-24, exact in single precision.
        const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
        return std::bit_cast<float>(std::bit_cast<uint32_t>(magnitude) | sign);
    }
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa ? 0x400000u : 0u) | mantissa << 13);
    return std::bit_cast<float>(sign | (exponent + 112) << 23 | mantissa << 13);
}

inline half_float float_to_half_in_software(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude > 0x7f800000u) // NaN, made quiet, keeping the top of its payload
        return {static_cast<uint16_t>(sign | 0x7e00u | ((magnitude >> 13) & 0x3ffu))};
    if (magnitude >= 0x477ff000u) // 65520 and above, infinity included
        return {static_cast<uint16_t>(sign | 0x7c00u)};
    if (magnitude < 0x38800000u) {
        // Below the smallest normal half: adding one half aligns the result's bits at the bottom of the float's
        // mantissa, and the addition rounds to nearest, ties to even.
        const float aligned = std::bit_cast<float>(magnitude) + 0.5f;
        return {static_cast<uint16_t>(sign | (std::bit_cast<uint32_t>(aligned) - 0x3f000000u))};
    }
    const uint32_t odd = (magnitude >> 13) & 1u;
    magnitude += ((uint32_t{15} - 127u) << 23) + 0xfffu + odd; // rebias the exponent, modulo 2^32
    return {static_cast<uint16_t>(sign | magnitude >> 13)};
}

/// Only where `processor_converts_halves()`.
__attribute__((target("f16c"))) inline float half_to_float_with_f16c(half_float value) {
    return _cvtsh_ss(value.bits);
}
__attribute__((target("f16c"))) inline half_float float_to_half_with_f16c(float value) {
    return {static_cast<uint16_t>(_cvtss_sh(value, _MM_FROUND_TO_NEAREST_INT))};
}

} // namespace ml_engine
