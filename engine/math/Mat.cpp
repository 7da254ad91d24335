// The 4x4 cofactors are written with cross products, after Lengyel, "Foundations of Game Engine Development" (2016).
#include "engine/math/Mat.h"

namespace morvane {
namespace {

/// The 2x2 minors of the first two and of the last two columns.
template <class T>
struct Minors {
    // s and t come from the xyz rows, u and v pair those rows with w. The inverse unpacks them by
    // position, so their order matters.
    tVec3<T> s, t, u, v;

    explicit Minors(const tMat4<T>& m)
        : s(cross(m[0].xyz(), m[1].xyz())),
          t(cross(m[2].xyz(), m[3].xyz())),
          u(m[0].xyz() * m[1].w - m[1].xyz() * m[0].w),
          v(m[2].xyz() * m[3].w - m[3].xyz() * m[2].w) {}

    // For an affine matrix u is 0 and v is the third column, which leaves the 3x3 determinant.
    T determinant() const { return dot(s, v) + dot(t, u); }
};

template <class T>
tMat4<T> inverseByCofactors(const tMat4<T>& m) {
    const Minors<T> minors(m);
    const auto& [s, t, u, v] = minors;
    const tMat4<T> cofactors{{cross(m[1].xyz(), v) + t * m[1].w, -dot(m[1].xyz(), t)},
                             {cross(v, m[0].xyz()) - t * m[0].w, dot(m[0].xyz(), t)},
                             {cross(m[3].xyz(), u) + s * m[3].w, -dot(m[3].xyz(), s)},
                             {cross(u, m[2].xyz()) - s * m[2].w, dot(m[2].xyz(), s)}};
    // The cofactors were listed as rows but stored as columns, hence the transpose. A determinant
    // of 0 gives values that are not finite.
    return transpose(cofactors) * (1 / minors.determinant());
}

// `up` need not be perpendicular to the view, but it must not be parallel to it, and `eye` must
// differ from `target`; otherwise a zero vector is normalized. The last cross product is already
// of unit length.
Mat3 cameraAxes(Vec3 eye, Vec3 target, Vec3 up) {
    const Vec3 forward = normalize(target - eye);
    const Vec3 right = normalize(cross(forward, up));
    return {right, forward, cross(right, forward)};
}

} // namespace

float determinant(const Mat4& m) {
    return Minors(m).determinant();
}
double determinant(const Mat4d& m) {
    return Minors(m).determinant();
}
Mat4 inverse(const Mat4& m) {
    return inverseByCofactors(m);
}
Mat4d inverse(const Mat4d& m) {
    return inverseByCofactors(m);
}

Mat4 lookAtMatrix(Vec3 eye, Vec3 target, Vec3 up) {
    return Mat4(cameraAxes(eye, target, up), eye);
}

Mat4 lookAtTransform(Vec3 eye, Vec3 target, Vec3 up) {
    // The axes are orthonormal, so the transpose is their inverse. The offset then sends `eye` to
    // the origin.
    const Mat3 cameraFromWorld = transpose(cameraAxes(eye, target, up));
    return Mat4(cameraFromWorld, -(cameraFromWorld * eye));
}

} // namespace morvane
