#pragma once

#include "engine/math/Pose.h"

#include <optional>

namespace morvane {

enum class ThumbstickAxisLock : int32_t { Free, Horizontal, Vertical };

/// Keeps only the axis that first left the dead zone, rescaled to start at 0, until the stick is back at rest.
Vec2 filterThumbstickAxes(ThumbstickAxisLock& lock, Vec2 stick);

struct HandPair {
    Pose first;
    Pose second;
};

struct GrabLimits {
    float minScaleRatio = 0;
    float maxScaleRatio = std::numeric_limits<float>::max();
    std::optional<Vec3> twistAxis; ///< When set, only the turn about this axis remains.
};

/// The change of a world that is held in both hands: it follows their midpoint, their distance, the direction between
/// them and their roll about it.
Pose twoHandedGrabDelta(const HandPair& previous, const HandPair& current, const GrabLimits& limits);

} // namespace morvane
