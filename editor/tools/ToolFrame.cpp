/*
 * Turns the pointer's position in the view into a direction in the camera's frame and a ray in the
 * scene, for perspective and orthographic cameras.
 */
#include "editor/tools/ToolFrame.h"

#include <cmath>

namespace zq {

Vec3 ToolFrame::pointerDirection() const {
    const Vec2 pointer = input.vector(NamedInput::PointerPosition);
    if (camera.orthographic) return {0, 1, 0};
    const float spread = std::tan(camera.halfFieldOfView());
    return normalize(Vec3(pointer.x * spread, 1, pointer.y * spread));
}

Ray ToolFrame::pointerRay() const {
    const Vec2 pointer = input.vector(NamedInput::PointerPosition);
    if (camera.orthographic) {
        // Orthographic rays are parallel, so the pointer shifts the origin and leaves the
        // direction alone.
        const Vec3 offset = camera.pose.rotation.rotate(Vec3(pointer.x, 0, pointer.y) * camera.orthographicSize);
        return {.origin = camera.pose.position + offset, .direction = camera.pose.yAxis()};
    }
    return {.origin = camera.pose.position, .direction = camera.pose.transformDirection(pointerDirection())};
}

} // namespace zq
