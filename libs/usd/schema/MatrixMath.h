#pragma once

#include "libs/usd/Types.h"

namespace usd {

/// Row-vector products, as USD multiplies: `a * b` applies `a` first, then `b`.
Matrix4d multiply(const Matrix4d& a, const Matrix4d& b);
double determinant(const Matrix4d& m);
/// The identity when `m` is singular.
Matrix4d inverse(const Matrix4d& m);
Vec3d transformPoint(const Vec3d& point, const Matrix4d& m);

Matrix4d translationMatrix(const Vec3d& offset);
Matrix4d scaleMatrix(const Vec3d& factors);
/// A rotation by `degrees` about the X (0), Y (1) or Z (2) axis, counter-clockwise looking down the axis.
Matrix4d axisRotationMatrix(int axis, double degrees);
/// The rotation of a unit quaternion; a quaternion of another length is normalised first.
Matrix4d quaternionMatrix(const Quatd& rotation);

/// An axis-aligned box; empty while min exceeds max on any axis.
struct Range3d {
    Vec3d min{{1e300, 1e300, 1e300}};
    Vec3d max{{-1e300, -1e300, -1e300}};

    bool isEmpty() const { return min[0] > max[0] || min[1] > max[1] || min[2] > max[2]; }
    void extendBy(const Vec3d& point);
    void extendBy(const Range3d& other);
    Vec3d size() const;
    friend bool operator==(const Range3d&, const Range3d&) = default;
};

/// The box around `range` after `m`: its eight corners transformed.
Range3d transformRange(const Range3d& range, const Matrix4d& m);

} // namespace usd
