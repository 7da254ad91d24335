/*
 * Hands out staging memory for uploads, preferring a block of one shared heap to a new buffer for
 * each request.
 */
#include "engine/gpu/vulkan/UploadMemory.h"

namespace morvane {
namespace {

/// A multiple of every texel block's size.
constexpr uint64_t kStagingAlignment = 128;

} // namespace

UploadMemory::UploadMemory(RenderDevice& device, uint64_t stagingHeapSize)
    : m_device(device),
      m_stagingHeap(device, "Vulkan Staging Heap", {.kind = BufferKind::Staging, .size = stagingHeapSize}) {}

std::shared_ptr<const PlatformStagingAllocationVulkan> UploadMemory::allocateStaging(uint64_t size) {
    auto staging = std::make_shared<PlatformStagingAllocationVulkan>();
    // A heap that got no memory is skipped. The block then stays null, as it does when the
    // allocator finds no room, and the request gets its own buffer.
    if (!m_stagingHeap.buffer()->empty()) staging->block = m_stagingHeap.allocator().allocate(size, kStagingAlignment);
    staging->buffer = staging->block ? m_stagingHeap.buffer()
                                     : std::make_shared<Buffer>(
                                           m_device, BufferDesc{BufferKind::Staging, size, BufferFlags::HostVisible});
    return staging->buffer->empty() ? nullptr : staging;
}

} // namespace morvane
