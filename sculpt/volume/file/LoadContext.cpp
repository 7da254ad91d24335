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
    return std::min(static_cast<float>(done) / static_cast<float>(std::max<uint64_t>(total, 1)), 1.0f);
}

} // namespace

LayerLoadProgressTracker::LayerLoadProgressTracker(uint64_t layersToRead)
    : StagedProgressTracker({1.0f, 1.0f}, {}, {"Load", "Update surface"}), m_layersToRead(layersToRead) {}

void LayerLoadProgressTracker::onLayerRead() {
    if (currentStage() == kLoadStage) setStageProgress(fractionOf(++m_layersRead, m_layersToRead));
}

void LayerLoadProgressTracker::onLayerSurfaced(uint64_t layersToSurface) {
    if (currentStage() == kLoadStage) {
        if (m_layersRead != m_layersToRead) {
            logWarning("Switching from 'loading' to 'surfacing' after only {} / {} loads", m_layersRead,
                       m_layersToRead);
        }
        beginStage(kSurfaceStage);
    }
    if (currentStage() == kSurfaceStage) setStageProgress(fractionOf(++m_layersSurfaced, layersToSurface));
}

LoadContext::LoadContext(int documentSchema, std::shared_ptr<LayerLoadProgressTracker> progress,
                         std::shared_ptr<SculptAllocator> pools)
    : documentSchema(documentSchema), progress(std::move(progress)), pools(std::move(pools)) {}

std::shared_ptr<LoadContext> LoadContext::create(SculptLayerManager& manager, int documentSchema,
                                                 std::shared_ptr<LayerLoadProgressTracker> progress) {
    const auto finishOnSculptThread = [&manager](LoadContext* context) {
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
    blocks.clear();
    for (const std::weak_ptr<SculptLayer>& weakLayer : layersToFinish) {
        try {
            if (const auto layer = weakLayer.lock()) layer->levelSet().refreshSurface();
        } catch (const std::exception& error) {
            logSevere("Cannot mesh a loaded layer: {}", error.what());
        }
        if (progress) progress->onLayerSurfaced(layersToFinish.size());
    }
    // Layers of the oldest formats, and those that failed, never reach the second stage.
    if (progress && layersToFinish.empty()) progress->finish();
}

} // namespace morvane
