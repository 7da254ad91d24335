#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace morvane {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kTwoPi = 2 * kPi;
inline constexpr float kHalfPi = kPi / 2;
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

constexpr float toRadians(float degrees) {
    return degrees * 0.017453292f;
}
constexpr float toDegrees(float radians) {
    return radians * 57.29578f;
}

template <class T>
constexpr T square(T value) {
    return value * value;
}

/// Clamps to [0, 1].
template <std::floating_point T>
constexpr T saturate(T value) {
    return value < 0 ? 0 : value > 1 ? 1 : value;
}

template <std::floating_point T>
constexpr T lerp(T from, T to, std::type_identity_t<T> t) {
    return from + (to - from) * t;
}

/// The fraction of the way from `from` to `to` at which `value` lies; not clamped.
template <std::floating_point T>
constexpr T inverseLerp(T from, T to, T value) {
    return (value - from) / (to - from);
}

template <std::floating_point T>
constexpr T smoothStep(T edge0, T edge1, T value) {
    const T t = saturate(inverseLerp(edge0, edge1, value));
    return t * t * (3 - 2 * t);
}

/// -1 below zero and +1 otherwise, so both zeros count as positive.
template <class T>
constexpr T signNotZero(T value) {
    return value < 0 ? T(-1) : T(1);
}

inline int floorToInt(float value) {
    return static_cast<int>(std::floor(value));
}
inline int ceilToInt(float value) {
    return static_cast<int>(std::ceil(value));
}
/// Halves round away from zero.
inline int roundToInt(float value) {
    return static_cast<int>(std::round(value));
}

/// The quotient rounded up, for a non-negative value and a positive divisor.
template <std::integral T>
constexpr T divideRoundingUp(T value, std::type_identity_t<T> divisor) {
    return (value + divisor - 1) / divisor;
}

/// The first multiple of `alignment` that is not below the non-negative `value`.
template <std::integral T>
constexpr T alignUp(T value, std::type_identity_t<T> alignment) {
    return divideRoundingUp(value, alignment) * alignment;
}

/// The first power of two from 2 on that is not below `n`; 0 for 0 and when it does not fit.
constexpr uint32_t nextPowerOfTwo(uint32_t n) {
    if (n == 1) return 2;
    const int leadingZeros = __builtin_clz(n - 1);
    return leadingZeros == 0 ? 0 : 1u << (32 - leadingZeros);
}

} // namespace morvane
