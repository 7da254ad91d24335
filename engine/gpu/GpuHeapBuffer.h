#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/memory/ChunkAllocator.h"
#include "engine/gpu/Buffer.h"

namespace morvane {

/// One large buffer whose owner hands out ranges of it. A `Staging` heap is mapped; any other has dedicated memory.
class GpuHeapBuffer {
public:
    GpuHeapBuffer(RenderDevice& device, std::string name, const BufferDesc& desc);

    ChunkAllocator& allocator() { return m_allocator; }
    const ChunkAllocator& allocator() const { return m_allocator; }

    /// Another one after each `grow`.
    const std::shared_ptr<Buffer>& buffer() const { return m_buffer; }

    /// Moves the content to a buffer of `newSize` bytes by a copy on `context`, with full barriers around it, and gives
    /// the allocator the new room. False, with the heap unchanged, when there is no memory for it.
    bool grow(uint64_t newSize, CopyCommandContext& context);

private:
    ChunkAllocator m_allocator;
    BufferDesc m_desc;
    std::shared_ptr<Buffer> m_buffer;
};

} // namespace morvane
