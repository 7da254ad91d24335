#include "engine/gpu/vulkan/UploadMemory.h"

#include "engine/gpu/ComputeCommandContext.h"

namespace morvane {
namespace {

/// A multiple of every texel block's size.
constexpr uint64_t kStagingAlignment = 128;
constexpr BufferFlags kUploadFlags = BufferFlags::HostVisible | BufferFlags::DeviceLocal;

} // namespace

UploadMemory::UploadMemory(RenderDevice& device, uint64_t stagingHeapSize)
    : m_device(device),
      m_stagingHeap(device, "Vulkan Staging Heap", {.kind = BufferKind::Staging, .size = stagingHeapSize}) {}

std::shared_ptr<const PlatformStagingAllocationVulkan> UploadMemory::allocateStaging(uint64_t size) {
    auto staging = std::make_shared<PlatformStagingAllocationVulkan>();
    if (!m_stagingHeap.buffer()->empty()) staging->block = m_stagingHeap.allocator().allocate(size, kStagingAlignment);
    staging->buffer = staging->block ? m_stagingHeap.buffer()
                                     : std::make_shared<Buffer>(
                                           m_device, BufferDesc{BufferKind::Staging, size, BufferFlags::HostVisible});
    return staging->buffer->empty() ? nullptr : staging;
}

std::shared_ptr<const Buffer> UploadMemory::acquireUniformPage() {
    std::unique_ptr<Buffer> page = takePooledPage();
    if (!page)
        page = std::make_unique<Buffer>(m_device, BufferDesc{BufferKind::Uniform, kMaxUniformBytes, kUploadFlags});
    if (page->empty()) return nullptr;
    return {page.release(), [this](Buffer* returned) {
                const std::lock_guard lock(m_pageMutex);
                m_freePages.emplace_back(returned);
            }};
}

std::unique_ptr<Buffer> UploadMemory::takePooledPage() {
    const std::lock_guard lock(m_pageMutex);
    if (m_freePages.empty()) return nullptr;
    std::unique_ptr<Buffer> page = std::move(m_freePages.back());
    m_freePages.pop_back();
    return page;
}

} // namespace morvane
