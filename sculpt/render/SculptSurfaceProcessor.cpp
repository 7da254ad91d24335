/*
 * Carries the result of a sculpt surface update to the GPU. `beginUpdate` sends the changed volume
 * blocks and sets up a slot for each worker, `stageBlocks` lets the meshing workers write their
 * meshes into staging memory, and `endUpdate` records the compute copies into the shared heaps,
 * places and uploads the chunk records and attaches the GPU state. The calls must come in that
 * order, since the slots and the volume tables made by the first are used up by the last.
 * `m_context` is the submission being recorded, and opening the next one submits it. Buffers that
 * changed reach the main thread through the update queue.
 */
#include "sculpt/render/SculptSurfaceProcessor.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/Program.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/mesher/SurfaceMap.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/runtime/SculptUpdateQueue.h"

namespace morvane {

namespace {

constexpr const char* kCopyVerticesTechnique = "SculptCopyVertices";
constexpr const char* kCopyIndicesTechnique = "SculptCopyIndices";
constexpr uint32_t kCopyCommandBytes = sizeof(VertexCopyCommand);
// Both command types must have one size, because the used bytes of vertex and index commands alike
// are divided by it to get their number.
static_assert(sizeof(IndexCopyCommand) == kCopyCommandBytes);
/// The stages of each half of an update, which its progress counts.
constexpr uint64_t kBeginSteps = 5;
// These equal the `advance()` calls in `beginUpdate` and `endUpdate`, 5 and 4. A stage added to
// either must be counted here, or the progress misses its total.
constexpr uint64_t kEndSteps = 4;

/// The state whose blocks give the copied vertices their normals, as `SculptCopyVertices` takes it.
struct CopyVolume {
    uint64_t rootNodeTable = 0;
    uint32_t rootNodeTableCapacity = 0;
    uint32_t reserved = 0;
};
// Pins the layout pushed to the program: 8 bytes of address, 4 of capacity and 4 that fill up.
static_assert(sizeof(CopyVolume) == 16);

/// Installs the heaps' buffers on the main thread, ahead of the states that use them.
class CommandSetGpuAllocations final : public SculptUpdateQueue::Command {
public:
    CommandSetGpuAllocations(std::shared_ptr<SculptGPUAllocations_MainThread> target, SculptGpuHeapBuffers buffers,
                             SculptVolumeBuffers volume)
        : m_target(std::move(target)), m_buffers(std::move(buffers)), m_volume(std::move(volume)) {}

