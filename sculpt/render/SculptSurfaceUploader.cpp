/*
 * Moves the meshes and octree records of one sculpt update into GPU heaps and builds the GPU state
 * that refers to them. `beginUpdate` updates the volume data and opens a staging area for each
 * worker; `stageBlocks` reserves heap space and keeps the bytes on the CPU; `endUpdate` places the
 * chunk records, grows the buffers, records the copies and waits for the GPU. They must run in
 * that order, since staging reads the blocks that `beginUpdate` remembers and `endUpdate` forgets.
 * The main thread learns of changed buffers through a command on the update queue.
 */
#include "sculpt/render/SculptSurfaceUploader.h"

#include <cmath>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/math/OctahedralNormal.h"
#include "sculpt/mesher/SurfaceMap.h"
#include "sculpt/render/SculptHeapVertex.h"
#include "sculpt/volume/runtime/SculptUpdateQueue.h"

namespace morvane {

/// Bytes on their way to one place of a heap.
struct SculptSurfaceUploader::StagedBytes {
    uint32_t heapIndex = 0;
    uint64_t heapOffset = 0;
    std::vector<std::byte> bytes;
};

/// What one meshing worker has staged in the running update.
struct SculptSurfaceUploader::WorkerStaging {
    uint32_t vertexHeapHint = 0;
    uint32_t indexHeapHint = 0;
    std::vector<StagedBytes> vertices;
    std::vector<StagedBytes> indices;
    uint32_t meshBlocks = 0;
};

namespace {

/// Installs the heaps' buffers on the main thread, ahead of the states that use them.
class SetHeapBuffersCommand final : public SculptUpdateQueue::Command {
public:
    SetHeapBuffersCommand(std::shared_ptr<SculptGpuHeapsMainThread> target, SculptGpuHeapBuffers buffers,
                          SculptVolumeBuffers volume)
        : m_target(std::move(target)), m_buffers(std::move(buffers)), m_volume(std::move(volume)) {}

