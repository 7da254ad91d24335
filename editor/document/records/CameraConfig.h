#pragma once

#include "engine/core/Namespaces.h"
#include "engine/math/Mat.h"
#include "engine/math/Pose.h"

namespace zq {

/// Documents store these values.
enum class CameraType : int32_t {
    Invalid = 0,
    Perspective = 1,
    Orthographic = 2,
    /// What every node but a camera carries.
    None = 3,
};

struct CameraConfig {
    static constexpr float kPerspectiveNear = 0.01f;
    static constexpr float kFar = 10000;
    /// The near plane of all orthographic cameras, from -10 to 0.
    static inline float orthographicNear = -1;

    CameraType camType = CameraType::None;
    /// Vertical, in degrees.
    float fov = 45;
    float aspect = 1;
    /// The sign bit turns depth of field off.
    float focusDistance = -0.0f;
    float focusBlur = 0.01f;
    Vec3 focusTarget;
    bool hasFocusTarget = false;

    static CameraConfig perspective() { return {.camType = CameraType::Perspective}; }

    bool hasProjection() const { return camType == CameraType::Perspective || camType == CameraType::Orthographic; }
    bool hasDepthOfField() const { return !std::signbit(focusDistance); }
    /// Where a view from `cameraPose` focuses: with depth of field and a focus target, the target's depth along the
    /// view; otherwise the stored distance, `zeroDistance` standing in for a stored +0.
    float viewFocusDistance(const Pose& cameraPose, float zeroDistance) const;
    float near() const { return camType == CameraType::Perspective ? kPerspectiveNear : orthographicNear; }
    float far() const { return kFar; }
    /// For a view along -Z. A perspective camera has reversed depth and no far plane.
    Mat4 projectionMatrix() const;

    /// Tells the two zeros of `focusDistance` apart.
    bool operator==(const CameraConfig& other) const;
};

} // namespace zq
