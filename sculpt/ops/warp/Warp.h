#pragma once

#include "engine/core/Result.h"
#include "sculpt/ops/warp/MoveToolState.h"

namespace morvane {

class ComposedProgressTracker;
class SculptLevelSet;

namespace warp {

struct DebugLists;
class WorldSpaceToolTransforms;

/// The boxes that a cube of half size `radius`, or a capsule of that radius, sweeps from one pose to the other.
Aabb3f sweptBoxBounds(const Pose& start, const Pose& end, float radius);
Aabb3f sweptCapsuleBounds(const Pose& start, const Pose& end, float radius);

/// Moves the layer's surface as `WorldSpaceToolTransforms` says and writes it back as distances. The deformers are in
/// the world. A warp that reaches no surface succeeds. The changed blocks are marked dirty; the caller updates the
/// surface. After an error or a cancellation (`isAborted`) the voxels are as they were.
Result applyMove(const MoveToolState& state, const Pose& voxelToWorld, SculptLevelSet& levelSet,
                 ComposedProgressTracker* progress = nullptr);

/// One pass of `applyMove` over the deformers of `mask`, which leaves the voxels as far as it got when it fails or is
/// cancelled. What it shows of its work goes to `shown`. Without `progress`, nothing is counted and nothing cancels it.
Result _applyMove(const MoveToolState& state, const WorldSpaceToolTransforms& field, const Pose& voxelToWorld,
                  const Pose& worldToVoxel, SculptLevelSet& levelSet, uint32_t mask, ComposedProgressTracker* progress,
                  DebugLists& shown);

} // namespace warp
} // namespace morvane
