/*
 * Small vectors of two, three or four components, with the arithmetic and geometry built on them.
 * Each size is its own specialization with named members, while the free functions are mostly
 * written once for any size through indexing or `mapComponents`. A macro generates the
 * component-wise operators, and the geometric functions chain on top of those: `dot` sums a
 * product, `length` is the root of a `dot`, and `normalize` divides by `length`. Everything takes
 * vectors by value and keeps no state.
 */
#pragma once

#include "engine/math/MathFwd.h"
#include "engine/math/Scalar.h"

namespace morvane {

template <class T>
struct tVec<T, 2> {
    using Scalar = T;
    static constexpr int kSize = 2;

    // Default construction gives the zero vector.
    T x{}, y{};

    constexpr tVec() = default;
    constexpr tVec(T x, T y) : x(x), y(y) {}
    // Explicit, so that a scalar does not turn into a vector unnoticed; the operators accept
    // scalars through overloads of their own.
    constexpr explicit tVec(T all) : x(all), y(all) {}
    // Converts each component with a cast, so float to int drops the fraction: -1.5 becomes -1.
    // Use `floorToInt` and its siblings to choose the rounding.
    template <class U>
    constexpr explicit tVec(tVec2<U> v) : x(T(v.x)), y(T(v.y)) {}

    // The index is not checked: anything but 0 gives `y`. The larger sizes likewise fall through
    // to their last component.
    constexpr T& operator[](int i) { return i == 0 ? x : y; }
    constexpr T operator[](int i) const { return i == 0 ? x : y; }
    // Exact comparison: the two zeros are equal, and a vector holding a NaN differs even from
    // itself.
    constexpr bool operator==(const tVec&) const = default;
    T* data() { return &x; }
    const T* data() const { return &x; }
};

template <class T>
struct tVec<T, 3> {
    using Scalar = T;
    static constexpr int kSize = 3;

    T x{}, y{}, z{};

    constexpr tVec() = default;
    constexpr tVec(T x, T y, T z) : x(x), y(y), z(z) {}
    constexpr tVec(tVec2<T> v, T z) : x(v.x), y(v.y), z(z) {}
    constexpr explicit tVec(T all) : x(all), y(all), z(all) {}
    template <class U>
    constexpr explicit tVec(tVec3<U> v) : x(T(v.x)), y(T(v.y)), z(T(v.z)) {}

    static constexpr tVec unitX() { return {1, 0, 0}; }
    static constexpr tVec unitY() { return {0, 1, 0}; }
    static constexpr tVec unitZ() { return {0, 0, 1}; }
    // An axis outside 0 to 2 gives the zero vector.
    static constexpr tVec unit(int axis) { return {T(axis == 0), T(axis == 1), T(axis == 2)}; }

    constexpr T& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    constexpr T operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    constexpr bool operator==(const tVec&) const = default;
    constexpr tVec2<T> xy() const { return {x, y}; }
    T* data() { return &x; }
    const T* data() const { return &x; }
};

template <class T>
struct tVec<T, 4> {
    using Scalar = T;
    static constexpr int kSize = 4;

    T x{}, y{}, z{}, w{};

    constexpr tVec() = default;
    constexpr tVec(T x, T y, T z, T w) : x(x), y(y), z(z), w(w) {}
    constexpr tVec(tVec3<T> v, T w) : x(v.x), y(v.y), z(v.z), w(w) {}
    // Joins two pairs, the inverse of taking `xy()` and `zw()`.
    constexpr tVec(tVec2<T> a, tVec2<T> b) : x(a.x), y(a.y), z(b.x), w(b.y) {}
    constexpr explicit tVec(T all) : x(all), y(all), z(all), w(all) {}
    template <class U>
    constexpr explicit tVec(tVec4<U> v) : x(T(v.x)), y(T(v.y)), z(T(v.z)), w(T(v.w)) {}

