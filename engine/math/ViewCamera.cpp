#include "engine/math/ViewCamera.h"

#include <algorithm>
#include <cmath>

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

ViewCamera placeViewCamera(const ViewCamera& camera, const Pose& worldFromSpace) {
    if (worldFromSpace == Pose::identity()) return camera;
    // The rigid view measures the space's lengths times its scale; the projection takes them back to the camera's.
    const float scale = std::abs(worldFromSpace.scale);
    const Mat4 projection = kFlipY * camera.projection * Mat4::fromScale(Vec3(1 / scale));
    ViewCamera placed = makeViewCamera(camera.reversedDepth, camera.nearPlane * scale, camera.farPlane * scale,
                                       worldFromSpace * camera.eyePose, projection, projection);
    // The lens stays the camera's: its focus lies as far ahead in the world as it did in the space.
    placed.focusDistance = camera.focusDistance * scale;
    placed.focusBlur = camera.focusBlur;
    return placed;
}

ViewCamera reshapeViewCamera(const ViewCamera& camera, float aspect) {
    Mat4 projection = kFlipY * camera.projection;
    const float across = std::abs(projection[0][0]), up = std::abs(projection[1][1]);
    if (!(aspect > 0) || !(across > 0) || !(up > 0)) return camera;
    // Only the horizontal row of the projection scales: the picture's middle stays where it was.
    projection = Mat4::diagonal({up / (across * aspect), 1, 1, 1}) * projection;
    ViewCamera reshaped =
        makeViewCamera(camera.reversedDepth, camera.nearPlane, camera.farPlane, camera.eyePose, projection, projection);
    reshaped.focusDistance = camera.focusDistance;
    reshaped.focusBlur = camera.focusBlur;
    return reshaped;
}

Mat4 offAxisProjection(float left, float right, float down, float up, float nearPlane) {
    Mat4 m = Mat4::diagonal({0, 0, 0, 0});
    m[0][0] = 2 / (right - left);
    m[1][1] = 2 / (up - down);
    m[2][0] = (right + left) / (right - left);
    m[2][1] = (up + down) / (up - down);
    m[2][3] = -1;
    m[3][2] = nearPlane;
    return m;
}

ViewCamera makeCullCameraOfEyes(const ViewCamera& first, const ViewCamera& second) {
    if (first.orthographic || second.orthographic) return first;
    // Every edge of both eyes, as a direction in the first eye's view space.
    float left = 0, right = 0, down = 0, up = 0;
    bool any = false;
    for (const ViewCamera* eye : {&first, &second}) {
        // `projection` flips y into the device's clip space; the edges are those of the projection before it.
        const float px = eye->projection[0][0], ox = eye->projection[2][0];
        const float py = -eye->projection[1][1], oy = -eye->projection[2][1];
        for (const float tx : {(ox - 1) / px, (ox + 1) / px}) {
            for (const float ty : {(oy - 1) / py, (oy + 1) / py}) {
                const Vec3 world = eye->inverseViewPose.transformVector(Vec3(tx, ty, -1));
                const Vec3 seen = first.viewPose.transformVector(world);
                if (!(-seen.z > 1e-4f)) return first;
                const float x = seen.x / -seen.z, y = seen.y / -seen.z;
                left = any ? std::min(left, x) : x;
                right = any ? std::max(right, x) : x;
                down = any ? std::min(down, y) : y;
                up = any ? std::max(up, y) : y;
                any = true;
            }
        }
    }
    // The apex stands straight behind the eyes' middle, far enough that each eye lies inside the frustum: then so
    // does all that the eye sees, as its edges run no wider than the frustum's.
    const float smallest = 1e-3f;
    if (!(left < -smallest && right > smallest && down < -smallest && up > smallest)) return first;
    const Vec3 eyes[2] = {Vec3(0), first.viewPose.transformPoint(second.inverseViewPose.position)};
    const Vec3 middle = (eyes[0] + eyes[1]) / 2;
    float back = middle.z;
    for (const Vec3& eye : eyes) {
        const Vec3 offset = eye - middle;
        const float across = offset.x > 0 ? offset.x / right : -offset.x / -left;
        const float along = offset.y > 0 ? offset.y / up : -offset.y / -down;
        back = std::max(back, eye.z + std::max(across, along));
    }
    Pose pose = first.eyePose;
    pose.position = first.inverseViewPose.transformPoint(Vec3(middle.x, middle.y, back));
    const Mat4 projection = offAxisProjection(left, right, down, up, first.nearPlane);
    return makeViewCamera(first.reversedDepth, first.nearPlane, first.farPlane, pose, projection, projection);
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
