#pragma once

#include "engine/core/Result.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/UpresMethod.h"

// Each operation gives the level set a new state made from `source`, which is normally its own, with all blocks dirty;
// the caller refreshes the surface. After an error or a cancellation (`isAborted`) the level set is as it was.

namespace morvane {

class ComposedProgressTracker;
class SculptLevelSet;
class UpresModel;

/// The user's choice, or `Legacy` when that is a learned method and those are switched off.
UpresMethod getUpresMethod();
void setUpresMethod(UpresMethod method);

/// False for a learned method that is switched off or whose weights are not installed. Only the others are offered.
bool isUpresMethodAvailable(UpresMethod method);

/// Converts the source's surface, which must be up to date, at any resolution.
Result changeResolutionLevelSet(SculptLevelSet& levelSet, cow<SculptState> source, float resolution,
                                ComposedProgressTracker* progress = nullptr);

/// Resamples the source's blocks at twice its resolution, or one and a half times for the `Half` methods. `Legacy` is
/// refused. A learned method without its weights warns and does as `Cubic`.
Result upscale2x(SculptLevelSet& levelSet, cow<SculptState> source, UpresMethod method,
                 ComposedProgressTracker* progress = nullptr);

/// The same with a given network for a learned method. It must have the method's numbers of inputs and outputs.
Result upscaleWithModel(SculptLevelSet& levelSet, cow<SculptState> source, UpresMethod method, const UpresModel* model,
                        ComposedProgressTracker* progress = nullptr);

} // namespace morvane