    constexpr T& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    constexpr T operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    constexpr bool operator==(const tVec&) const = default;
    constexpr tVec2<T> xy() const { return {x, y}; }
    constexpr tVec2<T> zw() const { return {z, w}; }
    constexpr tVec3<T> xyz() const { return {x, y, z}; }
    T* data() { return &x; }
    const T* data() const { return &x; }
};

/// Defines `a op b` and `a op= b`, component by component; either side may be a scalar.
#define MORVANE_VEC_OPERATOR(op)                                                     \
    template <class T, int N>                                                        \
    constexpr tVec<T, N> operator op(tVec<T, N> a, tVec<T, N> b) {                   \
        if constexpr (N == 2)                                                        \
            return {T(a.x op b.x), T(a.y op b.y)};                                   \
        else if constexpr (N == 3)                                                   \
            return {T(a.x op b.x), T(a.y op b.y), T(a.z op b.z)};                    \
        else                                                                         \
            return {T(a.x op b.x), T(a.y op b.y), T(a.z op b.z), T(a.w op b.w)};     \
    }                                                                                \
    template <class T, int N>                                                        \
    constexpr tVec<T, N> operator op(tVec<T, N> a, std::type_identity_t<T> b) {      \
        return a op tVec<T, N>(b);                                                   \
    }                                                                                \
    template <class T, int N>                                                        \
    constexpr tVec<T, N> operator op(std::type_identity_t<T> a, tVec<T, N> b) {      \
        return tVec<T, N>(a) op b;                                                   \
    }                                                                                \
    template <class T, int N>                                                        \
    constexpr tVec<T, N>& operator op##=(tVec<T, N>& a, tVec<T, N> b) {              \
        return a = a op b;                                                           \
    }                                                                                \
    template <class T, int N>                                                        \
    constexpr tVec<T, N>& operator op##=(tVec<T, N>& a, std::type_identity_t<T> b) { \
        return a = a op b;                                                           \
    }

// The bitwise and shift operators exist as templates for every component type but compile only
// when used with integers. The casts to `T` inside the macro bring narrow integers back from their
// promotion to int.
MORVANE_VEC_OPERATOR(+)
MORVANE_VEC_OPERATOR(-)
MORVANE_VEC_OPERATOR(*)
MORVANE_VEC_OPERATOR(/)
MORVANE_VEC_OPERATOR(&)
MORVANE_VEC_OPERATOR(<<)
MORVANE_VEC_OPERATOR(>>)
#undef MORVANE_VEC_OPERATOR

/// The vector of `function` applied to each component.
template <class T, int N, class Function>
constexpr auto mapComponents(tVec<T, N> v, Function function) {
    using Result = tVec<decltype(function(v.x)), N>;
    // The branch must be chosen at compile time, since the smaller vectors have no `z` or `w` to
    // name.
    if constexpr (N == 2)
        return Result{function(v.x), function(v.y)};
    else if constexpr (N == 3)
        return Result{function(v.x), function(v.y), function(v.z)};
    else
        return Result{function(v.x), function(v.y), function(v.z), function(v.w)};
}

template <class T, int N>
constexpr tVec<T, N> operator-(tVec<T, N> v) {
    // Without the cast, negating a narrow integer would yield int, and the result would be a
    // vector of another type.
    return mapComponents(v, [](T c) { return T(-c); });
}

template <class T, int N>
constexpr tVec<T, N> abs(tVec<T, N> v) {
    return mapComponents(v, [](T c) { return T(std::abs(c)); });
}
template <class T, int N>
tVec<T, N> floor(tVec<T, N> v) {
    // For floating-point components: `std::floor` of an integer returns a double, and that vector
    // does not convert back implicitly.
    return mapComponents(v, [](T c) { return std::floor(c); });
}
template <class T, int N>
tVec<T, N> ceil(tVec<T, N> v) {
    return mapComponents(v, [](T c) { return std::ceil(c); });
}
template <class T, int N>
tVec<T, N> round(tVec<T, N> v) {
    return mapComponents(v, [](T c) { return std::round(c); });
}
template <class T, int N>
tVec<int, N> floorToInt(tVec<T, N> v) {
    // Rounding comes before the conversion, which alone would truncate: -1.5 gives -2 here, not
    // -1.
    return tVec<int, N>(floor(v));
}
template <class T, int N>
tVec<int, N> ceilToInt(tVec<T, N> v) {
    return tVec<int, N>(ceil(v));
}
template <class T, int N>
tVec<int, N> roundToInt(tVec<T, N> v) {
    // Halves go away from zero: -2.5 gives -3.
    return tVec<int, N>(round(v));
}

