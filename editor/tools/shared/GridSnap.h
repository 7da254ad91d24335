#pragma once

#include "engine/core/Namespaces.h"
#include "engine/math/Pose.h"

namespace morvane {
class PrimitiveDraw;
}

namespace zq {

/// Snaps a pose to a grid of powers of two laid out in a frame. The grid's step follows the pose's scale, so it stays
/// about one size on screen; a pose must move a quarter step past the last accepted one before it jumps.
struct GridSnap {
    bool restart = true;
    /// The last accepted pose, in the frame.
    Pose pose;
    /// The step of the last call, in scene units.
    float cellSize = 1;

    /// `pose` on the grid of `frame` whose step is the power of two nearest to `cellFactor` times the pose's scale
    /// in the frame, turned to the nearest quarter turn. The grid around the frame's origin is drawn into `draw`.
    Pose apply(const Pose& pose, const Pose& frame, float cellFactor, PrimitiveDraw* draw);
};

} // namespace zq
