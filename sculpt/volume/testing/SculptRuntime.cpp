/*
 * Makes level sets and layers that hold one analytic shape, either directly on the calling thread
 * or through a manager's sculpt thread. Bounds come from whole blocks, so no mesh is needed.
 */
#include "sculpt/volume/testing/SculptRuntime.h"

namespace morvane::test {
namespace {

// Each call makes an allocator of its own, so states made here share no pools.
cow<SculptState> makeEmptyState(const SculptPoolLimits& limits) {
    return cow<SculptState>::make(std::make_shared<SculptAllocator>(limits), 1.0f);
}

} // namespace

void BlockBoundsUpdater::updateSurface(SculptState& state, const SparseSdfBlocksSet&, uint32_t,
                                       ComposedProgressTracker*) {
    // Rebuilt from all blocks rather than the dirty ones, so that the bounds also shrink when
    // material goes.
    state.bounds = {};
    state.blocks.forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
        if (block.range().isOutside()) return;
        state.bounds.extend(toFloatBox(voxelCube(blockOrigin(key), kBlockSize)).expanded(1));
    });
}

BlockBoundsUpdater& BlockBoundsUpdater::instance() {
    static BlockBoundsUpdater updater;
    return updater;
}

SculptLevelSet makeLevelSet(SurfaceUpdater* updater, const SculptPoolLimits& limits) {
    return SculptLevelSet(makeEmptyState(limits), updater);
}

std::unique_ptr<SculptLevelSet> makeShapeLevelSet(const AnalyticShape& shape, SurfaceUpdater* updater) {
    auto levelSet = std::make_unique<SculptLevelSet>(makeEmptyState(kTestPoolLimits), updater);
    addShape(*levelSet, shape);
    levelSet->updateSurface();
    return levelSet;
}

std::shared_ptr<SculptLayer> SculptRuntime::makeLayer(const AnalyticShape& shape, float resolution) {
    auto layer = m_manager.makeSculptLayer(resolution);
    // The job may hold `shape` by reference, as `run` returns only once the job has finished.
    run(layer, [&](SculptLevelSet& levelSet) {
        addShape(levelSet, shape);
        levelSet.refreshSurface();
    });
    return layer;
}

} // namespace morvane::test
