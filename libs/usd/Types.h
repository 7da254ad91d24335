#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace usd {

/// An IEEE 754 binary16 number, kept as its bits so that reading and writing never round.
struct Half {
    std::uint16_t bits = 0;

    static Half fromFloat(float value);
    float toFloat() const;
    friend bool operator==(Half, Half) = default;
};

/// N components of T, laid out as the crate format stores them.
template <class T, int N>
struct Vec {
    static_assert(N >= 2 && N <= 4);
    std::array<T, N> v{};

    T& operator[](int i) { return v[static_cast<std::size_t>(i)]; }
    const T& operator[](int i) const { return v[static_cast<std::size_t>(i)]; }
    const T* data() const { return v.data(); }
    friend bool operator==(const Vec&, const Vec&) = default;
};

using Vec2h = Vec<Half, 2>;
using Vec3h = Vec<Half, 3>;
using Vec4h = Vec<Half, 4>;
using Vec2f = Vec<float, 2>;
using Vec3f = Vec<float, 3>;
using Vec4f = Vec<float, 4>;
using Vec2d = Vec<double, 2>;
using Vec3d = Vec<double, 3>;
using Vec4d = Vec<double, 4>;
using Vec2i = Vec<std::int32_t, 2>;
using Vec3i = Vec<std::int32_t, 3>;
using Vec4i = Vec<std::int32_t, 4>;

/// An N×N matrix of doubles, row by row. Points are rows multiplied from the left, as in USD: the translation is
/// the last row.
template <int N>
struct Matrix {
    static_assert(N >= 2 && N <= 4);
    std::array<std::array<double, N>, N> m{};

    static Matrix identity() {
        Matrix result;
        for (int i = 0; i < N; ++i)
            result.m[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = 1;
        return result;
    }
    std::array<double, N>& operator[](int row) { return m[static_cast<std::size_t>(row)]; }
    const std::array<double, N>& operator[](int row) const { return m[static_cast<std::size_t>(row)]; }
    friend bool operator==(const Matrix&, const Matrix&) = default;
};

using Matrix2d = Matrix<2>;
using Matrix3d = Matrix<3>;
using Matrix4d = Matrix<4>;

/// A quaternion, imaginary part first as the crate format stores it. Text writes it as (real, i, j, k).
template <class T>
struct Quat {
    Vec<T, 3> imaginary{};
    T real{};
    friend bool operator==(const Quat&, const Quat&) = default;
};

using Quath = Quat<Half>;
using Quatf = Quat<float>;
using Quatd = Quat<double>;

/// A time on the stage's time line, in time codes.
struct TimeCode {
    double value = 0;
    friend bool operator==(TimeCode, TimeCode) = default;
};

/// An asset path as authored, and where the resolver found it (empty until resolved).
struct AssetPath {
    std::string authored;
    std::string resolved;
    /// Two asset paths are equal when they were authored alike; the resolved path is a cache.
    friend bool operator==(const AssetPath& a, const AssetPath& b) { return a.authored == b.authored; }
};

/// Time in a referenced or sublayered layer maps to offset + scale × time.
struct LayerOffset {
    double offset = 0;
    double scale = 1;
    bool isIdentity() const { return offset == 0 && scale == 1; }
    friend bool operator==(const LayerOffset&, const LayerOffset&) = default;
};

/// How a prim spec contributes: it defines the prim, only overrides opinions, or defines a class.
enum class Specifier : std::uint8_t { Def, Over, Class };
/// Varying attributes may have time samples; uniform ones have one value.
enum class Variability : std::uint8_t { Varying, Uniform };
enum class Permission : std::uint8_t { Public, Private };

/// An opinion that the attribute has no value, hiding weaker ones ("None" in text).
struct ValueBlock {
    friend bool operator==(ValueBlock, ValueBlock) = default;
};

} // namespace usd
