/*
 * Owns one command list and forwards barriers, fences and object lifetimes to it.
 */
#include "engine/gpu/GpuCommandContext.h"

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/vulkan/PlatformBufferVulkan.h"
#include "engine/gpu/vulkan/PlatformCommandListVulkan.h"
#include "engine/gpu/vulkan/PlatformFenceVulkan.h"
#include "engine/gpu/vulkan/PlatformTextureVulkan.h"
#include "engine/gpu/vulkan/QueueVulkan.h"

namespace morvane {

// The list is given m_name because name has already been moved from; this relies on m_name being
// declared before m_list.
GpuCommandContext::GpuCommandContext(RenderDevice& device, std::string name)
    : m_device(device),
      m_name(std::move(name)),
      m_list(std::make_unique<PlatformCommandListVulkan>(device.platform(), device.queue().pools(), m_name)) {}

GpuCommandContext::~GpuCommandContext() = default;

std::shared_ptr<Fence> GpuCommandContext::fence() const {
    return m_list->fence();
}

void GpuCommandContext::barrier(BarrierFlags flags, const Buffer* buffer) {
    m_list->barrier(flags, buffer ? buffer->platform() : nullptr);
}

void GpuCommandContext::markPass(std::string_view name) {
    // Without a timed span the mark is ignored.
    if (m_timedSpan) m_device.markPass(*m_timedSpan, *m_list, std::string(name));
}

void GpuCommandContext::keepAlive(std::shared_ptr<const void> object) {
    m_list->retain(std::move(object));
}

void GpuCommandContext::keepAlive(const Buffer& buffer) {
    // Retains the platform buffer rather than the Buffer, which may therefore be moved or
    // destroyed before the commands run.
    m_list->keepAlive(buffer.platform());
}

void GpuCommandContext::keepAlive(const Texture& texture) {
    m_list->keepAlive(texture.platform());
}

} // namespace morvane
