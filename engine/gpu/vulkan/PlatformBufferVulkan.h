#pragma once

#include <memory>
#include <span>

#include "engine/gpu/Buffer.h"
#include "engine/gpu/vulkan/GpuMemoryAllocator.h"
#include "engine/gpu/vulkan/GraphicsResource.h"

namespace morvane {

class PlatformBufferVulkan : public GraphicsResource {
public:
    /// Null, after a report, when the buffer or its memory cannot be had.
    static std::shared_ptr<PlatformBufferVulkan> create(PlatformDeviceVulkan& device, const BufferDesc& desc);
    /// Concurrent only for a `Concurrent` buffer on a device whose queues come from more than one family.
    static VkSharingMode sharingMode(std::span<const uint32_t> families, BufferFlags flags);

    PlatformBufferVulkan(PlatformDeviceVulkan& device, VkBuffer ownedBuffer, uint64_t size)
        : GraphicsResource(device), m_buffer(ownedBuffer), m_size(size) {}
    ~PlatformBufferVulkan();

    VkBuffer handle() const { return m_buffer; }
    uint64_t size() const { return m_size; }
    const GpuMemoryAllocation& memory() const { return m_memory; }
    uint64_t deviceAddress() const;

private:
    VkBuffer m_buffer;
    uint64_t m_size;
    GpuMemoryAllocation m_memory;
};

} // namespace morvane
