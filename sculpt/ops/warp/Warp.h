#pragma once

#include "engine/core/Result.h"
#include "sculpt/ops/warp/MoveToolState.h"

namespace morvane {

class ComposedProgressTracker;
class SculptLevelSet;

namespace warp {

/// Moves the layer's surface as `WorldSpaceToolTransforms` says and writes it back as distances. The deformers are in
/// the world. A warp that reaches no surface succeeds. The changed blocks are marked dirty; the caller updates the
/// surface. After an error or a cancellation (`isAborted`) the voxels are as they were. The boxes that a cube of half
/// size `radius`, or a capsule of that radius, sweeps from one pose to the other.
Aabb3f sweptBoxBounds(const Pose& start, const Pose& end, float radius);
Aabb3f sweptCapsuleBounds(const Pose& start, const Pose& end, float radius);

Result applyMove(const MoveToolState& state, const Pose& voxelToWorld, SculptLevelSet& levelSet,
                 ComposedProgressTracker* progress = nullptr);

} // namespace warp
} // namespace morvane
