#pragma once

#include "engine/core/Result.h"
#include "engine/math/Pose.h"
#include "sculpt/kernels/Kernels.h"

namespace morvane {

class ComposedProgressTracker;
class SculptLevelSet;

using CombineOperator = BooleanOperator;

/// Unites `other` with `target`, intersects them or subtracts it. `pose` carries the other's voxels into the target's.
/// The other is resampled, or converted through its surface when the pose shrinks it. Solid blocks of each level set
/// have its `fillColor`. The changed blocks are marked dirty; the caller updates the surface. After an error or a
/// cancellation (`isAborted`) the target is as it was.
Result combineLevelSet(SculptLevelSet& target, const SculptLevelSet& other, const Pose& pose, CombineOperator op,
                       ComposedProgressTracker* progress = nullptr);

} // namespace morvane
