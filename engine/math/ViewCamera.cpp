#include "engine/math/ViewCamera.h"

#include <algorithm>

namespace morvane {
namespace {

constexpr Mat4 kFlipY = Mat4::diagonal({1, -1, 1, 1});
constexpr float kDesktopNearPlane = 0.01f;
constexpr float kDesktopFarPlane = 10000;
constexpr float kSmallestLightDepth = 0.001f;

/// Completes a camera whose pose, direction and depth convention are set.
ViewCamera withTransforms(ViewCamera camera, Vec3 up, const Mat4& drawProjection, const Mat4& cullProjection) {
    const Vec3 back = -normalize(camera.forward);
    const Vec3 right = normalize(cross(up, back));
    const Mat3 axes(right, cross(back, right), back);
    const Vec3 eye = camera.eyePose.position;
    const Mat4 inverseView(axes, eye);
    const Mat4 view(transpose(axes), -(transpose(axes) * eye));
    const Mat4 cull = kFlipY * cullProjection;

    camera.depthRange = {camera.reversedDepth ? 0.0f : -1.0f, 1};
    camera.orthographic = drawProjection.row(3).xyz() == Vec3();
    camera.inverseViewPose = {normalize(quatFromBasis(axes[0], axes[1], axes[2])), eye};
    camera.viewPose = {camera.inverseViewPose.rotation.conjugate(), view.translation()};
    camera.projection = kFlipY * drawProjection;
    camera.viewProjection = camera.projection * view;
    camera.worldFrustum = Frustum::fromMatrix(cull * view, inverseView * inverse(cull));
    camera.viewFrustum = Frustum::fromMatrix(cull, inverse(cull));
    return camera;
}

ViewCamera makeLightCamera(float nearPlane, float farPlane, const Pose& pose, const Mat4& projection) {
    return withTransforms({.nearPlane = nearPlane, .farPlane = farPlane, .forward = pose.zAxis(), .eyePose = pose},
                          pose.yAxis(), projection, projection);
}

/// Clip depth is `depthScale` z + `depthOffset`, before the division by the distance.
Mat4 perspectiveProjection(float fieldOfView, float aspect, float depthScale, float depthOffset) {
    const float focalLength = 1 / std::tan(fieldOfView / 2);
    return {{focalLength / aspect, 0, 0, 0}, {0, focalLength, 0, 0}, {0, 0, depthScale, -1}, {0, 0, depthOffset, 0}};
}

} // namespace

ViewCamera makeViewCamera(bool reversedDepth, float nearPlane, float farPlane, const Pose& eyePose,
                          const Mat4& drawProjection, const Mat4& cullProjection) {
    return withTransforms({.reversedDepth = reversedDepth,
                           .nearPlane = nearPlane,
                           .farPlane = farPlane,
                           .forward = eyePose.yAxis(),
                           .eyePose = eyePose},
                          eyePose.zAxis(), drawProjection, cullProjection);
}

ViewCamera makePerspectiveCamera(const Pose& eyePose, float fieldOfView, float aspect) {
    const Mat4 projection = perspectiveProjection(fieldOfView, aspect, 0, kDesktopNearPlane);
    return makeViewCamera(true, kDesktopNearPlane, kDesktopFarPlane, eyePose, projection, projection);
}

ViewCamera makeSpotLightCamera(float nearPlane, float farPlane, float fieldOfView, const Pose& lightPose) {
    farPlane = std::max(nearPlane + kSmallestLightDepth, farPlane);
    const float depthScale = farPlane / (nearPlane - farPlane);
    return makeLightCamera(nearPlane, farPlane, lightPose,
                           perspectiveProjection(fieldOfView, 1, depthScale, nearPlane * depthScale));
}

ViewCamera makeOrthoLightCamera(float nearPlane, float farPlane, Vec2 extent, const Pose& lightPose) {
    const float depthScale = 1 / (nearPlane - farPlane);
    return makeLightCamera(nearPlane, farPlane, lightPose,
                           Mat4::fromTranslation({0, 0, nearPlane * depthScale}) *
                               Mat4::fromScale({2 / extent.x, 2 / extent.y, depthScale}));
}

} // namespace morvane
