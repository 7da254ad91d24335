/*
 * Holds one replaceable callback behind a mutex and runs it on request, giving false while it is
 * empty.
 */
#include "sculpt/convert/GpuDistanceStage.h"

#include <mutex>

namespace morvane {

std::atomic<bool> useGpuMeshToSdf = false;

namespace {

std::mutex& stageMutex() {
    static std::mutex mutex;
    return mutex;
}

GpuDistanceStage& installedStage() {
    static GpuDistanceStage stage;
    return stage;
}

} // namespace

void setGpuDistanceStage(GpuDistanceStage stage) {
    const std::scoped_lock lock(stageMutex());
    installedStage() = std::move(stage);
}

bool runGpuDistanceStage(CompactLevelSet& levelSet, const std::vector<MeshPosColor*>& meshes) {
    // Held while the stage runs, so a stage must not call either function: the mutex is not
    // recursive.
    const std::scoped_lock lock(stageMutex());
    return installedStage() && installedStage()(levelSet, meshes);
}

} // namespace morvane
