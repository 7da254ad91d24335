#pragma once

#include "engine/math/Vec.h"

namespace morvane {

/// A square matrix, stored column by column, that acts on column vectors. The default is the identity.
template <class T, int N>
struct tMat {
    using Column = tVec<T, N>;

    Column columns[N];

    constexpr tMat() {
        for (int i = 0; i < N; ++i)
            columns[i][i] = 1;
    }
    constexpr tMat(Column x, Column y, Column z)
        requires(N == 3)
        : columns{x, y, z} {}
    constexpr tMat(Column x, Column y, Column z, Column w)
        requires(N == 4)
        : columns{x, y, z, w} {}
    /// The affine transform that applies `linear` and then moves by `offset`.
    constexpr explicit tMat(const tMat3<T>& linear, tVec3<T> offset)
        requires(N == 4)
        : columns{{linear[0], 0}, {linear[1], 0}, {linear[2], 0}, {offset, 1}} {}
    template <class U>
    constexpr explicit tMat(const tMat<U, N>& other) {
        for (int i = 0; i < N; ++i)
            columns[i] = Column(other[i]);
    }

    static constexpr tMat identity() { return {}; }
    static constexpr tMat diagonal(Column entries) {
        tMat result;
        for (int i = 0; i < N; ++i)
            result[i][i] = entries[i];
        return result;
    }
    static constexpr tMat fromTranslation(tVec3<T> offset)
        requires(N == 4)
    {
        return tMat(tMat3<T>(), offset);
    }
    static constexpr tMat fromScale(tVec3<T> factors)
        requires(N == 4)
    {
        return diagonal({factors, 1});
    }

    constexpr Column& operator[](int column) { return columns[column]; }
    constexpr const Column& operator[](int column) const { return columns[column]; }
    constexpr T& operator()(int row, int column) { return columns[column][row]; }
    constexpr T operator()(int row, int column) const { return columns[column][row]; }
    constexpr bool operator==(const tMat&) const = default;

    /// The element in row r and column c is at index N c + r.
    T* data() { return columns[0].data(); }
    const T* data() const { return columns[0].data(); }

    constexpr Column row(int index) const {
        Column result;
        for (int i = 0; i < N; ++i)
            result[i] = columns[i][index];
        return result;
    }
    constexpr tMat3<T> linear() const
        requires(N == 4)
    {
        return {columns[0].xyz(), columns[1].xyz(), columns[2].xyz()};
    }
    constexpr tVec3<T> translation() const
        requires(N == 4)
    {
        return columns[3].xyz();
    }
};

template <class T, int N>
constexpr tVec<T, N> operator*(const tMat<T, N>& m, tVec<T, N> v) {
    tVec<T, N> result = m[0] * v.x;
    for (int i = 1; i < N; ++i)
        result += m[i] * v[i];
    return result;
}
/// Applies `b` first.
template <class T, int N>
constexpr tMat<T, N> operator*(const tMat<T, N>& a, tMat<T, N> b) {
    for (auto& column : b.columns)
        column = a * column;
    return b;
}
template <class T, int N>
constexpr tMat<T, N>& operator*=(tMat<T, N>& a, const tMat<T, N>& b) {
    return a = a * b;
}
template <class T, int N>
constexpr tMat<T, N> operator*(tMat<T, N> m, std::type_identity_t<T> factor) {
    for (auto& column : m.columns)
        column *= factor;
    return m;
}
template <class T, int N>
constexpr tMat<T, N> operator+(tMat<T, N> a, const tMat<T, N>& b) {
    for (int i = 0; i < N; ++i)
        a[i] += b[i];
    return a;
}

template <class T, int N>
constexpr tMat<T, N> transpose(const tMat<T, N>& m) {
    tMat<T, N> result;
    for (int i = 0; i < N; ++i)
        result[i] = m.row(i);
    return result;
}

/// The matrix that maps x to `v` × x.
template <class T>
constexpr tMat3<T> crossMatrix(tVec3<T> v) {
    return {{0, v.z, -v.y}, {-v.z, 0, v.x}, {v.y, -v.x, 0}};
}

template <class T>
constexpr T determinant(const tMat3<T>& m) {
    return dot(m[0], cross(m[1], m[2]));
}
/// A singular matrix gives infinities or values that are not numbers.
template <class T>
constexpr tMat3<T> inverse(const tMat3<T>& m) {
    return transpose(tMat3<T>{cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1])}) * (1 / determinant(m));
}
float determinant(const Mat4& m);
double determinant(const Mat4d& m);
Mat4 inverse(const Mat4& m);
Mat4d inverse(const Mat4d& m);

/// For an affine matrix: the bottom row is not read.
template <class T>
constexpr tVec3<T> transformPoint(const tMat4<T>& m, tVec3<T> point) {
    return m.linear() * point + m.translation();
}
template <class T>
constexpr tVec3<T> transformVector(const tMat4<T>& m, tVec3<T> vector) {
    return m.linear() * vector;
}
/// Transforms and divides by w.
template <class T>
constexpr tVec3<T> projectPoint(const tMat4<T>& m, tVec3<T> point) {
    const tVec4<T> clip = m * tVec4<T>(point, 1);
    return clip.xyz() / clip.w;
}

/// A camera's placement (camera to world). Its X axis points right, Y forward and Z up.
Mat4 lookAtMatrix(Vec3 eye, Vec3 target, Vec3 up);
/// The view matrix (world to camera): the inverse of `lookAtMatrix`.
Mat4 lookAtTransform(Vec3 eye, Vec3 target, Vec3 up);

} // namespace morvane
