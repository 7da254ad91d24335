#pragma once

#include <cstdint>
#include <span>

namespace morvane {

class CollectionProgressTracker;
class SculptState;
class SparseSdfBlocksSet;
namespace SculptSurfaceInternal {
struct MeshBlock;
}
using SculptSurfaceInternal::MeshBlock;
struct SurfaceChunk;

/// Takes what a surface update makes to where it is drawn. All but `stageBlocks` is called on the sculpt thread. An
/// update that throws has no `endUpdate`, and its state is discarded. A `progress` may be null; the sink sets its total
/// and advances it.
class SurfaceUploadSink {
public:
    virtual ~SurfaceUploadSink() = default;

    /// Before anything is meshed. `state.blocks` are the new ones, and `dirty` includes those that were removed.
    virtual void beginUpdate(SculptState& state, const SparseSdfBlocksSet& dirty,
                             CollectionProgressTracker* progress) = 0;

    /// Gives the new blocks of one chunk their places in the vertex and index heaps. There is at least one, and none is
    /// empty. Several threads call it at once, each with its own `worker`, which is below `parallelWorkerCount()`.
    virtual void stageBlocks(std::span<MeshBlock* const> blocks, uint32_t worker) = 0;

    /// `surface`, `bounds` and `statistics` of the state are up to date. `updatedChunks` are those of its chunks that
    /// changed; no other state shares them yet, and the sink places their two lists. Removed chunks are not among them.
    virtual void endUpdate(SculptState& state, std::span<SurfaceChunk* const> updatedChunks,
                           CollectionProgressTracker* progress) = 0;

    /// Before the first job, and after the last one.
    virtual void onSculptThreadStart() {}
    virtual void onSculptThreadEnd() {}
};

} // namespace morvane