template <class T, int N>
constexpr tVec<T, N> min(tVec<T, N> a, tVec<T, N> b) {
    // `a` is a copy and doubles as the result. A NaN in `a` stays and one in `b` is ignored, as
    // either fails the comparison; `max` does the same.
    for (int i = 0; i < N; ++i)
        a[i] = b[i] < a[i] ? b[i] : a[i];
    return a;
}
template <class T, int N>
constexpr tVec<T, N> max(tVec<T, N> a, tVec<T, N> b) {
    for (int i = 0; i < N; ++i)
        a[i] = a[i] < b[i] ? b[i] : a[i];
    return a;
}
template <class T, int N>
constexpr tVec<T, N> clamp(tVec<T, N> v, tVec<T, N> low, tVec<T, N> high) {
    // The upper bound is applied last and wins if the bounds are reversed: 5 clamped to low 3 and
    // high 1 gives 1. A NaN in `v` stays.
    return min(max(v, low), high);
}
template <class T, int N>
constexpr tVec<T, N> clamp(tVec<T, N> v, std::type_identity_t<T> low, std::type_identity_t<T> high) {
    return clamp(v, tVec<T, N>(low), tVec<T, N>(high));
}
template <class T, int N>
constexpr tVec<T, N> lerp(tVec<T, N> from, tVec<T, N> to, std::type_identity_t<T> t) {
    // `t` is not limited: from 1 to 3, a `t` of 2 gives 5.
    return from + (to - from) * t;
}

/// The index of the first of the smallest components.
template <class T, int N>
constexpr int minAxis(tVec<T, N> v) {
    int axis = 0;
    // The strict comparison keeps the earlier index on a tie: (2, 1, 1) gives 1.
    for (int i = 1; i < N; ++i)
        axis = v[i] < v[axis] ? i : axis;
    return axis;
}
/// The index of the first of the largest components.
template <class T, int N>
constexpr int maxAxis(tVec<T, N> v) {
    int axis = 0;
    for (int i = 1; i < N; ++i)
        axis = v[axis] < v[i] ? i : axis;
    return axis;
}
template <class T, int N>
constexpr T minComponent(tVec<T, N> v) {
    return v[minAxis(v)];
}
template <class T, int N>
constexpr T maxComponent(tVec<T, N> v) {
    return v[maxAxis(v)];
}

template <class T, int N>
constexpr T componentSum(tVec<T, N> v) {
    // The sum is held in `T`, so integer components can overflow it.
    T sum = v.x;
    for (int i = 1; i < N; ++i)
        sum += v[i];
    return sum;
}
template <class T, int N>
constexpr T componentProduct(tVec<T, N> v) {
    T product = v.x;
    for (int i = 1; i < N; ++i)
        product *= v[i];
    return product;
}

template <class T, int N>
constexpr bool allLess(tVec<T, N> a, tVec<T, N> b) {
    // This is not the opposite of `allLessEqual` with the arguments swapped: for (1, 5) and (2, 3)
    // both are false.
    bool all = true;
    for (int i = 0; i < N; ++i)
        all &= a[i] < b[i];
    return all;
}
template <class T, int N>
constexpr bool allLessEqual(tVec<T, N> a, tVec<T, N> b) {
    bool all = true;
    for (int i = 0; i < N; ++i)
        all &= a[i] <= b[i];
    return all;
}
template <class T, int N>
bool isFinite(tVec<T, N> v) {
    // `abs` folds negative infinity onto the positive one, and a NaN fails the comparison. It
    // suits floating-point components only, as the `infinity()` of an integer type is 0.
    return allLess(abs(v), tVec<T, N>(std::numeric_limits<T>::infinity()));
}
/// True when no component differs by more than `tolerance`.
template <class T, int N>
bool nearlyEqual(tVec<T, N> a, tVec<T, N> b, std::type_identity_t<T> tolerance) {
    // The tolerance is absolute and inclusive. Equal infinities do not pass, because their
    // difference is a NaN.
    return allLessEqual(abs(a - b), tVec<T, N>(tolerance));
}

