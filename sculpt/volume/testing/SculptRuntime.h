#pragma once

#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::test {

/// Small enough for the sanitizers' address space, and large enough for 8 GiB of distances.
inline constexpr SculptPoolLimits kTestPoolLimits{.records = 1u << 24, .voxelBlocks = 1u << 22};

/// Gives states bounds without meshing them: those of the blocks that hold material.
class BlockBoundsUpdater final : public SurfaceUpdater {
public:
    void updateSurface(SculptState& state, const SparseSdfBlocksSet& dirty, uint32_t fillColor,
                       ComposedProgressTracker* progress) override;

    static BlockBoundsUpdater& instance();
    static std::unique_ptr<SurfaceUpdater> make(SculptLayerManager&) { return std::make_unique<BlockBoundsUpdater>(); }
};

/// An empty level set of resolution 1 in pools of its own, to be edited on the calling thread.
SculptLevelSet makeLevelSet(SurfaceUpdater* updater = &BlockBoundsUpdater::instance(),
                            const SculptPoolLimits& limits = kTestPoolLimits);

/// A level set that holds the shape, with its surface up to date.
std::unique_ptr<SculptLevelSet> makeShapeLevelSet(const AnalyticShape& shape,
                                                  SurfaceUpdater* updater = &BlockBoundsUpdater::instance());

/// Worker threads and a layer manager with its sculpt thread. The thread that makes it plays the main thread.
class SculptRuntime {
public:
    explicit SculptRuntime(SurfaceUpdaterFactory makeSurfaceUpdater = BlockBoundsUpdater::make)
        : m_manager({.makeSurfaceUpdater = std::move(makeSurfaceUpdater), .poolLimits = kTestPoolLimits}) {}

    SculptLayerManager& manager() { return m_manager; }

    /// Runs `job(SculptLevelSet&)` on the sculpt thread, delivers what it publishes and returns its result.
    auto run(const std::shared_ptr<SculptLayer>& layer, auto job) {
        auto future = m_manager.submit(layer, std::move(job));
        m_manager.waitUntilIdle();
        return future.get();
    }

    /// A layer that holds the shape and has published it.
    std::shared_ptr<SculptLayer> makeLayer(const AnalyticShape& shape, float resolution = 1);

private:
    RealtimePoolScope m_workers;
    SculptLayerManager m_manager;
};

} // namespace morvane::test
