/*
 * Makes a Vulkan buffer with memory of its own and releases both when the last owner lets go.
 * `create` goes from handle to memory requirements to allocation to binding, since Vulkan states
 * the requirements only for a buffer that exists. The kind picks extra usage bits from a table,
 * and the flags steer the choice of memory. The object takes over the handle before memory is
 * sought, so a later failure needs no cleanup code.
 */
#include "engine/gpu/vulkan/PlatformBufferVulkan.h"

#include <algorithm>
#include <iterator>

#include "engine/core/Diagnostics.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {
namespace {

/// Shaders may read any buffer through a pointer to four-component vectors.
constexpr VkDeviceSize kMinAlignment = 16;

// `deviceAddress()` depends on the address bit here, which is set for every kind, even for
// `Query`, whose row adds nothing.
constexpr VkBufferUsageFlags kCommonUsage =
    VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
constexpr VkBufferUsageFlags kStorage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;

// Rows stand in the order of `BufferKind`, whose value is the index. The assertion below checks
// only the number of rows, so a new kind needs its row at the matching position.
constexpr struct {
    const char* name;
    VkBufferUsageFlags usage;
} kKinds[] = {
    {"Array", kStorage | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT},
    {"ElementArray", kStorage | VK_BUFFER_USAGE_INDEX_BUFFER_BIT},
    {"AtomicCounter", kStorage | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT},
    {"DispatchIndirect", kStorage | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT},
    {"DrawIndirect", kStorage | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT},
    {"Query", 0},
    {"ShaderStorage", kStorage},
    {"Texture", VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT},
    {"Uniform", VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT},
    {"Staging", kStorage},
    {"Scratch", kStorage},
    {"BLAS", kStorage},
    {"TLAS", kStorage},
    {"ASInstances", kStorage},
};
static_assert(std::size(kKinds) == static_cast<size_t>(BufferKind::ASInstances) + 1);

GpuMemoryAllocation allocateFor(PlatformDeviceVulkan& device, VkBuffer buffer, const BufferDesc& desc) {
    GpuMemoryRequest request{.name = std::string("Buffer_") + kKinds[static_cast<size_t>(desc.kind)].name,
                             .mapped = hasAny(desc.flags, BufferFlags::HostVisible)};
    vkGetBufferMemoryRequirements(device.handle(), buffer, &request.requirements);
    // Takes the stricter of both: 4 from the driver becomes 16, while 256 stays 256.
    request.requirements.alignment = std::max(request.requirements.alignment, kMinAlignment);
    // Coherent memory lets the CPU write through the mapping without flushes.
    if (request.mapped) request.required = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

    // Not every device has memory that is both coherent and cached, so the cache is a preference.
    if (hasAny(desc.flags, BufferFlags::HostCached)) request.preferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    // A mapped buffer never gets a dedicated allocation: its `Dedicated` flag is ignored, and it
    // prefers device-local memory only with `DeviceLocal`.
    const bool dedicated = hasAny(desc.flags, BufferFlags::Dedicated) && !request.mapped;
    if (dedicated || hasAny(desc.flags, BufferFlags::DeviceLocal))
        request.preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;

    return dedicated ? device.allocateDedicatedMemory(request, buffer, VK_NULL_HANDLE) : device.allocateMemory(request);
}

} // namespace

VkSharingMode PlatformBufferVulkan::sharingMode(std::span<const uint32_t> families, BufferFlags flags) {
    return sharingModeOf(families, hasAny(flags, BufferFlags::Concurrent));
}

std::shared_ptr<PlatformBufferVulkan> PlatformBufferVulkan::create(PlatformDeviceVulkan& device,
                                                                   const BufferDesc& desc) {
    const std::vector<uint32_t> families = device.queues().families();
    // Vulkan reads the family list only in concurrent mode, so an exclusive buffer can be given it
    // as well.
    const VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                  .size = desc.size,
                                  .usage = kCommonUsage | kKinds[static_cast<size_t>(desc.kind)].usage,
                                  .sharingMode = sharingMode(families, desc.flags),
                                  .queueFamilyIndexCount = uint32_t(families.size()),
                                  .pQueueFamilyIndices = families.data()};
    VkBuffer handle = VK_NULL_HANDLE;
    if (!VULKAN_VERIFY(vkCreateBuffer(device.handle(), &info, nullptr, &handle))) return nullptr;

    // From here the destructor owns the handle, so the null returns below destroy the buffer.
    auto buffer = std::make_shared<PlatformBufferVulkan>(device, handle, desc.size);
    const GpuMemoryAllocation& memory = buffer->m_memory = allocateFor(device, handle, desc);
    if (!memory) {
        logSystemMemoryInfo();
        MORVANE_FAIL("Vulkan buffer allocation failed.");
        return nullptr;
    }
    return VULKAN_VERIFY(vkBindBufferMemory(device.handle(), handle, memory.memory, memory.offset)) ? buffer : nullptr;
}

PlatformBufferVulkan::~PlatformBufferVulkan() {
    // The buffer goes before the memory it is bound to.
    vkDestroyBuffer(device().handle(), m_buffer, nullptr);
    device().freeMemory(m_memory);
}

uint64_t PlatformBufferVulkan::deviceAddress() const {
    const VkBufferDeviceAddressInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO, .buffer = m_buffer};
    return vkGetBufferDeviceAddress(device().handle(), &info);
}

} // namespace morvane
