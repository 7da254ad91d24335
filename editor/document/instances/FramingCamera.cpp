/*
 * Places a camera on a fixed orbit around the content's bounding sphere, at a distance that
 * follows from the sphere's radius and the margin. Empty content is logged and framed with a
 * radius of 1.
 */
#include "editor/document/instances/FramingCamera.h"

#include "engine/core/Log.h"

namespace zq {
namespace {

constexpr float kHalfFieldOfView = toRadians(9.0f);
constexpr float kPitch = toRadians(-18.0f);
constexpr float kYaw = toRadians(45.0f);
constexpr float kNearPlane = 0.1f;
constexpr float kFarPlane = 1000;

} // namespace

ViewCamera makeFramingCamera(float aspect, const PosedBox& content, float margin) {
    Vec3 center;
    float radius = 1;
    if (content.box.isEmpty()) {
        logWarning("Focusing on empty content");
    } else {
        center = content.pose.transformPoint(content.box.center());
        radius = length(content.box.halfExtents()) * absScale(content.pose);
    }
    const Pose orbit{quatFromAxisAngle(Vec3::unitZ(), kYaw) * quatFromAxisAngle(Vec3::unitX(), kPitch), center};
    // The sine, not the tangent, makes the edge of the view touch the sphere: with radius 1 and
    // margin 1, 1 / sin 9° is about 6.4.
    const float eyeDistance = radius / std::sin(kHalfFieldOfView) * margin;
    const float up = std::tan(kHalfFieldOfView);
    const float right = up * aspect;
    const Mat4 projection = offAxisProjection(-right, right, -up, up, kNearPlane);
    return makeViewCamera(true, kNearPlane, kFarPlane, orbit * Pose::fromPosition({0, -eyeDistance, 0}), projection,
                          projection);
}

} // namespace zq