    void execute(SculptLayerManager&) override {
        // The buffers are moved out, so a command is good for one execution. The shared target
        // stays valid even if the processor is gone by then.
        m_target->buffers = std::move(m_buffers);
        m_target->volume = std::move(m_volume);
    }

private:
    std::shared_ptr<SculptGPUAllocations_MainThread> m_target;
    SculptGpuHeapBuffers m_buffers;
    SculptVolumeBuffers m_volume;
};

/// Bytes that go to `heapOffset` of one heap.
struct StagedPiece {
    uint64_t heapOffset = 0;
    // Not owned: the bytes have to live until `uploadPieces` has copied them.
    const std::vector<std::byte>* bytes = nullptr;
};

template <class T>
std::vector<std::byte> bytesOf(std::span<const T> values) {
    std::vector<std::byte> bytes(values.size_bytes());
    // An empty vector may give a null pointer, which `memcpy` must not receive even for zero
    // bytes. The plain copy also requires that T is trivially copyable.
    if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

/// One staging buffer with all of `pieces` for one heap, and one copy into it.
uint64_t uploadPieces(ComputeCommandContext& context, const Buffer& heap, std::span<const StagedPiece> pieces) {
    uint64_t total = 0;
    for (const StagedPiece& piece : pieces)
        total += piece.bytes->size();
    if (total == 0) return 0;

    Buffer staging(context.device(), {.kind = BufferKind::Staging, .size = total, .flags = BufferFlags::HostVisible});
    std::vector<BufferCopyRegion> regions;
    regions.reserve(pieces.size());
    uint64_t offset = 0;
    for (const StagedPiece& piece : pieces) {
        std::memcpy(staging.mapped() + offset, piece.bytes->data(), piece.bytes->size());
        // Pieces lie back to back in the staging buffer and scatter into the heap: 64 bytes for
        // 4096 and 32 for 512 give the regions 0 to 4096 and 64 to 512, and 96 is returned.
        regions.push_back({.sourceOffset = offset, .destinationOffset = piece.heapOffset, .size = piece.bytes->size()});
        offset += piece.bytes->size();
    }
    context.copyBufferRegions(staging, heap, regions);
    return total;
}

} // namespace

// Only requests the two copy programs; their results are taken in the first `beginUpdate`. A bound
// of 0 commands for each submission is raised to 1.
SculptSurfaceProcessor::SculptSurfaceProcessor(RenderDevice& device, SculptUpdateQueue& updateQueue,
                                               const SculptGpuHeapSizes& sizes, const IsoAtlasSlabSize& atlasSlab,
                                               uint32_t copyCommandsPerSubmission)
    : m_device(device),
      m_updateQueue(updateQueue),
      m_heaps(device, sizes),
      m_volume(device, atlasSlab),
      m_mainThreadHeaps(std::make_shared<SculptGPUAllocations_MainThread>()),
      m_copyVerticesRequest(device.programRegistry().loadComputeTechnique(kCopyVerticesTechnique)),
      m_copyIndicesRequest(device.programRegistry().loadComputeTechnique(kCopyIndicesTechnique)),
      m_copyCommandsPerSubmission(std::max(copyCommandsPerSubmission, 1u)) {
    // Written directly, without a queued command, because no update has yet run that could publish
    // a state using these buffers.
    m_mainThreadHeaps->buffers = m_heaps.buffers();
    m_mainThreadHeaps->volume = m_volume.buffers();
    m_slots = {
        .source = device.storageBufferSlot("Buffer_Src"),
        .commands = device.storageBufferSlot("Buffer_SbCmds"),
        .vertexHeaps = device.storageBufferSlot("Buffer_VertexBufferHeapsDesc"),
        .indexHeaps = device.storageBufferSlot("Buffer_IndexBufferHeapsDesc"),
        .sdfBlocks = device.storageBufferSlot("Buffer_SdfBlocks"),
        .isoAtlasLayout = device.uniformBufferSlot("Uniform_IsoAtlasLayout"),
    };
}

SculptSurfaceProcessor::~SculptSurfaceProcessor() = default;

// Null unless the manager's updater is a surface generator whose sink is this class. A cast of a
// null pointer gives null, so a manager without an updater needs no test of its own.
SculptSurfaceProcessor* surfaceProcessorOf(const SculptLayerManager& manager) {
    auto* generator = dynamic_cast<SculptSurfaceGenerator*>(manager.surfaceUpdater());
    return generator ? dynamic_cast<SculptSurfaceProcessor*>(generator->sink()) : nullptr;
}

void SculptSurfaceProcessor::onSculptThreadStart() {
    m_device.beginThreadInFlightList();
}

void SculptSurfaceProcessor::onSculptThreadEnd() {
    // An update that threw left its last stage open; what it recorded is of no use any more.
    m_context.reset();
    m_device.endThreadInFlightList();
}

// Submits what was being recorded without waiting for it. References to the earlier context are
// dead after this call, so callers must take the returned one or read `m_context` again.
ComputeCommandContext& SculptSurfaceProcessor::beginContext(std::string name) {
    if (m_context) {
        m_device.submit(std::move(m_context));
        m_device.reclaimFinished();
    }
    m_context = m_device.beginComputeContext(std::move(name));
    return *m_context;
}

// Unlike `beginContext` this waits for the GPU, so that the caller may free the staging memory
// that the finished submission read. The name is saved first because the submission takes the
// context away.
ComputeCommandContext& SculptSurfaceProcessor::continueInNextSubmission() {
    std::string name = m_context->name();
    m_context->barrier();
    m_device.submit(std::move(m_context))->wait();
    m_device.reclaimFinished();
    m_context = m_device.beginComputeContext(std::move(name));
    return *m_context;
}

bool SculptSurfaceProcessor::resolveCopyPrograms() {
    // The results are taken, and missing programs logged, only once. It must happen before the
    // workers start: `stageBlocks` reads the programs and the index group width without a lock.
    if (!std::exchange(m_copyProgramsResolved, true)) {
        m_copyVertices = m_copyVerticesRequest.get();
        m_copyIndices = m_copyIndicesRequest.get();
        if (!m_copyVertices)
            logSevere("The sculpt program {} is missing: no sculpt surface is drawn", kCopyVerticesTechnique);
        if (!m_copyIndices)
            logSevere("The sculpt program {} is missing: no sculpt surface is drawn", kCopyIndicesTechnique);
        if (m_copyIndices) m_indexGroupWidth = m_copyIndices->localSize()[0];
    }
    return m_copyVertices && m_copyIndices;
}

void SculptSurfaceProcessor::beginUpdate(SculptState& state, const SparseSdfBlocksSet& dirty,
                                         CollectionProgressTracker* progress) {
    const auto advance = [progress] {
        if (progress) progress->advance();
    };
    if (progress) progress->setTotal(kBeginSteps);
    m_upload = {};
    resolveCopyPrograms();
    // One slot for each possible worker, emptied of what an earlier update may have left.
    m_workers.assign(parallelWorkerCount(), {});

    // The tables stay in a member because the vertex copies read normals through them, and
    // `makeGpuState` later hands them to the new state.
    m_stateTables = m_volume.updateNodeTables(beginContext("Update Sculpt Data"), state, dirty);
    advance();
    m_volume.resizeBlockTableToPool(beginContext("Update SDF Blocks"), state);
    advance();
    m_volume.growAtlasesToPools(state);
    advance();
    // Records into the submission that the block table's resize opened, since growing the atlases
    // takes no context.
    _updateSDFBlockUpdatesToRender(state, dirty);
    advance();
    // Opens a submission of its own for distances and colours. It is sent off at the end of this
    // method, so no context is open while the workers mesh.
    beginContext("Update Iso Blocks");
    _updateIsoBlockUpdatesToRender(state, dirty);
    // The GPU takes the distances in while the chunks are meshed.
    m_device.submit(std::move(m_context));
    advance();
}

void SculptSurfaceProcessor::_updateSDFBlockUpdatesToRender(const SculptState& state, const SparseSdfBlocksSet& dirty) {
    m_volume.updateBlockRecords(*m_context, state, dirty);
}

void SculptSurfaceProcessor::_updateIsoBlockUpdatesToRender(const SculptState& state, const SparseSdfBlocksSet& dirty) {
    m_volume.updateIsoBlocks(*m_context, state, dirty);
    m_volume.updateColorBlocks(*m_context, state, dirty);
}

// The common way out of `stageBlocks` when a program, heap space or staging memory is missing.
// Blocks lose their geometry but remain in their chunk.
void SculptSurfaceProcessor::dropBlocks(std::span<MeshBlock* const> blocks) {
    // Their descriptors would point at other blocks' data: they draw nothing instead.
    for (MeshBlock* block : blocks) {
        for (SubMesh& subMesh : block->subMeshes)
            subMesh.range.indexCount = 0;
    }
}

void SculptSurfaceProcessor::stageBlocks(std::span<MeshBlock* const> blocks, uint32_t worker) {
    // `at` throws for a worker number beyond the slots made in `beginUpdate`. The slot has no
    // lock, so two threads must not use one number at the same time.
    MeshingWorkerSlot& slot = m_workers.at(worker);
    if (!m_copyVertices || !m_copyIndices) return dropBlocks(blocks);
    uint32_t vertexCount = 0, indexCount = 0;
    for (const MeshBlock* block : blocks) {
        vertexCount += static_cast<uint32_t>(block->vertices.size());
        indexCount += static_cast<uint32_t>(block->indices.size());
    }
    // The blocks of one call share a single range in each heap: blocks with 100 and 60 vertices
    // ask for one range of 160. The worker's own hint goes along with the request.
    const SculptGpuHeaps::ListAllocation vertices = m_heaps.allocateVertices(vertexCount, slot.vertexHeapHint);
    const SculptGpuHeaps::ListAllocation indices = m_heaps.allocateIndices(indexCount, slot.indexHeapHint);
    // Vertices are useless without their indices and the other way round, so one failed range
    // drops all blocks of the call.
    if (!vertices.allocation || !indices.allocation) {
        logSevere("The {} vertices of a chunk do not fit into a sculpt heap", vertexCount);
        return dropBlocks(blocks);
    }
    // Only staging memory is written here; the copies into the heaps are recorded in `endUpdate`,
    // once all workers are done.
    if (!slot.stageChunk(m_device, blocks, vertices, indices, m_indexGroupWidth)) {
        logSevere("No memory to stage the {} vertices of a chunk", vertexCount);
        dropBlocks(blocks);
    }
}

void SculptSurfaceProcessor::endUpdate(SculptState& state, std::span<SurfaceChunk* const> updatedChunks,
                                       CollectionProgressTracker* progress) {
    const auto advance = [progress] {
        if (progress) progress->advance();
    };
    // The copies take most of the time: each of their commands counts as much as a step.
    if (progress) progress->setTotal(kEndSteps + copyCommandCount());
    recordHeapCopies(progress);
    // The copies may have gone on in later submissions.
    ComputeCommandContext& geometry = *m_context;
    // Comes before the growth, which has to make room for these ranges, and before `makeGpuState`,
    // which turns their offsets into root indices.
    placeChunks(updatedChunks);
    m_heaps.growBuffers(geometry);
    state.gpu = makeGpuState(geometry, state);
    advance();
    geometry.barrier();

    // Opens two further submissions, so `geometry` must not be used after this call; the barrier
    // below goes through `m_context` for that reason.
    uploadChunkRecords(updatedChunks);
    m_context->barrier();
    m_workers.clear();
    advance();

    m_device.submit(std::move(m_context))->wait();
    m_device.reclaimFinished();
    // Commands count as progress once the GPU has finished them. `dispatchCopies` reported the
    // earlier submissions, so only those of the last one are left.
    if (progress) progress->advance(m_commandsInSubmission);
    advance();
    // Follows the wait, so the main thread is not handed a buffer that this update is still
    // filling.
    pushGpuAllocations();
    logVerbose("Surface update: {} mesh blocks copied in {} submissions, the largest of {} copy commands",
               m_upload.meshBlocks, m_upload.copySubmissions, m_upload.largestCopySubmission);
    // Copied only here, so that an update which ends early leaves the figures of the last complete
    // one.
    m_lastUpload = m_upload;
    advance();
}

// Walks the same lists as `dispatchCopies`, so that the announced total matches the commands
// reported there and in `endUpdate`.
uint64_t SculptSurfaceProcessor::copyCommandCount() const {
    uint64_t count = 0;
    for (const MeshingWorkerSlot& worker : m_workers)
        for (const auto* list : {&worker.vertices, &worker.indices})
            for (const CopyStagingBuffer& staging : *list)
                for (const CopyCommandBuffer& commands : staging.commands)
                    count += commands.usedBytes / kCopyCommandBytes;
    return count;
}

void SculptSurfaceProcessor::recordHeapCopies(CollectionProgressTracker* progress) {
    m_commandsInSubmission = 0;
    ComputeCommandContext& context = beginContext("Update Geometry");
    // A copy of the handles, taken once, so that the address tables and each later submission
    // speak of the same heaps.
    const SculptGpuHeapBuffers buffers = m_heaps.buffers();
    // The programs reach the heaps by their addresses.
    const auto addressTable = [&](const std::vector<std::shared_ptr<Buffer>>& heaps) {
        // Entry i is the address of heap i, so a heap's position in the list doubles as its number
        // in the table.
        std::vector<uint64_t> addresses;
        for (const std::shared_ptr<Buffer>& heap : heaps)
            addresses.push_back(heap->deviceAddress());
        return std::make_shared<Buffer>(
            m_device, BufferDesc{.kind = BufferKind::ShaderStorage, .size = addresses.size() * sizeof(uint64_t)},
            addresses.data(), &context);
    };
    const std::shared_ptr<Buffer> vertexHeaps = addressTable(buffers.vertexHeaps);
    const std::shared_ptr<Buffer> indexHeaps = addressTable(buffers.indexHeaps);
    context.barrier();
    // The context stays open on this path too, because `endUpdate` goes on recording into it.
    // Nothing was staged in that case, so no copy is lost.
    if (!m_copyVertices || !m_copyIndices) return;

    const SculptVolumeBuffers& volume = m_volume.buffers();
    const CopyVolume tables{
        .rootNodeTable = m_stateTables.rootNodeTable ? m_stateTables.rootNodeTable->deviceAddress() : 0,
        .rootNodeTableCapacity = m_stateTables.rootNodeTableCapacity};
    // Runs again for each submission, since a new context starts without the bindings of the one
    // before. Heaps and node tables are reached by address, so each context must be told to hold
    // them.
    const auto bindPass = [&](ComputeCommandContext& pass, const ComputeProgram* program) {
        for (const auto* heaps : {&buffers.vertexHeaps, &buffers.indexHeaps}) {
            for (const std::shared_ptr<Buffer>& heap : *heaps)
                pass.keepAlive(*heap);
        }
        if (m_stateTables.rootNodeTable) pass.keepAlive(*m_stateTables.rootNodeTable);
        if (m_stateTables.nodeTables) {
            for (const auto& [key, table] : *m_stateTables.nodeTables)
                pass.keepAlive(*table);
        }
        pass.bindBuffer(m_slots.sdfBlocks, volume.sdfBlocks.get());
        pass.setUniforms(m_slots.isoAtlasLayout, volume.layout);
        bindIsoAtlas(pass, volume, isoAtlasSlotRange(m_device).first, m_volume.atlasSlots());
        pass.bindBuffer(m_slots.vertexHeaps, vertexHeaps.get());
        pass.bindBuffer(m_slots.indexHeaps, indexHeaps.get());
        pass.setPushConstants(tables);
        pass.setProgram(program);
    };
    // Counts the submission that is already open; `dispatchCopies` adds one for each cut.
    m_upload.copySubmissions = 1;
    // The index pass goes on in the submission where the vertex pass stopped, and both count
    // against the same bound.
    dispatchCopies([&](ComputeCommandContext& pass) { bindPass(pass, m_copyVertices); }, &MeshingWorkerSlot::vertices,
                   progress);
    dispatchCopies([&](ComputeCommandContext& pass) { bindPass(pass, m_copyIndices); }, &MeshingWorkerSlot::indices,
                   progress);
    // `dispatchCopies` notes a submission's size only when it cuts, so the last one is compared
    // here.
    m_upload.largestCopySubmission = std::max(m_upload.largestCopySubmission, m_commandsInSubmission);
    m_context->bindBuffer(m_slots.source, nullptr);
    m_context->bindBuffer(m_slots.commands, nullptr);
    m_context->barrier();

    for (const MeshingWorkerSlot& worker : m_workers) {
        m_upload.vertexBytes += worker.stagedBytes(&MeshingWorkerSlot::vertices);
        m_upload.indexBytes += worker.stagedBytes(&MeshingWorkerSlot::indices);
        m_upload.meshBlocks += worker.meshBlocks;
    }
}

// `bindPass` has to set up the whole pass, program included, because it is all that a fresh
// submission receives. `list` selects the vertex or the index staging of each worker.
void SculptSurfaceProcessor::dispatchCopies(const std::function<void(ComputeCommandContext&)>& bindPass,
                                            std::vector<CopyStagingBuffer> MeshingWorkerSlot::* list,
                                            CollectionProgressTracker* progress) {
    ComputeCommandContext* context = m_context.get();
    bindPass(*context);
    // Those whose every copy is recorded: once a submission has been waited for, the GPU is done with them.
    std::vector<CopyStagingBuffer*> recorded;
    for (MeshingWorkerSlot& worker : m_workers) {
        for (CopyStagingBuffer& staging : worker.*list) {
            for (const CopyCommandBuffer& commands : staging.commands) {
                // With a bound of 1000, command buffers of 600, 600 and 300 go out as 600 and then
                // 900, since 600 + 600 would exceed it. One of 1500 goes alone: the test is
                // skipped while the submission is empty.
                const auto count = static_cast<uint32_t>(commands.usedBytes / kCopyCommandBytes);
                // A dispatch is never cut: a submission over the bound holds one command buffer alone.
                if (m_commandsInSubmission > 0 && m_commandsInSubmission + count > m_copyCommandsPerSubmission) {
                    m_upload.largestCopySubmission = std::max(m_upload.largestCopySubmission, m_commandsInSubmission);
                    context = &continueInNextSubmission();
                    releaseStaging(recorded);
                    if (progress) progress->advance(m_commandsInSubmission);
                    bindPass(*context);
                    m_commandsInSubmission = 0;
                    ++m_upload.copySubmissions;
                }
                context->bindBuffer(m_slots.source, staging.buffer.get());
                context->bindBuffer(m_slots.commands, commands.buffer.get());
                context->dispatch(count);
                m_commandsInSubmission += count;
            }
            // Added only after its last command buffer: a cut between two of them must not release
            // a source that the next dispatch still reads.
            recorded.push_back(&staging);
        }
    }
}

// The caller must have waited for the copies that read these buffers. The pointers lead into the
// workers' lists, which must not grow in the meantime. The sizes stay, since only the buffers are
// dropped.
void SculptSurfaceProcessor::releaseStaging(std::vector<CopyStagingBuffer*>& copied) {
    // The staged meshes of a large update are as large as the heaps that they go to: without this both stay resident
    // until its end.
    for (CopyStagingBuffer* staging : copied) {
        staging->buffer.reset();
        for (CopyCommandBuffer& commands : staging->commands)
            commands.buffer.reset();
    }
    copied.clear();
}

// Until now a node's descriptor indices count from the chunk's own first descriptor; here they
// become positions in the heap. With a range that starts at descriptor 40, index 3 becomes 43, and
// the marker for none stays as it is. It must run once for each new chunk, or the base is added
// twice, and before the nodes are uploaded.
void SculptSurfaceProcessor::placeChunks(std::span<SurfaceChunk* const> chunks) {
    for (SurfaceChunk* chunk : chunks) {
        chunk->flatOctreeAllocation =
            m_heaps.allocateFlatOctreeNodes(static_cast<uint32_t>(chunk->flatOctreeNodes.size()));
        chunk->meshDescAllocation = m_heaps.allocateMeshDescs(static_cast<uint32_t>(chunk->meshDescs.size()));
        if (!chunk->meshDescAllocation) continue;
        const auto base = static_cast<int32_t>(chunk->meshDescAllocation->offset / sizeof(MeshDesc));
        for (FlatOctreeNode& node : chunk->flatOctreeNodes) {
            for (int32_t& index : node.meshDescIndex) {
                if (index != FlatOctreeNode::kNoMeshDesc) index += base;
            }
        }
    }
}

void SculptSurfaceProcessor::uploadChunkRecords(std::span<SurfaceChunk* const> chunks) {
    std::vector<std::vector<std::byte>> descs, nodes;
    std::vector<StagedPiece> descPieces, nodePieces;
    // The pieces point at elements of these vectors. Reserving one element for each chunk, the
    // most that can be added, keeps the vectors from moving them.
    descs.reserve(chunks.size());
    nodes.reserve(chunks.size());
    for (const SurfaceChunk* chunk : chunks) {
        if (chunk->meshDescAllocation) {
            descs.push_back(bytesOf(std::span<const MeshDesc>(chunk->meshDescs)));
            descPieces.push_back({chunk->meshDescAllocation->offset, &descs.back()});
        }
        if (chunk->flatOctreeAllocation) {
            nodes.push_back(bytesOf(std::span<const FlatOctreeNode>(chunk->flatOctreeNodes)));
            nodePieces.push_back({chunk->flatOctreeAllocation->offset, &nodes.back()});
        }
    }
    // Each upload opens its own submission, which sends off the one before. The heap buffers are
    // fetched only now, after `endUpdate` has grown them.
    m_upload.meshDescBytes =
        uploadPieces(beginContext("Update Vertices"), *m_heaps.meshDescHeap().buffer(), descPieces);
    m_upload.flatOctreeBytes =
        uploadPieces(beginContext("Update FlatOctrees"), *m_heaps.flatOctreeHeap().buffer(), nodePieces);
}

std::shared_ptr<const SculptGpuState> SculptSurfaceProcessor::makeGpuState(ComputeCommandContext& context,
                                                                           const SculptState& state) {
    // Shared by all processors, hence atomic. The increment comes first, so serials start at 1.
    static std::atomic<uint64_t> serials = 0;
    auto gpu = std::make_shared<SculptGpuState>();
    gpu->serial = ++serials;
    gpu->heaps = m_mainThreadHeaps;
    // Moved, not copied: the copy passes have already read these tables, and the next
    // `beginUpdate` makes new ones.
    gpu->nodeTables = std::move(m_stateTables.nodeTables);
    gpu->rootNodeTable = std::move(m_stateTables.rootNodeTable);
    gpu->rootNodeTableCapacity = m_stateTables.rootNodeTableCapacity;
    if (state.surface) {
        // Covers the whole surface, not only the updated chunks, because the state needs the roots
        // of the unchanged ones too. Byte offsets become node numbers: the range that starts 5
        // nodes into the heap gives 5.
        state.surface->forEachChunk([&](const SurfaceChunk& chunk) {
            if (chunk.flatOctreeAllocation)
                gpu->rootIndices.push_back(
                    static_cast<uint32_t>(chunk.flatOctreeAllocation->offset / sizeof(FlatOctreeNode)));
            if (chunk.meshDescAllocation)
                gpu->meshDescSlotCount += static_cast<uint32_t>(chunk.meshDescAllocation->size / sizeof(MeshDesc));
        });
    }
    // A surface without nodes gets no index buffer, and the pointer stays null.
    if (!gpu->rootIndices.empty()) {
        const uint64_t bytes = gpu->rootIndices.size() * sizeof(uint32_t);
        gpu->rootIndexBuffer = std::make_shared<Buffer>(
            m_device, BufferDesc{.kind = BufferKind::ShaderStorage, .size = bytes}, gpu->rootIndices.data(), &context);
        m_upload.rootIndexBytes = bytes;
    }
    return gpu;
}

void SculptSurfaceProcessor::pushGpuAllocations() {
    // Taken ahead of the test because `||` skips its right side: within the condition, a change of
    // the volume would leave the heaps' flag untaken.
    const bool heapsChanged = m_heaps.takeChanged();
    if (m_volume.takeChanged() || heapsChanged)
        m_updateQueue.push(
            std::make_unique<CommandSetGpuAllocations>(m_mainThreadHeaps, m_heaps.buffers(), m_volume.buffers()));
}

} // namespace morvane
