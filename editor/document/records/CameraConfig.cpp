/*
 * Builds a camera's projection matrix, works out the distance at which its view focuses, and
 * compares two configs.
 */
#include "editor/document/records/CameraConfig.h"

#include <algorithm>
#include <tuple>

namespace zq {

Mat4 CameraConfig::projectionMatrix() const {
    Mat4 projection;
    if (camType == CameraType::Perspective) {
        const float focal = 1 / std::tan(toRadians(fov) / 2);
        projection[0].x = focal / aspect;
        projection[1].y = focal;
        projection[2] = {0, 0, 0, -1};
        // Clip z is the constant near distance and w the distance from the camera, so depth falls
        // from 1 at 0.01 towards 0.
        projection[3] = {0, 0, near(), 0};
    } else if (camType == CameraType::Orthographic) {
        const float depth = far() - near();
        projection[0].x = 2 / aspect;
        projection[1].y = 2;
        projection[2].z = 2 / depth;
        // With near -1 and far 10000, depth goes from 1 at near to -1 at far.
        projection[3].z = (near() + far()) / depth;
    }
    return projection;
}

float CameraConfig::viewFocusDistance(const Pose& cameraPose, float zeroDistance) const {
    if (!hasDepthOfField()) return focusDistance;
    // The view looks along the camera's +Y.
    if (hasFocusTarget) return std::max(0.0f, cameraPose.inverse().transformPoint(focusTarget).y);
    return focusDistance == 0 ? zeroDistance : focusDistance;
}

bool CameraConfig::operator==(const CameraConfig& other) const {
    const auto fields = [](const CameraConfig& c) {
        return std::tie(c.camType, c.fov, c.aspect, c.focusDistance, c.focusBlur, c.focusTarget, c.hasFocusTarget);
    };
    // `std::tie` finds -0 and +0 equal, so the sign bit is compared separately.
    return fields(*this) == fields(other) && hasDepthOfField() == other.hasDepthOfField();
}

} // namespace zq
