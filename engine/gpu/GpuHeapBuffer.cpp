/*
 * Pairs an allocator of ranges with the single buffer they lie in, and grows the two together.
 */
#include "engine/gpu/GpuHeapBuffer.h"

#include "engine/core/Log.h"
#include "engine/gpu/CopyCommandContext.h"

namespace morvane {

GpuHeapBuffer::GpuHeapBuffer(RenderDevice& device, std::string name, const BufferDesc& desc)
    : m_allocator(desc.size, std::move(name)), m_desc(desc) {
    constexpr double kBytesPerGiB = 1 << 30;
    logInfo("GpuHeap {}: {:.3f} GB", m_allocator.name(), static_cast<double>(desc.size) / kBytesPerGiB);
    m_desc.flags |= desc.kind == BufferKind::Staging ? BufferFlags::HostVisible : BufferFlags::Dedicated;
    m_buffer = std::make_shared<Buffer>(device, m_desc);
}

bool GpuHeapBuffer::grow(uint64_t newSize, CopyCommandContext& context) {
    if (newSize <= m_buffer->size()) return true;
    auto grown = std::make_shared<Buffer>(context.device(), BufferDesc{m_desc.kind, newSize, m_desc.flags});
    // On failure the old buffer and the allocator stay as they were.
    if (grown->empty()) return false;
    grown->setPriority(m_buffer->priority());

    // Earlier writes must land before the copy reads them, and the second barrier makes the copy
    // visible to later commands.
    context.barrier();
    context.copyBuffer(*m_buffer, *grown, 0, 0, m_buffer->size());
    context.barrier();
    // Contents keep their offsets, but the buffer's device address changes.
    m_buffer = std::move(grown);
    m_allocator.grow(newSize);
    return true;
}

} // namespace morvane
