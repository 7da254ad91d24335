/*
 * Loads a scene file through the editor's own loader, without a window, and reduces each layer to
 * a fingerprint and a block count, so that tests can compare two saved scenes by value.
 */
#include "tests/e2e/SceneFiles.h"

#include <gtest/gtest.h>

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/files/DocumentFiles.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::test {

std::vector<LayerVoxels> layerVoxels(const Path& file) {
    SculptLayerManager layers;
    // Declared before the loaded document, whose forms refer to layers, so that it is destroyed
    // after it.
    const zq::DocumentServices services{.layers = layers, .jobs = asyncExecutor()};
    auto loaded = zq::loadDocumentFile(file, services);
    if (!loaded) {
        ADD_FAILURE() << loaded.error().text();
        return {};
    }
    // The layers are read by a job of their own, so the published volumes are looked at only once
    // it has ended.
    const Result read = waitAndGet(std::move(loaded->layers));
    EXPECT_TRUE(read.ok()) << (read ? "" : read.error().text());
    layers.waitUntilIdle();
    std::vector<LayerVoxels> voxels;
    const zq::NodeGraphCheckpoint& scene = *loaded->snapshot;
    for (uint32_t slot = 0; slot < scene.count(); ++slot) {
        // Slots without a form are skipped, so an index in the result need not be the slot's
        // number.
        if (const zq::FormHandle& form = scene.form[slot]) {
            const BlockMap& blocks = form->layer->publishedState()->blocks;
            LayerVoxels& layer = voxels.emplace_back(LayerVoxels{.fingerprint = fingerprint(blocks)});
            blocks.forEachBlock([&](BlockKey, const SDFBlockReadPtr&) { ++layer.blocks; });
        }
    }
    return voxels;
}

} // namespace morvane::test
