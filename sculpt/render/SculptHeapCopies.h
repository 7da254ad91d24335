#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sculpt/mesher/MeshBlock.h"
#include "sculpt/render/SculptGpuHeaps.h"

namespace morvane {

class Buffer;
class RenderDevice;

/// One mesh block's vertices for `SculptCopyVertices`, which gives them their normals on the way into the vertex heap.
struct VertexCopyCommand {
    static constexpr uint32_t kCountMask = 0xFFFF;
    static constexpr uint32_t kFirstLevelBit = 0x10000;

    BlockKey key = 0;
    /// The vertex count in the low 16 bits, and `kFirstLevelBit` << level.
    uint32_t countAndLevel = 0;
    /// In staged vertices of 16 bytes.
    uint32_t source = 0;
    /// In heap vertices of 12 bytes.
    uint32_t destination = 0;
    uint32_t heap = 0;
};
static_assert(sizeof(VertexCopyCommand) == 24 && sizeof(MeshVertex) == 16);

/// Up to a workgroup's width of 16-byte units of indices for `SculptCopyIndices`, one unit to a thread.
struct IndexCopyCommand {
    uint64_t zero = 0;
    uint32_t units = 0;
    /// Both in 16-byte units.
    uint32_t source = 0;
    uint32_t destination = 0;
    uint32_t heap = 0;

    bool operator==(const IndexCopyCommand&) const = default;
};
static_assert(sizeof(IndexCopyCommand) == 24);

/// The bytes of the copy commands that read one staging buffer.
struct CopyCommandBuffer {
    std::shared_ptr<Buffer> buffer;
    uint32_t usedBytes = 0;
};

/// Host-visible bytes that one dispatch for each of its command buffers scatters into the heaps.
struct CopyStagingBuffer {
    std::shared_ptr<Buffer> buffer;
    uint32_t usedBytes = 0;
    std::vector<CopyCommandBuffer> commands;
};

/// What one meshing worker stages during a surface update: the vertices and the indices of the chunks it meshes,
/// with the commands that copy them. Only its worker touches it while the chunks are meshed.
struct MeshingWorkerSlot {
    std::vector<CopyStagingBuffer> vertices;
    std::vector<CopyStagingBuffer> indices;
    uint32_t vertexHeapHint = 0;
    uint32_t indexHeapHint = 0;
    uint32_t meshBlocks = 0;

    /// Places the blocks of one chunk back to back in the chunk's two allocations, and stages their vertices and
    /// indices with the commands that copy them there; the indices go in commands of at most `indexGroupWidth` units.
    /// False, with the blocks untouched, when the device has no memory for the staging.
    bool stageChunk(RenderDevice& device, std::span<MeshBlock* const> blocks,
                    const SculptGpuHeaps::ListAllocation& vertexAllocation,
                    const SculptGpuHeaps::ListAllocation& indexAllocation, uint32_t indexGroupWidth);

    uint64_t stagedBytes(std::vector<CopyStagingBuffer> MeshingWorkerSlot::* list) const;
};

/// Staging buffers hold at least this, so that a worker needs few of them in an update.
inline constexpr uint32_t kMinStagingBytes = 4u << 20;
/// And command buffers at least this.
inline constexpr uint32_t kMinCommandBytes = 128u << 10;

/// The commands that copy `bytes` of indices, a multiple of 16, from `sourceByte` of a staging buffer to
/// `destinationByte` of index heap `heap`, in pieces of `groupWidth` units.
void appendIndexCopyCommands(std::vector<IndexCopyCommand>& commands, uint32_t bytes, uint32_t sourceByte,
                             uint64_t destinationByte, uint32_t heap, uint32_t groupWidth);

} // namespace morvane