    // Replaces the contents of the target, not the target itself, so each `SculptGpuState` that
    // shares it sees the new buffers. The members are moved out, so a command can run only once.
    void execute(SculptLayerManager&) override {
        m_target->buffers = std::move(m_buffers);
        m_target->volume = std::move(m_volume);
    }

private:
    std::shared_ptr<SculptGpuHeapsMainThread> m_target;
    SculptGpuHeapBuffers m_buffers;
    SculptVolumeBuffers m_volume;
};

/// Bytes that go to `heapOffset` of one heap.
struct StagedPiece {
    uint64_t heapOffset = 0;
    // Borrowed: the vector must stay where it is until `uploadPieces` has copied it.
    const std::vector<std::byte>* bytes = nullptr;
};

template <class T>
std::vector<std::byte> bytesOf(std::span<const T> values) {
    std::vector<std::byte> bytes(values.size_bytes());
    // `memcpy` must not be given a null pointer, even for zero bytes, and the data of an empty
    // vector may be null.
    if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

/// One staging buffer with all of `pieces` for one heap, and one copy into it.
uint64_t uploadPieces(ComputeCommandContext& context, const Buffer& heap, std::span<const StagedPiece> pieces) {
    // The pieces lie back to back in the staging buffer and scatter over the heap. With 100 bytes
    // for heap offset 4096 and 60 for 512, the total is 160 and the regions read from offsets 0
    // and 100.
    uint64_t total = 0;
    for (const StagedPiece& piece : pieces)
        total += piece.bytes->size();
    // With nothing to copy, no buffer is made and no command recorded.
    if (total == 0) return 0;

    Buffer staging(context.device(), {.kind = BufferKind::Staging, .size = total, .flags = BufferFlags::HostVisible});
    std::vector<BufferCopyRegion> regions;
    regions.reserve(pieces.size());
    uint64_t offset = 0;
    for (const StagedPiece& piece : pieces) {
        std::memcpy(staging.mapped() + offset, piece.bytes->data(), piece.bytes->size());
        regions.push_back({.sourceOffset = offset, .destinationOffset = piece.heapOffset, .size = piece.bytes->size()});
        offset += piece.bytes->size();
    }
    context.copyBufferRegions(staging, heap, regions);
    return total;
}

} // namespace

SculptSurfaceUploader::SculptSurfaceUploader(RenderDevice& device, SculptUpdateQueue& updateQueue,
                                             const SculptGpuHeapSizes& sizes, const IsoAtlasSlabSize& atlasSlab)
    : m_device(device),
      m_updateQueue(updateQueue),
      m_heaps(device, sizes),
      m_volume(device, atlasSlab),
      m_mainThreadHeaps(std::make_shared<SculptGpuHeapsMainThread>()) {
    // Written directly, since no state or command shares the target yet. Later changes go through
    // `publishHeaps`.
    m_mainThreadHeaps->buffers = m_heaps.buffers();
    m_mainThreadHeaps->volume = m_volume.buffers();
}

SculptSurfaceUploader::~SculptSurfaceUploader() = default;

// Opens a list for the calling thread, so `onSculptThreadEnd` has to be called on the same thread
// to close it.
void SculptSurfaceUploader::onSculptThreadStart() {
    m_device.beginThreadInFlightList();
}

void SculptSurfaceUploader::onSculptThreadEnd() {
    m_device.endThreadInFlightList();
}

void SculptSurfaceUploader::beginUpdate(SculptState& state, const SparseSdfBlocksSet& dirty,
                                        CollectionProgressTracker* progress) {
    // Queued ahead of the meshes, which the same queue runs later.
    std::unique_ptr<ComputeCommandContext> context = m_device.beginComputeContext("Update Sculpt Data");
    // The tables wait here until `makeGpuState` moves them into the new state.
    m_stateTables = m_volume.update(*context, state, dirty);
    m_device.submit(std::move(context));
    // Borrowed from the caller's state, whose blocks must stay in place until `endUpdate` drops
    // the pointer.
    m_blocks = &state.blocks;
    m_upload = {};
    // One empty entry for each possible worker, made before staging starts: resizing the vector
    // later would move entries that workers are filling.
    m_workers.assign(parallelWorkerCount(), {});
    if (progress) progress->setTotal(0);
}

void SculptSurfaceUploader::stageBlocks(std::span<MeshBlock* const> blocks, uint32_t worker) {
    // A worker touches only its own entry, so the staged lists need no lock as long as two calls
    // with the same index do not overlap. `at` throws for an index beyond the worker count.
    WorkerStaging& staging = m_workers.at(worker);
    for (MeshBlock* block : blocks) {
        const auto vertexCount = static_cast<uint32_t>(block->vertices.size());
        const auto indexCount = static_cast<uint32_t>(block->indices.size());
        SculptGpuHeaps::ListAllocation vertices = m_heaps.allocateVertices(vertexCount, staging.vertexHeapHint);
        SculptGpuHeaps::ListAllocation indices = m_heaps.allocateIndices(indexCount, staging.indexHeapHint);
        if (!vertices.allocation || !indices.allocation) {
            // Its descriptors would point at other blocks' data: it draws nothing instead.
            logSevere("A mesh block of {} vertices does not fit into a sculpt heap", vertexCount);
            for (SubMesh& subMesh : block->subMeshes)
                subMesh.range.indexCount = 0;
            continue;
        }

        const std::vector<HeapVertex> heapVertices = toHeapVertices(*block, *m_blocks);
        // The offsets are read here, before the allocations move into the block below.
        staging.vertices.push_back(
            {vertices.heapIndex, vertices.allocation->offset, bytesOf(std::span<const HeapVertex>(heapVertices))});
        // Indices are 16 bits wide, so they can reach only the first 65536 vertices from where the
        // block's own begin.
        staging.indices.push_back(
            {indices.heapIndex, indices.allocation->offset, bytesOf(std::span<const uint16_t>(block->indices))});
        ++staging.meshBlocks;

        // From here the block holds its heap space itself; the staged bytes keep only the heap's
        // index and the offset.
        block->vertexHeapIndex = vertices.heapIndex;
        block->vertexAllocation = std::move(vertices.allocation);
        // The block's vertices start at the beginning of its own allocation, as its indices do
        // below.
        block->firstVertex = 0;
        block->indexHeapIndex = indices.heapIndex;
        block->indexAllocation = std::move(indices.allocation);
        block->firstIndex = 0;
    }
}

void SculptSurfaceUploader::endUpdate(SculptState& state, std::span<SurfaceChunk* const> updatedChunks,
                                      CollectionProgressTracker* progress) {
    // The whole upload counts as one step, which is completed at the end.
    if (progress) progress->setTotal(1);
    std::unique_ptr<ComputeCommandContext> context = m_device.beginComputeContext("Update Geometry");
    // All space of the update is reserved before `growBuffers` runs, and the copies are recorded
    // after it, so that they go to the buffers that growing leaves.
    placeChunks(updatedChunks);
    m_heaps.growBuffers(*context);
    uploadMeshes(*context);
    uploadChunkRecords(*context, updatedChunks);
    // Needs the allocations from `placeChunks`, whose offsets become the root indices.
    state.gpu = makeGpuState(*context, state);
    context->barrier();

    // Blocks the calling thread until the GPU has run the copies, so the heaps are filled before
    // `publishHeaps` hands over any changed buffers.
    m_device.submit(std::move(context))->wait();
    m_device.reclaimFinished();
    publishHeaps();

    m_blocks = nullptr;
    // Frees the staged bytes, to which the pieces in `uploadMeshes` pointed.
    m_workers.clear();
    m_lastUpload = m_upload;
    if (progress) progress->advance();
}

void SculptSurfaceUploader::placeChunks(std::span<SurfaceChunk* const> chunks) {
    for (SurfaceChunk* chunk : chunks) {
        chunk->flatOctreeAllocation =
            m_heaps.allocateFlatOctreeNodes(static_cast<uint32_t>(chunk->flatOctreeNodes.size()));
        chunk->meshDescAllocation = m_heaps.allocateMeshDescs(static_cast<uint32_t>(chunk->meshDescs.size()));
        if (!chunk->meshDescAllocation) continue;
        // Turns indices that count from the chunk's first descriptor into indices into the whole
        // heap. If the allocation starts at descriptor 100, index 3 becomes 103, while
        // `kNoMeshDesc` stays as it is. The nodes change in place, so placing the same nodes twice
        // would shift them twice.
        const auto base = static_cast<int32_t>(chunk->meshDescAllocation->offset / sizeof(MeshDesc));
        for (FlatOctreeNode& node : chunk->flatOctreeNodes) {
            for (int32_t& index : node.meshDescIndex) {
                if (index != FlatOctreeNode::kNoMeshDesc) index += base;
            }
        }
    }
}

void SculptSurfaceUploader::uploadMeshes(ComputeCommandContext& context) {
    // Fetched after `growBuffers`, so that the copies go to the current buffers.
    const SculptGpuHeapBuffers buffers = m_heaps.buffers();
    const auto upload = [&](std::vector<StagedBytes> WorkerStaging::* list, const auto& heapBuffers) {
        // Sorts what all workers staged by heap, so that each heap gets at most one staging buffer
        // and one copy command, however many workers wrote to it.
        std::vector<std::vector<StagedPiece>> byHeap(heapBuffers.size());
        for (WorkerStaging& worker : m_workers) {
            for (const StagedBytes& staged : worker.*list)
                byHeap.at(staged.heapIndex).push_back({staged.heapOffset, &staged.bytes});
        }
        uint64_t bytes = 0;
        for (size_t heap = 0; heap < heapBuffers.size(); ++heap)
            bytes += uploadPieces(context, *heapBuffers[heap], byHeap[heap]);
        return bytes;
    };
    m_upload.vertexBytes = upload(&WorkerStaging::vertices, buffers.vertexHeaps);
    m_upload.indexBytes = upload(&WorkerStaging::indices, buffers.indexHeaps);
    // Blocks that did not fit were never counted. The sum starts from 0 because `beginUpdate`
    // resets `m_upload`.
    for (const WorkerStaging& worker : m_workers)
        m_upload.meshBlocks += worker.meshBlocks;
}

void SculptSurfaceUploader::uploadChunkRecords(ComputeCommandContext& context, std::span<SurfaceChunk* const> chunks) {
    std::vector<std::vector<std::byte>> descs, nodes;
    std::vector<StagedPiece> descPieces, nodePieces;
    // The pieces point at elements of these vectors. Each chunk adds at most one element to each,
    // so the reserved space suffices and no push moves the elements.
    descs.reserve(chunks.size());
    nodes.reserve(chunks.size());
    for (const SurfaceChunk* chunk : chunks) {
        if (chunk->meshDescAllocation) {
            descs.push_back(bytesOf(std::span<const MeshDesc>(chunk->meshDescs)));
            descPieces.push_back({chunk->meshDescAllocation->offset, &descs.back()});
        }
        // By now `placeChunks` has shifted the descriptor indices in these nodes; copied earlier,
        // they would still count from the chunk's own start.
        if (chunk->flatOctreeAllocation) {
            nodes.push_back(bytesOf(std::span<const FlatOctreeNode>(chunk->flatOctreeNodes)));
            nodePieces.push_back({chunk->flatOctreeAllocation->offset, &nodes.back()});
        }
    }
    m_upload.meshDescBytes = uploadPieces(context, *m_heaps.meshDescHeap().buffer(), descPieces);
    m_upload.flatOctreeBytes = uploadPieces(context, *m_heaps.flatOctreeHeap().buffer(), nodePieces);
}

std::shared_ptr<const SculptGpuState> SculptSurfaceUploader::makeGpuState(ComputeCommandContext& context,
                                                                          const SculptState& state) {
    auto gpu = std::make_shared<SculptGpuState>();
    gpu->heaps = m_mainThreadHeaps;
    // Moved, not copied: the tables serve one state for each `beginUpdate`.
    gpu->nodeTables = std::move(m_stateTables.nodeTables);
    gpu->rootNodeTable = std::move(m_stateTables.rootNodeTable);
    gpu->rootNodeTableCapacity = m_stateTables.rootNodeTableCapacity;
    if (state.surface) {
        // Visits every chunk of the surface, not just the updated ones, since the new state must
        // list the roots of unchanged chunks too.
        state.surface->forEachChunk([&](const SurfaceChunk& chunk) {
            if (chunk.flatOctreeAllocation)
                gpu->rootIndices.push_back(
                    static_cast<uint32_t>(chunk.flatOctreeAllocation->offset / sizeof(FlatOctreeNode)));
            // Counts the slots that the allocation covers, taken from its size and not from the
            // number of descriptors in the chunk.
            if (chunk.meshDescAllocation)
                gpu->meshDescSlotCount += static_cast<uint32_t>(chunk.meshDescAllocation->size / sizeof(MeshDesc));
        });
    }
    // A state without roots keeps a null `rootIndexBuffer`, and its `rootIndexBytes` stays 0.
    if (!gpu->rootIndices.empty()) {
        const uint64_t bytes = gpu->rootIndices.size() * sizeof(uint32_t);
        gpu->rootIndexBuffer = std::make_shared<Buffer>(
            m_device, BufferDesc{.kind = BufferKind::ShaderStorage, .size = bytes}, gpu->rootIndices.data(), &context);
        m_upload.rootIndexBytes = bytes;
    }
    return gpu;
}

void SculptSurfaceUploader::publishHeaps() {
    // Asked on its own line because `||` skips its right side when the left is true: written
    // inside the condition, this call could be left out and its change reported again after the
    // next update.
    const bool heapsChanged = m_heaps.takeChanged();
    if (m_volume.takeChanged() || heapsChanged)
        m_updateQueue.push(
            std::make_unique<SetHeapBuffersCommand>(m_mainThreadHeaps, m_heaps.buffers(), m_volume.buffers()));
}

} // namespace morvane
