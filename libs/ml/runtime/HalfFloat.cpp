/*
 * Converts arrays between half and single precision, eight values at a time with F16C instructions
 * where the processor has them and one by one elsewhere. The scalar functions also finish the up
 * to seven values left after the vector loop, so both ways must round alike.
 */
#include "libs/ml/runtime/HalfFloat.h"

#include <immintrin.h>
#include <bit>

namespace OrvelQuorra {

namespace {

float widenOne(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
    const uint32_t exponent = (half >> 10) & 0x1f;
    uint32_t mantissa = half & 0x3ff;
    if (exponent == 0x1f) {
        // Infinity has a zero mantissa and NaN another; moving the bits up keeps that difference.
        return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    }
    if (exponent == 0) {
        // Zero or subnormal: the value is mantissa * 2^-24.
        const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
        return sign ? -magnitude : magnitude;
    }
    // The exponent biases are 127 and 15, hence 112. For 0x3c00 the exponent 15 becomes 127, which
    // is 1.0.
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

uint16_t roundOne(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const uint32_t magnitude = bits & 0x7fffffff;
    if (magnitude >= 0x7f800000u) {
        // A NaN gets the quiet bit 0x200, since a payload whose upper bits are zero would
        // otherwise turn into infinity.
        return static_cast<uint16_t>(sign | 0x7c00 |
                                     (magnitude > 0x7f800000u ? 0x200 | ((magnitude >> 13) & 0x3ff) : 0));
    }
    // 65520 lies halfway between the largest half, 65504, and 65536; the tie and everything above
    // go to infinity.
    if (magnitude >= 0x477ff000u) {
        return static_cast<uint16_t>(sign | 0x7c00);
    }
    // Below 2^-14, the smallest normal half.
    if (magnitude < 0x38800000u) {
        // Subnormal half: round magnitude / 2^-24 to the nearest integer, ties to even.
        const float scaled = std::bit_cast<float>(magnitude) * 0x1p24f;
        const auto whole = static_cast<uint32_t>(scaled);
        const float rest = scaled - static_cast<float>(whole);
        // Rounding up to 1024 gives 0x400, which is just the smallest normal half.
        const uint32_t rounded = whole + (rest > 0.5f || (rest == 0.5f && (whole & 1)) ? 1 : 0);
        return static_cast<uint16_t>(sign | rounded);
    }
    const uint32_t rebased = magnitude - (112u << 23);
    const uint32_t kept = rebased >> 13;
    const uint32_t dropped = rebased & 0x1fff;
    // A carry out of the mantissa correctly raises the exponent. For 0x3f801000, `kept` is 0x3c00
    // and `dropped` is exactly half, so the even value stays: 1.0.
    const uint32_t rounded = kept + (dropped > 0x1000 || (dropped == 0x1000 && (kept & 1)) ? 1 : 0);
    return static_cast<uint16_t>(sign | rounded);
}

// Compiled for F16C and AVX whatever the build's target, so it may run only after `hasF16c()` has
// said yes.
__attribute__((target("f16c,avx"))) void halfToFloatF16c(const uint16_t* in, float* out, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(half));
    }
    for (; i < count; ++i) {
        out[i] = widenOne(in[i]);
    }
}

__attribute__((target("f16c,avx"))) void floatToHalfF16c(const float* in, uint16_t* out, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i half = _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), half);
    }
    for (; i < count; ++i) {
        out[i] = roundOne(in[i]);
    }
}

bool hasF16c() {
    static const bool supported = __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
    return supported;
}

} // namespace

void halfToFloat(const uint16_t* in, float* out, size_t count) {
    if (hasF16c()) {
        halfToFloatF16c(in, out, count);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        out[i] = widenOne(in[i]);
    }
}

void floatToHalf(const float* in, uint16_t* out, size_t count) {
    if (hasF16c()) {
        floatToHalfF16c(in, out, count);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        out[i] = roundOne(in[i]);
    }
}

} // namespace OrvelQuorra
