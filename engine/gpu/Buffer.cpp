/*
 * Creates a buffer with its memory and gets the initial data into it by one of two ways: the CPU
 * writes mapped memory directly, and other memory is filled by a recorded copy, on the caller's
 * context or on a temporary one.
 */
#include "engine/gpu/Buffer.h"

#include <cstring>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/vulkan/PlatformBufferVulkan.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"

namespace morvane {

Buffer::Buffer(RenderDevice& device, const BufferDesc& desc, const void* initialData, CopyCommandContext* context) {
    _create(device, desc, initialData, context);
}

void Buffer::_create(RenderDevice& device, const BufferDesc& desc, const void* initialData,
                     CopyCommandContext* context) {
    // Vulkan has no buffers of size 0, so such a request leaves the buffer empty, with its default
    // description.
    if (desc.size != 0) m_platform = PlatformBufferVulkan::create(device.platform(), desc);
    if (!m_platform) return;
    m_desc = desc;
    m_mapped = m_platform->memory().mappedPointer;
    m_deviceAddress = m_platform->deviceAddress();

    if (!initialData) return;
    if (m_mapped) {
        std::memcpy(m_mapped, initialData, desc.size);
        return;
    }
    auto ownContext = context ? nullptr : device.beginComputeContext("BufferUpload");
    CopyCommandContext& upload = context ? *context : *ownContext;
    upload.updateBuffer(*this, 0, initialData, desc.size);
    // updateBuffer leaves barriers to its caller; without this one, later commands could read the
    // buffer before the copy has written it.
    upload.barrier(BarrierFlags::Full, this);
    if (ownContext) device.submit(std::move(ownContext));
}

void Buffer::setPriority(float priority) {
    // Stored even when nothing can be passed to the driver, so GpuHeapBuffer::grow can hand the
    // value on.
    m_priority = priority;
    if (!m_platform) return;
    const PlatformDeviceVulkan& device = m_platform->device();
    if (const auto setMemoryPriority = device.extensionFunctions().setMemoryPriority) {
        setMemoryPriority(device.handle(), m_platform->memory().memory, priority);
    }
}

} // namespace morvane
