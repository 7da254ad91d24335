/*
 * Brings the loading of a document's layers to its end. Whoever reads layers shares one context,
 * and when the last of them lets go, its deleter gets `finish` to run on the sculpt thread, where
 * the layers that are still alive get their surfaces. Progress follows the same path: reads
 * advance the first stage, and `finish` then switches to the second, in which each listed layer
 * has a tracker. A read that is reported after the switch no longer counts.
 */
#include "sculpt/volume/file/LoadContext.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/runtime/SculptThread.h"

namespace morvane {
namespace {

constexpr int kLoadStage = 0;
constexpr int kSurfaceStage = 1;

float fractionOf(uint64_t done, uint64_t total) {
    // A total of 0 is taken as 1, so 0 of 0 gives 0 and not NaN. The cap holds surplus reads at
    // the end: 3 of 2 would give 1.5 and comes out as 1.
    return std::min(static_cast<float>(done) / static_cast<float>(std::max<uint64_t>(total, 1)), 1.0f);
}

} // namespace

LayerLoadProgressTracker::LayerLoadProgressTracker(uint64_t layersToRead)
    : StagedProgressTracker({1.0f, 1.0f}, {}, {"Load", "Update surface"}), m_layersToRead(layersToRead) {}

void LayerLoadProgressTracker::onLayerRead() {
    if (currentStage() == kLoadStage) setStageProgress(fractionOf(++m_layersRead, m_layersToRead));
}

std::vector<std::shared_ptr<ComposedProgressTracker>> LayerLoadProgressTracker::beginSurfaces(
    uint64_t layersToSurface) {
    if (m_layersRead != m_layersToRead)
        logWarning("Switching from 'loading' to 'surfacing' after only {} / {} loads", m_layersRead, m_layersToRead);
    auto stage = std::make_shared<ComposedProgressTracker>();
    stage->setChildCount(layersToSurface);
    std::vector<std::shared_ptr<ComposedProgressTracker>> surfaces;
    for (uint64_t layer = 0; layer < layersToSurface; ++layer)
        surfaces.push_back(stage->createChild(1));
    beginStage(kSurfaceStage, std::move(stage));
    return surfaces;
}

LoadContext::LoadContext(int documentSchema, std::shared_ptr<LayerLoadProgressTracker> progress,
                         std::shared_ptr<SculptAllocator> pools)
    : documentSchema(documentSchema), progress(std::move(progress)), pools(std::move(pools)) {}

std::shared_ptr<LoadContext> LoadContext::create(SculptLayerManager& manager, int documentSchema,
                                                 std::shared_ptr<LayerLoadProgressTracker> progress) {
    const auto finishOnSculptThread = [&manager](LoadContext* context) {
        // The job owns the context, so it is freed even if the queue refuses the job. In that case
        // `finish` does not run and the layers stay without this update.
        auto finish = [owned = std::unique_ptr<LoadContext>(context)] { owned->finish(); };
        if (isSculptThread() && !manager.isShuttingDown()) {
            finish();
        } else {
            manager.enqueue(std::move(finish));
        }
    };
    return {new LoadContext(documentSchema, std::move(progress), manager.pools()), finishOnSculptThread};
}

void LoadContext::finish() {
    // No further file can repeat a block by its number now, so the shares in the records are given
    // up before the meshing starts.
    blocks.clear();
    const std::vector<std::shared_ptr<ComposedProgressTracker>> surfaces =
        progress ? progress->beginSurfaces(layersToFinish.size())
                 : std::vector<std::shared_ptr<ComposedProgressTracker>>();
    for (size_t index = 0; index < layersToFinish.size(); ++index) {
        // Caught for each layer, so that one that fails does not keep the layers after it from
        // being meshed.
        try {
            if (const auto layer = layersToFinish[index].lock())
                layer->levelSet().refreshSurface(surfaces.empty() ? nullptr : surfaces[index].get());
        } catch (const std::exception& error) {
            logSevere("Cannot mesh a loaded layer: {}", error.what());
        }
    }
    // A surface that had nothing to mesh leaves its tracker short of the end; the load is over all the same.
    if (progress) progress->finish();
}

} // namespace morvane