template <class T, int N>
constexpr T dot(tVec<T, N> a, tVec<T, N> b) {
    return componentSum(a * b);
}
template <class T>
constexpr tVec3<T> cross(tVec3<T> a, tVec3<T> b) {
    // Right-handed: x cross y is z. Swapping the arguments flips the sign, and parallel vectors
    // give zero.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
/// Positive when `b` lies counter-clockwise of `a`.
template <class T>
constexpr T cross(tVec2<T> a, tVec2<T> b) {
    // Twice the signed area of the triangle that the two vectors span: (1, 0) and (0, 1) give 1.
    return a.x * b.y - a.y * b.x;
}

template <class T, int N>
constexpr T lengthSquared(tVec<T, N> v) {
    // Saves the square root when lengths are only compared; the other side must then be squared
    // too.
    return dot(v, v);
}
template <class T, int N>
T length(tVec<T, N> v) {
    // The squares can overflow before the root is taken: a float component of 1e20 gives infinity.
    // For integer components the root is truncated, so (1, 1) has length 1.
    return std::sqrt(dot(v, v));
}
template <class T, int N>
constexpr T distanceSquared(tVec<T, N> a, tVec<T, N> b) {
    return lengthSquared(a - b);
}
template <class T, int N>
T distance(tVec<T, N> a, tVec<T, N> b) {
    return length(a - b);
}

/// Not a number for the zero vector; see `normalizeOr`.
template <class T, int N>
[[nodiscard]] tVec<T, N> normalize(tVec<T, N> v) {
    return v / length(v);
}
template <class T, int N>
[[nodiscard]] tVec<T, N> normalizeOr(tVec<T, N> v, tVec<T, N> fallback) {
    const T size = length(v);
    // A zero or NaN length selects `fallback`, which is returned as it is, without being
    // normalized.
    return size > 0 ? v / size : fallback;
}

/// `v` without its component along `unitNormal`.
template <class T, int N>
constexpr tVec<T, N> projectOntoPlane(tVec<T, N> v, tVec<T, N> unitNormal) {
    // The normal must have unit length, as one of length 2 would take away four times the
    // component. With the normal (0, 1, 0), (3, 4, 0) becomes (3, 0, 0).
    return v - unitNormal * dot(v, unitNormal);
}
template <class T, int N>
constexpr tVec<T, N> reflect(tVec<T, N> v, tVec<T, N> unitNormal) {
    // Taking the component away twice mirrors it: (3, -4) with the normal (0, 1) becomes (3, 4).
    // Negating the normal changes nothing.
    return v - unitNormal * (2 * dot(v, unitNormal));
}

/// In radians, from 0 to pi, for vectors of any length.
template <class T>
T angleBetween(tVec3<T> a, tVec3<T> b) {
    // Both arguments grow with the product of the lengths, so it cancels out. Unlike an arc
    // cosine, this stays accurate near 0 and pi.
    return std::atan2(length(cross(a, b)), dot(a, b));
}

/// A unit vector at right angles to `v` and to the axis along which `v` is shortest.
template <class T>
tVec3<T> anyPerpendicular(tVec3<T> v) {
    // Dropping the smallest component keeps the two largest, so the result vanishes only for a
    // zero `v`, which gives NaNs. For (0, 0, 5) the tie picks axis 0, and the result is (0, 1, 0).
    switch (minAxis(abs(v))) {
        case 0: return normalize(tVec3<T>{0, v.z, -v.y});
        case 1: return normalize(tVec3<T>{-v.z, 0, v.x});
        default: return normalize(tVec3<T>{v.y, -v.x, 0});
    }
}

} // namespace morvane
