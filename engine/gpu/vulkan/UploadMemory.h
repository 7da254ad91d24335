#pragma once

#include <cstddef>
#include <memory>

#include "engine/gpu/GpuHeapBuffer.h"

namespace morvane {

/// Mapped memory that one upload fills and copies from.
struct PlatformStagingAllocationVulkan {
    std::shared_ptr<const Buffer> buffer;
    /// Null when the buffer was made for this upload alone.
    ChunkAllocator::UniqueHandle block;

    uint64_t offset() const { return block ? block->offset : 0; }
    std::byte* bytes() const { return buffer->mapped() + offset(); }
};

/// The mapped memory through which command lists bring buffer and texture data to the GPU; uniform data has the
/// device's own pages. It outlives what it hands out. Any thread may call.
class UploadMemory {
public:
    UploadMemory(RenderDevice& device, uint64_t stagingHeapSize);

    /// From the staging heap, or from a buffer of its own when that is full. Null when there is no memory at all.
    std::shared_ptr<const PlatformStagingAllocationVulkan> allocateStaging(uint64_t size);

private:
    RenderDevice& m_device;
    GpuHeapBuffer m_stagingHeap;
};

} // namespace morvane
