#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/core/async/Future.h"
#include "sculpt/mesher/SurfaceUploadSink.h"
#include "sculpt/render/SculptGpuHeaps.h"
#include "sculpt/render/SculptHeapCopies.h"
#include "sculpt/render/SculptVolumeTables.h"

namespace morvane {

class ComputeCommandContext;
class ComputeProgram;
class SculptLayerManager;
class SculptUpdateQueue;

/// What one surface update sent to the GPU, in bytes.
struct SculptUploadStatistics {
    uint32_t meshBlocks = 0;
    uint64_t vertexBytes = 0;
    uint64_t indexBytes = 0;
    uint64_t meshDescBytes = 0;
    uint64_t flatOctreeBytes = 0;
    uint64_t rootIndexBytes = 0;
    /// Into which the heap copies were cut, and the copy commands of the largest.
    uint32_t copySubmissions = 0;
    uint32_t largestCopySubmission = 0;

    uint64_t totalBytes() const { return vertexBytes + indexBytes + meshDescBytes + flatOctreeBytes + rootIndexBytes; }
};

/// Puts the meshes of changed blocks into a manager's GPU heaps, with the records through which the renderer finds
/// them, and hands the heaps to the main thread. The meshing workers stage the vertices without normals; the GPU gives
/// them the normals of the volume as it copies them into the heaps. New data always goes to fresh ranges, so nothing
/// that an older state draws is overwritten; a range returns to its heap with the last state that uses it. Each stage
/// is recorded on a context of its own, and the contexts run in the order in which they were opened. The heap copies,
/// the longest stage, are cut into submissions of a bounded number of copy commands, each waited for before the next:
/// there is one queue, and the frames queued meanwhile run between them. Sculpt thread, but for `stageBlocks`.
class SculptSurfaceProcessor final : public SurfaceUploadSink {
public:
    SculptSurfaceProcessor(RenderDevice& device, SculptUpdateQueue& updateQueue, const SculptGpuHeapSizes& sizes,
                           const IsoAtlasSlabSize& atlasSlab = {},
                           uint32_t copyCommandsPerSubmission = kCopyCommandsPerSubmission);
    ~SculptSurfaceProcessor() override;

    void beginUpdate(SculptState& state, const SparseSdfBlocksSet& dirty, CollectionProgressTracker* progress) override;
    void stageBlocks(std::span<MeshBlock* const> blocks, uint32_t worker) override;
    void endUpdate(SculptState& state, std::span<SurfaceChunk* const> updatedChunks,
                   CollectionProgressTracker* progress) override;
    void onSculptThreadStart() override;
    void onSculptThreadEnd() override;

    SculptGpuHeaps& heaps() { return m_heaps; }
    SculptVolumeTables& volumeTables() { return m_volume; }
    /// Hands the heaps and the volume's tables to the main thread if they changed, ahead of any state published
    /// after this.
    void publishGpuAllocations() { pushGpuAllocations(); }
    /// Of the last update that has ended.
    const SculptUploadStatistics& lastUpload() const { return m_lastUpload; }
    /// The heaps' buffers and the volume's tables as the update queue has handed them over. Main thread.
    const SculptGPUAllocations_MainThread& mainThreadHeaps() const { return *m_mainThreadHeaps; }

private:
    /// Submits the open context, if any, and opens one named `name`.
    ComputeCommandContext& beginContext(std::string name);
    /// Submits the open context, waits for it, and opens one of the same name.
    ComputeCommandContext& continueInNextSubmission();
    bool resolveCopyPrograms();
    /// Records on the open context the new records of the dirty blocks that still exist, into the block table.
    void _updateSDFBlockUpdatesToRender(const SculptState& state, const SparseSdfBlocksSet& dirty);
    /// Records on the open context the distances of the dirty blocks that have them, into the atlas, and their
    /// colours where the colour atlas is kept.
    void _updateIsoBlockUpdatesToRender(const SculptState& state, const SparseSdfBlocksSet& dirty);
    void dropBlocks(std::span<MeshBlock* const> blocks);
    /// Of all the staged meshes, vertices and indices.
    uint64_t copyCommandCount() const;
    /// `progress`, if any, counts the copy commands of each submission that has ended.
    void recordHeapCopies(CollectionProgressTracker* progress);
    /// `bindPass` sets up a context for `program`: the first, and each that a full submission opens.
    void dispatchCopies(const std::function<void(ComputeCommandContext&)>& bindPass,
                        std::vector<CopyStagingBuffer> MeshingWorkerSlot::* list, CollectionProgressTracker* progress);
    /// Gives back the staging buffers of copies that a waited submission has run, and empties the list.
    static void releaseStaging(std::vector<CopyStagingBuffer*>& copied);
    void placeChunks(std::span<SurfaceChunk* const> chunks);
    void uploadChunkRecords(std::span<SurfaceChunk* const> chunks);
    std::shared_ptr<const SculptGpuState> makeGpuState(ComputeCommandContext& context, const SculptState& state);
    void pushGpuAllocations();

    RenderDevice& m_device;
    SculptUpdateQueue& m_updateQueue;
    SculptGpuHeaps m_heaps;
    SculptVolumeTables m_volume;
    /// The hash tables of the running update's state, made before it is meshed.
    SculptVolumeTables::StateTables m_stateTables;
    /// The main thread's view, which the update queue keeps current.
    std::shared_ptr<SculptGPUAllocations_MainThread> m_mainThreadHeaps;
    std::unique_ptr<ComputeCommandContext> m_context;
    std::vector<MeshingWorkerSlot> m_workers;
    Future<const ComputeProgram*> m_copyVerticesRequest;
    Future<const ComputeProgram*> m_copyIndicesRequest;
    const ComputeProgram* m_copyVertices = nullptr;
    const ComputeProgram* m_copyIndices = nullptr;
    bool m_copyProgramsResolved = false;
    /// Of `SculptCopyIndices`: how many 16-byte units one index copy command moves.
    uint32_t m_indexGroupWidth = kDefaultIndexGroupWidth;
    uint32_t m_copyCommandsPerSubmission;
    /// Copy commands recorded on the open context.
    uint32_t m_commandsInSubmission = 0;
    struct {
        int source, commands, vertexHeaps, indexHeaps, sdfBlocks, isoAtlasLayout;
    } m_slots;
    SculptUploadStatistics m_upload;
    SculptUploadStatistics m_lastUpload;

    static constexpr uint32_t kDefaultIndexGroupWidth = 64;

public:
    /// About a frame's time of GPU work on a software device: each command moves one mesh block's vertices, or up to
    /// a group width of its indices.
    static constexpr uint32_t kCopyCommandsPerSubmission = 16384;
};

/// Where a manager's layers keep their GPU data; null for a manager whose layers are not drawn.
SculptSurfaceProcessor* surfaceProcessorOf(const SculptLayerManager& manager);

} // namespace morvane
