#pragma once

#include <memory>
#include <span>

#include "engine/gpu/Texture.h"
#include "engine/gpu/vulkan/GpuMemoryAllocator.h"
#include "engine/gpu/vulkan/GraphicsResource.h"
#include "engine/gpu/vulkan/ImageLayoutState.h"

namespace morvane {

/// An image and its memory, shared by a texture and the views of it.
class PlatformImageVulkan : public GraphicsResource {
public:
    enum class Ownership { Owned, External };

    /// `desc` holds a stored format and a sample count. Null, after log lines, when the device cannot make the image.
    static std::shared_ptr<PlatformImageVulkan> create(PlatformDeviceVulkan& device, const TextureDesc& desc,
                                                       bool hasInitialData);

    /// Concurrent only for a `Concurrent` texture on a device whose queues come from more than one family.
    static VkSharingMode sharingMode(std::span<const uint32_t> families, TextureUsage usage);

    /// The most samples up to `limit` that an image of this format and usage can have.
    static uint32_t supportedSamples(const PlatformDeviceVulkan& device, const TextureDesc& desc, uint32_t limit);

    PlatformImageVulkan(PlatformDeviceVulkan& device, VkImage image, const TextureDesc& desc, Ownership ownership);
    ~PlatformImageVulkan();

    VkImage handle() const { return m_image; }
    VkImageAspectFlags aspect() const { return m_aspect; }
    uint32_t mipCount() const { return m_mipCount; }
    TextureType type() const { return m_type; }

    /// As the last submission left it. Guarded by the queue's submit lock.
    ImageLayoutState submittedState;

private:
    bool bindMemory(const TextureDesc& desc);

    VkImage m_image;
    VkImageAspectFlags m_aspect;
    uint32_t m_mipCount;
    TextureType m_type;
    Ownership m_ownership;
    GpuMemoryAllocation m_memory;
};

} // namespace morvane
