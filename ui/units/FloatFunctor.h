#pragma once

#include <algorithm>
#include <cstdint>

#include <cmath>

// How value widgets map positions to values and round them. Widgets point to these and never own them.
namespace zgui {

struct FloatFunctor {
    virtual float apply(float x) const = 0;

protected:
    ~FloatFunctor() = default;
};

/// `apply` takes a position in 0..1 to a value in 0..1, and `inverse` takes it back.
struct InvertibleFloatFunctor : FloatFunctor {
    virtual float inverse(float x) const = 0;

protected:
    ~InvertibleFloatFunctor() = default;
};

struct IdentityRemap final : InvertibleFloatFunctor {
    float apply(float x) const override { return x; }
    float inverse(float x) const override { return x; }
};

/// A power above 1 gives finer control near the low end.
struct GammaRemap final : InvertibleFloatFunctor {
    constexpr explicit GammaRemap(float power) : power(power), inversePower(1 / power) {}

    float apply(float x) const override { return std::pow(x, power); }
    float inverse(float x) const override { return std::pow(x, inversePower); }

    float power, inversePower;
};

/// Halves go away from zero.
struct RoundToNearestInteger final : FloatFunctor {
    float apply(float x) const override { return std::round(x); }
};

struct TruncateToInteger final : FloatFunctor {
    float apply(float x) const override { return std::trunc(x); }
};

/// Cuts towards zero to `digits` significant digits, counting at least one digit before the point: with 2, 12345 gives
/// 12000 and 5.678 gives 5.6, but 0.0567 gives 0.
struct RoundDownToNSignificantDigits final : FloatFunctor {
    constexpr explicit RoundDownToNSignificantDigits(int32_t digits) : digits(digits) {}

    float apply(float x) const override {
        if (x == 0 || !std::isfinite(x)) return x;
        const int32_t integerDigits = int32_t(std::floor(std::log10(std::fabs(x)))) + 1;
        const float step = std::pow(10.0f, float(std::max(integerDigits, 1) - digits));
        return std::trunc(x / step) * step;
    }

    int32_t digits;
};

/// Never less than 1.
struct RoundUpToPowerOf2 final : FloatFunctor {
    float apply(float x) const override { return x <= 1 ? 1 : std::exp2(std::ceil(std::log2(double{x}))); }
};

inline constexpr IdentityRemap identityRemap;
inline constexpr GammaRemap gammaRemap{2.5f};
inline constexpr RoundToNearestInteger roundToNearestInteger;
inline constexpr TruncateToInteger truncateToInteger;
inline constexpr RoundUpToPowerOf2 roundUpToPowerOf2;

} // namespace zgui
