/*
 * Builds the sphere that the sculpting benchmarks share and compares their volumes with the
 * peer's. The unmeshed body is made once, and callers start from its state. Creating an empty
 * state also starts the worker pool, so volumes built from one have their workers running.
 */
#include "bench/sculpt/Body.h"

#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/platform/Thread.h"
#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/ops/brush/BooleanStamping.h"

namespace morvane::bench {

void useAllCores() {
    Logger::setThreshold(LogLevel::Warning);
    // The caller counts as one thread: 8 cores give 7 workers, and a count of 0 or 1 still gives
    // one.
    static const RealtimePoolScope workers(std::max<uint32_t>(hardwareThreadCount(), 2) - 1);
}

cow<SculptState> emptyState() {
    useAllCores();
    static const auto pools = std::make_shared<SculptAllocator>();
    return cow<SculptState>::make(pools, 1.0f);
}

void addSphereDab(SculptLevelSet& levelSet, float radius, const Vec3& centre) {
    const BrushColor clay{{0.75f, 0.44f, 0.25f}};
    applySdFunction(levelSet, SdFunction::makeSphere(radius), Pose::fromPosition(centre), {}, clay,
                    BooleanOperator::Union);
}

const cow<SculptState>& body() {
    static const cow<SculptState> state = [] {
        SculptLevelSet levelSet(emptyState());
        addSphereDab(levelSet, kBodyRadius);
        return levelSet.state();
    }();
    return state;
}

cow<SculptState> meshedBody() {
    SculptLevelSet levelSet(body(), &SculptSurfaceGenerator::withoutUploads());
    // All blocks are marked before the update so that it covers the whole body.
    levelSet.markAllBlocksDirty();
    levelSet.updateSurface();
    return levelSet.state();
}

bool checkSameShape(benchmark::State& state, double volume, double peerVolume) {
    constexpr double kTolerance = 0.005;
    // The tolerance is relative to the peer: against 1000, volumes from 995 to 1005 pass.
    if (std::abs(volume - peerVolume) <= kTolerance * peerVolume) return true;
    state.SkipWithError(fmt::format("the volume is {}, but the peer's is {}", volume, peerVolume).c_str());
    return false;
}

void inRealTime(benchmark::internal::Benchmark* entry) {
    entry->UseRealTime()->Unit(benchmark::kMillisecond);
}

} // namespace morvane::bench
