/*
 * Hands out aligned blocks by moving an end offset through one page, which the destructor returns
 * to the device.
 */
#include "engine/gpu/vulkan/LinearAllocationBuffer.h"

#include "engine/gpu/vulkan/PlatformBufferVulkan.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/math/Scalar.h"

namespace morvane {

LinearAllocationBuffer::LinearAllocationBuffer(PlatformDeviceVulkan& device, std::shared_ptr<PlatformBufferVulkan> page)
    : GraphicsResource(device), m_page(std::move(page)) {}

LinearAllocationBuffer::~LinearAllocationBuffer() {
    device().returnLinearAllocationPage(std::move(m_page));
}

std::optional<uint64_t> LinearAllocationBuffer::allocate(uint64_t size, uint64_t alignment) {
    const uint64_t offset = alignUp(m_endOffset, alignment);
    // Testing the offset first keeps the subtraction from wrapping. With 65000 bytes used and an
    // alignment of 256 the offset is 65024, so 512 bytes fit and 513 do not.
    if (offset > kPageBytes || size > kPageBytes - offset) return std::nullopt;
    m_lastOffset = offset;
    m_endOffset = offset + size;
    return offset;
}

VkBuffer LinearAllocationBuffer::handle() const {
    return m_page->handle();
}

std::byte* LinearAllocationBuffer::mapped() const {
    return m_page->memory().mappedPointer;
}

} // namespace morvane
