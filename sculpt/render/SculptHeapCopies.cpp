/*
 * Packs the meshes of a chunk into host-visible staging memory and writes the commands by which
 * compute programs scatter them into the vertex and index heaps. `stageChunk` first finds staging
 * room, then works out the commands, then finds room for those, and only after that copies data
 * and updates the blocks, so running out of memory leaves the blocks as they were. Commands are
 * stored with the staging buffer that they read, because their sources are positions in that
 * buffer. Positions are in elements or 16-byte units rather than bytes.
 */
#include "sculpt/render/SculptHeapCopies.h"

#include <algorithm>
#include <cstring>

#include "engine/gpu/Buffer.h"

namespace morvane {
namespace {

constexpr uint32_t kStagedVertexBytes = sizeof(MeshVertex);
constexpr uint32_t kIndexUnitBytes = 16;
// Blocks' indices are padded to this unit, so a block fills whole units and the next one starts on
// a unit boundary. The divisions in `appendIndexCopyCommands` lose nothing because of it.
static_assert(kIndexPadding * sizeof(uint16_t) == kIndexUnitBytes);

std::shared_ptr<Buffer> hostBuffer(RenderDevice& device, uint64_t size) {
    auto buffer = std::make_shared<Buffer>(
        device, BufferDesc{.kind = BufferKind::Staging, .size = size, .flags = BufferFlags::HostVisible});
    // A buffer that could not be mapped is of no use for staging, so it counts as no memory and is
    // dropped here.
    return buffer->mapped() ? buffer : nullptr;
}

/// The last buffer of `list`, or a new one when that has no room for `bytes`. Null without memory.
CopyStagingBuffer* stagingWithRoom(RenderDevice& device, std::vector<CopyStagingBuffer>& list, uint64_t bytes) {
    // Only the last buffer is considered, and a chunk's data is never split. If 3 of 4 MiB are
    // used and 2 MiB are asked for, a new buffer is started and the last 1 MiB stays empty.
    if (list.empty() || list.back().buffer->size() < list.back().usedBytes + bytes) {
        std::shared_ptr<Buffer> buffer = hostBuffer(device, std::max<uint64_t>(bytes, kMinStagingBytes));
        if (!buffer) return nullptr;
        list.push_back({.buffer = std::move(buffer)});
    }
    // Points into the vector, so it holds only until the next buffer is added to the same list.
    return &list.back();
}

/// The command buffer of `staging` that takes the next `bytes`. Null without memory.
CopyCommandBuffer* commandsWithRoom(RenderDevice& device, CopyStagingBuffer& staging, uint64_t bytes) {
    std::vector<CopyCommandBuffer>& list = staging.commands;
    if (list.empty() || list.back().buffer->size() < list.back().usedBytes + bytes) {
        std::shared_ptr<Buffer> buffer = hostBuffer(device, std::max<uint64_t>(bytes, kMinCommandBytes));
        if (!buffer) return nullptr;
        list.push_back({.buffer = std::move(buffer)});
    }
    return &list.back();
}

// Doesn't check for room: the target must come from `commandsWithRoom` with at least this many
// bytes, and nothing else may be appended in between.
template <class T>
void append(CopyCommandBuffer& target, std::span<const T> commands) {
    std::memcpy(target.buffer->mapped() + target.usedBytes, commands.data(), commands.size_bytes());
    target.usedBytes += static_cast<uint32_t>(commands.size_bytes());
}

} // namespace

void appendIndexCopyCommands(std::vector<IndexCopyCommand>& commands, uint32_t bytes, uint32_t sourceByte,
                             uint64_t destinationByte, uint32_t heap, uint32_t groupWidth) {
    // `groupWidth` must not be 0, or the loop would never advance. With a width of 64 a piece is
    // 1024 bytes, so 2560 bytes become three commands of 64, 64 and 32 units, whose sources lie 0,
    // 64 and 128 units after the first. No bytes give no commands.
    const uint32_t pieceBytes = kIndexUnitBytes * groupWidth;
    for (uint32_t done = 0; done < bytes; done += pieceBytes) {
        commands.push_back({.units = std::min(pieceBytes, bytes - done) / kIndexUnitBytes,
                            .source = (sourceByte + done) / kIndexUnitBytes,
                            .destination = static_cast<uint32_t>((destinationByte + done) / kIndexUnitBytes),
                            .heap = heap});
    }
}

bool MeshingWorkerSlot::stageChunk(RenderDevice& device, std::span<MeshBlock* const> blocks,
                                   const SculptGpuHeaps::ListAllocation& vertexAllocation,
                                   const SculptGpuHeaps::ListAllocation& indexAllocation, uint32_t indexGroupWidth) {
    uint64_t vertexBytes = 0, indexBytes = 0;
    for (const MeshBlock* block : blocks) {
        vertexBytes += block->vertices.size() * kStagedVertexBytes;
        indexBytes += block->indices.size() * sizeof(uint16_t);
    }
    CopyStagingBuffer* vertexStaging = stagingWithRoom(device, vertices, vertexBytes);
    // The vertex and index lists are separate vectors, so adding a buffer here leaves
    // `vertexStaging` valid.
    CopyStagingBuffer* indexStaging = vertexStaging ? stagingWithRoom(device, indices, indexBytes) : nullptr;
    if (!indexStaging) return false;

    // Where each block goes, counted from the start of the chunk's allocations.
    std::vector<VertexCopyCommand> vertexCommands;
    std::vector<IndexCopyCommand> indexCommands;
    vertexCommands.reserve(blocks.size());
    // Both allocations must be non-empty, as their offsets are read without a check. The offset
    // becomes a count of heap vertices: byte 7680 is vertex 640.
    const uint32_t firstHeapVertex = static_cast<uint32_t>(vertexAllocation.allocation->offset / kHeapVertexBytes);
    uint32_t firstVertex = 0, firstIndex = 0;
    // Running copies of the fill levels. The real ones move only in the second pass, so a failure
    // before it leaves the staging buffers' used bytes unchanged.
    uint32_t vertexSource = vertexStaging->usedBytes, indexSource = indexStaging->usedBytes;
    for (const MeshBlock* block : blocks) {
        const auto vertexCount = static_cast<uint32_t>(block->vertices.size());
        const auto blockIndexBytes = static_cast<uint32_t>(block->indices.size() * sizeof(uint16_t));
        // The level is stored as a single bit above the 16 bits of the count: level 2 with 300
        // vertices gives 0x40000 | 0x12C = 0x4012C. The mask keeps a count from spilling into the
        // level bits.
        vertexCommands.push_back({.key = block->key,
                                  .countAndLevel = VertexCopyCommand::kFirstLevelBit << block->level |
                                                   (vertexCount & VertexCopyCommand::kCountMask),
                                  .source = vertexSource / kStagedVertexBytes,
                                  .destination = firstHeapVertex + firstVertex,
                                  .heap = vertexAllocation.heapIndex});
        appendIndexCopyCommands(indexCommands, blockIndexBytes, indexSource,
                                indexAllocation.allocation->offset + firstIndex * sizeof(uint16_t),
                                indexAllocation.heapIndex, indexGroupWidth);
        firstVertex += vertexCount;
        firstIndex += static_cast<uint32_t>(block->indices.size());
        vertexSource += vertexCount * kStagedVertexBytes;
        indexSource += blockIndexBytes;
    }
    CopyCommandBuffer* vertexTarget =
        commandsWithRoom(device, *vertexStaging, std::span<const VertexCopyCommand>(vertexCommands).size_bytes());
    CopyCommandBuffer* indexTarget =
        vertexTarget
            ? commandsWithRoom(device, *indexStaging, std::span<const IndexCopyCommand>(indexCommands).size_bytes())
            : nullptr;
    // The last point of failure. Staging or command buffers added so far stay in the slot and can
    // serve a later chunk.
    if (!indexTarget) return false;

    firstVertex = 0;
    firstIndex = 0;
    // Must visit the blocks in the same order as the first pass, since the commands' sources and
    // destinations were worked out from that order.
    for (MeshBlock* block : blocks) {
        std::memcpy(vertexStaging->buffer->mapped() + vertexStaging->usedBytes, block->vertices.data(),
                    block->vertices.size() * kStagedVertexBytes);
        std::memcpy(indexStaging->buffer->mapped() + indexStaging->usedBytes, block->indices.data(),
                    block->indices.size() * sizeof(uint16_t));
        vertexStaging->usedBytes += static_cast<uint32_t>(block->vertices.size() * kStagedVertexBytes);
        indexStaging->usedBytes += static_cast<uint32_t>(block->indices.size() * sizeof(uint16_t));

        block->vertexHeapIndex = vertexAllocation.heapIndex;
        // The blocks of a chunk share one allocation, so its range goes back to the heap only when
        // the last of its holders lets go.
        block->vertexAllocation = vertexAllocation.allocation;
        // Counted from the start of the allocation, unlike the command's destination, which is
        // counted from the start of the heap.
        block->firstVertex = firstVertex;
        block->indexHeapIndex = indexAllocation.heapIndex;
        block->indexAllocation = indexAllocation.allocation;
        block->firstIndex = firstIndex;
        firstVertex += static_cast<uint32_t>(block->vertices.size());
        firstIndex += static_cast<uint32_t>(block->indices.size());
    }
    append(*vertexTarget, std::span<const VertexCopyCommand>(vertexCommands));
    append(*indexTarget, std::span<const IndexCopyCommand>(indexCommands));
    meshBlocks += static_cast<uint32_t>(blocks.size());
    return true;
}

// The member pointer chooses the list, as in `stagedBytes(&MeshingWorkerSlot::vertices)`. It sums
// the bytes filled, not the buffers' sizes, and leaves out the commands.
uint64_t MeshingWorkerSlot::stagedBytes(std::vector<CopyStagingBuffer> MeshingWorkerSlot::* list) const {
    uint64_t bytes = 0;
    for (const CopyStagingBuffer& staging : this->*list)
        bytes += staging.usedBytes;
    return bytes;
}

} // namespace morvane
