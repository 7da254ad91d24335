#pragma once

#include <memory>
#include <vector>

#include "engine/core/progress/StagedProgressTracker.h"
#include "sculpt/volume/SculptAllocator.h"

namespace morvane {

class SculptLayer;
class SculptLayerManager;

/// The progress of a document's layers: all are read, and then all are meshed. The sculpt thread advances it.
class LayerLoadProgressTracker : public StagedProgressTracker {
public:
    explicit LayerLoadProgressTracker(uint64_t layersToRead);

    void onLayerRead();
    /// Moves to the second stage, in which the surfaces of `layersToSurface` layers are built, one after another:
    /// each follows the tracker of its place in the list, with an equal part of the stage.
    std::vector<std::shared_ptr<ComposedProgressTracker>> beginSurfaces(uint64_t layersToSurface);

private:
    uint64_t m_layersToRead;
    uint64_t m_layersRead = 0;
};

/// What the layer files of one document share while they are read on the sculpt thread, in the order of their writing.
class LoadContext {
public:
    /// A block that later ones may repeat.
    struct NumberedBlock {
        /// Empty when its file could not be read.
        SharedRecord record;
        BlockKey key = 0;
    };

    /// When the last holder lets go, which must be while the manager lives, the sculpt thread updates the surfaces of
    /// the layers that were read and publishes them. `documentSchema` tells the two oldest formats apart.
    static std::shared_ptr<LoadContext> create(SculptLayerManager& manager, int documentSchema,
                                               std::shared_ptr<LayerLoadProgressTracker> progress = nullptr);

    const int documentSchema;
    /// May be null.
    const std::shared_ptr<LayerLoadProgressTracker> progress;
    /// Stands before the records, to outlive them.
    const std::shared_ptr<SculptAllocator> pools;

    /// The index that the next file must carry.
    uint32_t layersRead = 0;
    /// By block number.
    std::vector<NumberedBlock> blocks;
    /// Set once a file was so damaged that the numbers of the blocks after it are unknown.
    bool numberingLost = false;
    std::vector<std::weak_ptr<SculptLayer>> layersToFinish;

private:
    LoadContext(int documentSchema, std::shared_ptr<LayerLoadProgressTracker> progress,
                std::shared_ptr<SculptAllocator> pools);

    void finish();
};

} // namespace morvane
