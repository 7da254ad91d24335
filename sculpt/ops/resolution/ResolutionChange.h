#pragma once

#include <functional>
#include <span>

#include "engine/core/Result.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/UpresMethod.h"

// Each operation gives the level set a new state made from `source`, which is normally its own, with all blocks dirty;
// the caller refreshes the surface. After an error or a cancellation (`isAborted`) the level set is as it was.

namespace morvane {

class ComposedProgressTracker;
class SculptLevelSet;
class UpresNetwork;

/// The user's choice, or `Legacy` when that is a learned method and those are switched off, or `Cubic` when its
/// network is not available.
UpresMethod getUpresMethod();
void setUpresMethod(UpresMethod method);

/// Whether this build can perform a method. Only those are offered.
bool isUpresMethodAvailable(UpresMethod method);

/// Converts the source's surface, which must be up to date, at any resolution.
Result changeResolutionLevelSet(SculptLevelSet& levelSet, cow<SculptState> source, float resolution,
                                ComposedProgressTracker* progress = nullptr);

/// Resamples the source's blocks at twice its resolution (one and a half times for the two `Half` methods), by
/// trilinear or cubic B-spline interpolation or by a learned method with its installed network. `Legacy` and the
/// methods that are not available are refused.
Result upscale2x(SculptLevelSet& levelSet, cow<SculptState> source, UpresMethod method,
                 ComposedProgressTracker* progress = nullptr);
/// The same with the given network for a learned method, which must have that method's shape.
Result upscale2x(SculptLevelSet& levelSet, cow<SculptState> source, UpresMethod method, const UpresNetwork* network,
                 ComposedProgressTracker* progress = nullptr);

/// Where a learned method runs its network: the first of the new voxels that the network's outputs give, x outer and z
/// inner (a cube two wide when doubling, three wide at one and a half times), in voxels of the new resolution, and the
/// network's input as the method prepares it.
using UpresNetworkVisitor = std::function<void(const Vec3i& firstNewVoxel, std::span<const float> input)>;

/// Calls `visit`, on this thread, for every place where the learned `method` would run its network when resampling
/// the source: the same places and inputs as `upscale2x`.
void forEachUpresNetworkInput(const SculptState& source, UpresMethod method, const UpresNetworkVisitor& visit);

} // namespace morvane
