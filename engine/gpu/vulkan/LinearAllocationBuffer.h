#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/gpu/vulkan/GraphicsResource.h"
#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

class PlatformBufferVulkan;

/// A mapped page of uniform data that one command list fills from the front, block after block. The page comes from the
/// device's pool, and goes back to it when the last owner lets go, to be filled from the front again. One thread at a
/// time.
class LinearAllocationBuffer final : public GraphicsResource {
public:
    static constexpr uint64_t kPageBytes = 64 << 10;

    LinearAllocationBuffer(PlatformDeviceVulkan& device, std::shared_ptr<PlatformBufferVulkan> page);
    ~LinearAllocationBuffer();

    /// Where `size` bytes go, at a multiple of `alignment` past the block before them; nothing when the page has no
    /// room for them.
    std::optional<uint64_t> allocate(uint64_t size, uint64_t alignment);

    VkBuffer handle() const;
    std::byte* mapped() const;
    /// Of the latest block.
    uint64_t lastOffset() const { return m_lastOffset; }
    /// Where the latest block ends.
    uint64_t endOffset() const { return m_endOffset; }

private:
    std::shared_ptr<PlatformBufferVulkan> m_page;
    uint64_t m_lastOffset = 0;
    uint64_t m_endOffset = 0;
};

} // namespace morvane
