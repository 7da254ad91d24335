/*
 * Takes a share in the device, which a `shared_ptr` must already own, and numbers the resource.
 */
#include "engine/gpu/vulkan/GraphicsResource.h"

#include <atomic>

#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"

namespace morvane {

GraphicsResource::GraphicsResource(PlatformDeviceVulkan& device) : m_device(device.shared_from_this()) {
    static std::atomic<uint64_t> nextId = 0;
    m_id = nextId++;
}

} // namespace morvane
