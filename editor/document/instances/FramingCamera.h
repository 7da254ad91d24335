#pragma once

#include "editor/document/instances/InferredBounds.h"

namespace zq {

/// A perspective camera for stills.
struct FramingCamera {
    static constexpr float kNearPlane = 0.1f;
    static constexpr float kFarPlane = 1000;

    /// Looks along its +Y.
    Pose eye;
    /// The projection's horizontal and vertical factors: one over the tangent of half the field of view.
    Vec2 focal;
};

/// Looks at the content from the same three-quarter view, whatever it is, so that stills can be compared. At a `margin`
/// of 1 the content's bounding sphere fills the height; below 1 the camera is closer.
FramingCamera makeFramingCamera(float aspect, const PosedBox& content, float margin);

} // namespace zq
