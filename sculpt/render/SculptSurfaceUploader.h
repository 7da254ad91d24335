#pragma once

#include <memory>
#include <vector>

#include "sculpt/mesher/SurfaceUploadSink.h"
#include "sculpt/render/SculptGpuHeaps.h"
#include "sculpt/render/SculptVolumeTables.h"

namespace morvane {

class BlockMap;
class ComputeCommandContext;
class SculptUpdateQueue;

/// What one surface update sent to the GPU, in bytes.
struct SculptUploadStatistics {
    uint32_t meshBlocks = 0;
    uint64_t vertexBytes = 0;
    uint64_t indexBytes = 0;
    uint64_t meshDescBytes = 0;
    uint64_t flatOctreeBytes = 0;
    uint64_t rootIndexBytes = 0;

    uint64_t totalBytes() const { return vertexBytes + indexBytes + meshDescBytes + flatOctreeBytes + rootIndexBytes; }
};

/// Puts the meshes of changed blocks into a manager's GPU heaps, with the records through which the renderer finds
/// them, and hands the heaps to the main thread. New data always goes to fresh ranges, so nothing that an older state
/// draws is overwritten; a range returns to its heap with the last state that uses it. Sculpt thread, but for
/// `stageBlocks`.
class SculptSurfaceUploader final : public SurfaceUploadSink {
public:
    SculptSurfaceUploader(RenderDevice& device, SculptUpdateQueue& updateQueue, const SculptGpuHeapSizes& sizes,
                          const IsoAtlasSlabSize& atlasSlab = {});
    ~SculptSurfaceUploader() override;

    void beginUpdate(SculptState& state, const SparseSdfBlocksSet& dirty, CollectionProgressTracker* progress) override;
    void stageBlocks(std::span<MeshBlock* const> blocks, uint32_t worker) override;
    void endUpdate(SculptState& state, std::span<SurfaceChunk* const> updatedChunks,
                   CollectionProgressTracker* progress) override;
    void onSculptThreadStart() override;
    void onSculptThreadEnd() override;

    SculptGpuHeaps& heaps() { return m_heaps; }
    SculptVolumeTables& volumeTables() { return m_volume; }
    /// Of the last update that has ended.
    const SculptUploadStatistics& lastUpload() const { return m_lastUpload; }

private:
    struct StagedBytes;
    struct WorkerStaging;

    void uploadMeshes(ComputeCommandContext& context);
    void placeChunks(std::span<SurfaceChunk* const> chunks);
    void uploadChunkRecords(ComputeCommandContext& context, std::span<SurfaceChunk* const> chunks);
    std::shared_ptr<const SculptGpuState> makeGpuState(ComputeCommandContext& context, const SculptState& state);
    void publishHeaps();

    RenderDevice& m_device;
    SculptUpdateQueue& m_updateQueue;
    SculptGpuHeaps m_heaps;
    SculptVolumeTables m_volume;
    /// The hash tables of the running update's state, made before it is meshed.
    SculptVolumeTables::StateTables m_stateTables;
    /// The main thread's view, which the update queue keeps current.
    std::shared_ptr<SculptGpuHeapsMainThread> m_mainThreadHeaps;
    /// The volume of the running update, from which vertices take their normals.
    const BlockMap* m_blocks = nullptr;
    std::vector<WorkerStaging> m_workers;
    SculptUploadStatistics m_upload;
    SculptUploadStatistics m_lastUpload;
};

} // namespace morvane
