/*
 * Declares the maths types and their short names without defining them, so a header can mention
 * them in pointers, references and function declarations at little cost. Code that creates a value
 * or reads a member needs the defining header.
 */
#pragma once

#include <cstdint>

namespace morvane {

// In the aliases no suffix means float, d double, i int32_t and u uint32_t.
template <class T, int N>
struct tVec;
template <class T>
using tVec2 = tVec<T, 2>;
template <class T>
using tVec3 = tVec<T, 3>;
template <class T>
using tVec4 = tVec<T, 4>;
using Vec2 = tVec2<float>;
using Vec3 = tVec3<float>;
using Vec4 = tVec4<float>;
using Vec2d = tVec2<double>;
using Vec3d = tVec3<double>;
using Vec4d = tVec4<double>;
using Vec2i = tVec2<int32_t>;
using Vec3i = tVec3<int32_t>;
using Vec4i = tVec4<int32_t>;
using Vec2u = tVec2<uint32_t>;
using Vec3u = tVec3<uint32_t>;
using Vec4u = tVec4<uint32_t>;

template <class T, int N>
struct tMat;
template <class T>
using tMat3 = tMat<T, 3>;
template <class T>
using tMat4 = tMat<T, 4>;
using Mat3 = tMat3<float>;
using Mat4 = tMat4<float>;
using Mat3d = tMat3<double>;
using Mat4d = tMat4<double>;

template <class T>
struct tQuat;
using Quat = tQuat<float>;

// Parameterized by the vector type, so boxes and rectangles share one template.
template <class V>
struct tBBox;
using Aabb3f = tBBox<Vec3>;
using Aabb3d = tBBox<Vec3d>;
using Aabb3i = tBBox<Vec3i>;
using Rect2f = tBBox<Vec2>;
using Rect2i = tBBox<Vec2i>;

struct Pose;
struct OrientedBox3;
struct Sphere;
struct Plane;
struct Ray;
struct Frustum;
struct color3;
struct color4;
struct hsvcolor;

} // namespace morvane
