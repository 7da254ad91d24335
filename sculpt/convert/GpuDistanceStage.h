#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "sculpt/convert/CompactLevelSet.h"

namespace morvane {

/// While on, conversions of closed meshes take their distances from the GPU stage, where one is installed. Off at
/// start; the warp tool's developer window turns it on.
extern std::atomic<bool> useGpuMeshToSdf;

/// Gives a fresh level set the blocks of every cell near the meshes' triangles, filled as the CPU pass fills them, on
/// a device. False when it cannot, with the level set untouched, so that the CPU pass runs instead.
using GpuDistanceStage = std::function<bool(CompactLevelSet& levelSet, const std::vector<MeshPosColor*>& meshes)>;

/// The owner of a device installs the stage while the device lives, and removes it with an empty function before the
/// device goes; removing waits for a conversion that is using it. Any thread.
void setGpuDistanceStage(GpuDistanceStage stage);

/// Runs the installed stage, one conversion at a time. False when none is installed or it could not run.
bool runGpuDistanceStage(CompactLevelSet& levelSet, const std::vector<MeshPosColor*>& meshes);

} // namespace morvane
