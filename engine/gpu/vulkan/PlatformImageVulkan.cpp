/*
 * Turns a texture description into a Vulkan image with memory bound to it. The description is
 * first translated into Vulkan's create info, which is checked against the device's limits; then
 * the image is made, wrapped in its owner, and given memory of its own or a piece of a shared
 * page. The same translation answers which sample counts a description could have. Failure at any
 * step yields null, and the owner's destructor cleans up what was already made.
 */
#include "engine/gpu/vulkan/PlatformImageVulkan.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/core/Log.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/VulkanFormats.h"
#include "engine/gpu/vulkan/VulkanResult.h"
#include "engine/math/Scalar.h"

namespace morvane {
namespace {

using enum TextureUsage;

constexpr uint32_t kCubeFaceCount = 6;
// The top of Vulkan's priority range, which runs from 0 to 1.
constexpr float kAttachmentPriority = 1.0f;

// The order of the tests matters: depth outranks the face count, and six faces outrank the sample
// count. So 6 faces give a cube map even with 4 samples, while 12 faces give a 2D array.
TextureType textureTypeOf(const TextureDesc& desc) {
    if (desc.depth > 1) return TextureType::k3d;
    if (desc.faceCount == kCubeFaceCount) return TextureType::kCubeMap;
    if (desc.samples > 1) return desc.faceCount > 1 ? TextureType::k2dMultisampleArray : TextureType::k2dMultisample;
    return desc.faceCount > 1 ? TextureType::k2dArray : TextureType::k2d;
}

VkImageUsageFlags imageUsageOf(const TextureDesc& desc, bool hasInitialData) {
    // These textures get both transfer bits even if the caller asked for neither. A Sampled
    // texture with one mip gets only the sampled bit, but with initial data it gets transfer
    // source and destination too.
    const bool copies = hasInitialData || desc.mipCount > 1 || hasAny(desc.usage, Attachment | Storage);
    VkImageUsageFlags usage = 0;
    if (hasAny(desc.usage, Attachment)) {
        usage |= pixelFormatInfo(desc.format).isDepth() ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                        : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    }
    if (hasAny(desc.usage, Storage)) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (hasAny(desc.usage, Sampled)) usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (copies || hasAny(desc.usage, CopySource)) usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (copies || hasAny(desc.usage, CopyDest)) usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    return usage;
}

/// An image's description, and the queue families that share it.
struct ImageCreateInfo {
    std::vector<uint32_t> families;
    VkImageCreateInfo info;

    /// What `vkCreateImage` takes, which points into `families`.
    VkImageCreateInfo withFamilies() const {
        VkImageCreateInfo shared = info;
        shared.queueFamilyIndexCount = static_cast<uint32_t>(families.size());
        shared.pQueueFamilyIndices = families.data();
        return shared;
    }
};

ImageCreateInfo imageInfoOf(const PlatformDeviceVulkan& device, const TextureDesc& desc, bool hasInitialData) {
    VkImageCreateFlags flags = 0;
    if (textureTypeOf(desc) == TextureType::kCubeMap) flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    // A mutable format permits views in a different format. It is given only when Sampled is the
    // whole usage, PreferHostMemory aside; Sampled with CopyDest does not get it.
    if ((desc.usage & ~PreferHostMemory) == Sampled) flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    ImageCreateInfo image{.families = device.queues().families()};
    // The initial layout is left at zero, which is VK_IMAGE_LAYOUT_UNDEFINED, so the image needs a
    // layout transition before its first use.
    image.info = {.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                  .flags = flags,
                  .imageType = desc.depth > 1 ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D,
                  .format = toVkFormat(desc.format),
                  .extent = {desc.width, desc.height, desc.depth},
                  .mipLevels = desc.mipCount,
                  .arrayLayers = desc.faceCount,
                  .samples = static_cast<VkSampleCountFlagBits>(desc.samples),
                  .tiling = VK_IMAGE_TILING_OPTIMAL,
                  .usage = imageUsageOf(desc, hasInitialData),
                  .sharingMode = PlatformImageVulkan::sharingMode(image.families, desc.usage)};
    return image;
}

/// All zero when the device has no such images.
VkImageFormatProperties limitsOf(const PlatformDeviceVulkan& device, const VkImageCreateInfo& info) {
    VkImageFormatProperties limits{};
    // Vulkan does not allow the query with an undefined format or with no usage, so these count as
    // unsupported without asking.
    if (info.format == VK_FORMAT_UNDEFINED || info.usage == 0) return limits;
    const VkResult result = vkGetPhysicalDeviceImageFormatProperties(
        device.physicalDevice(), info.format, info.imageType, info.tiling, info.usage, info.flags, &limits);
    return result == VK_SUCCESS ? limits : VkImageFormatProperties{};
}

// Unsupported images need no test of their own: their limits are all zero, and no value is both at
// least 1 and at most 0. A zero width or mip count fails for the same reason, and a cube must also
// be square.
bool canCreate(const PlatformDeviceVulkan& device, const VkImageCreateInfo& info) {
    const VkImageFormatProperties limits = limitsOf(device, info);
    const auto within = [](uint32_t value, uint32_t limit) { return value >= 1 && value <= limit; };
    const bool isCube = info.flags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    return within(info.extent.width, limits.maxExtent.width) && within(info.extent.height, limits.maxExtent.height) &&
           within(info.extent.depth, limits.maxExtent.depth) && within(info.mipLevels, limits.maxMipLevels) &&
           within(info.arrayLayers, limits.maxArrayLayers) && (!isCube || info.extent.width == info.extent.height);
}

void logDescription(const TextureDesc& desc) {
    logInfo("    width = {}, height = {}, depth = {}", desc.width, desc.height, desc.depth);
    logInfo("    mipCount = {}, faceCount = {}, format = {}", desc.mipCount, desc.faceCount,
            pixelFormatInfo(desc.format).name);
    logInfo("    usageFlags = {}, msaaMode = {}", static_cast<uint32_t>(desc.usage), desc.samples);
}

} // namespace

std::shared_ptr<PlatformImageVulkan> PlatformImageVulkan::create(PlatformDeviceVulkan& device, const TextureDesc& desc,
                                                                 bool hasInitialData) {
    const ImageCreateInfo image = imageInfoOf(device, desc, hasInitialData);
    const VkImageCreateInfo info = image.withFamilies();
    // Exceeding the limits would be invalid use of vkCreateImage rather than an error it has to
    // report, so the check comes first.
    if (!canCreate(device, info)) {
        logWarning("The device cannot create this texture");
        logDescription(desc);
        return nullptr;
    }
    VkImage handle = VK_NULL_HANDLE;
    if (!VULKAN_VERIFY(vkCreateImage(device.handle(), &info, nullptr, &handle))) return nullptr;
    // The owner takes the handle before memory is bound, so that a failed bindMemory still
    // destroys the image when the pointer is dropped.
    auto created = std::make_shared<PlatformImageVulkan>(device, handle, desc, Ownership::Owned);
    return created->bindMemory(desc) ? created : nullptr;
}

VkSharingMode PlatformImageVulkan::sharingMode(std::span<const uint32_t> families, TextureUsage usage) {
    return sharingModeOf(families, hasAny(usage, Concurrent));
}

uint32_t PlatformImageVulkan::supportedSamples(const PlatformDeviceVulkan& device, const TextureDesc& desc,
                                               uint32_t limit) {
    if (limit <= 1) return 1;
    // Each sample count's flag has the value of the count, so this masks the counts up to the
    // limit. A limit of 6 rounds down to 4 and gives the mask 7; if the device offers 1 and 4, the
    // result is 4. With a limit of 2 the mask is 3 and the result is 1. The added 1 keeps the
    // answer at one sample when the query finds nothing.
    const VkSampleCountFlags upToLimit = (std::bit_floor(limit) << 1) - 1;
    return std::bit_floor((limitsOf(device, imageInfoOf(device, desc, false).info).sampleCounts & upToLimit) | 1u);
}

PlatformImageVulkan::PlatformImageVulkan(PlatformDeviceVulkan& device, VkImage image, const TextureDesc& desc,
                                         Ownership ownership)
    : GraphicsResource(device),
      m_image(image),
      m_aspect(aspectOf(desc.format)),
      m_mipCount(desc.mipCount),
      m_type(textureTypeOf(desc)),
      m_ownership(ownership) {}

PlatformImageVulkan::~PlatformImageVulkan() {
    if (m_ownership == Ownership::External) return;
    // The image goes before its memory, which the allocator may then hand out again.
    vkDestroyImage(device().handle(), m_image, nullptr);
    device().freeMemory(m_memory);
}

bool PlatformImageVulkan::bindMemory(const TextureDesc& desc) {
    const VkImageMemoryRequirementsInfo2 query{.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2,
                                               .image = m_image};
    // Chained behind the requirements, so that the one query also tells whether the driver wants a
    // separate allocation.
    VkMemoryDedicatedRequirements dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
    VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dedicated};
    vkGetImageMemoryRequirements2(device().handle(), &query, &requirements);

    GpuMemoryRequest request{.name = "Texture", .requirements = requirements.memoryRequirements};
    (hasAny(desc.usage, PreferHostMemory) ? request.avoided : request.preferred) = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    const bool isAttachment = hasAny(desc.usage, Attachment);
    // Attachments get their own allocation whatever the driver says, so the priority set below,
    // which applies to a whole memory object, affects nothing else.
    if (isAttachment || dedicated.prefersDedicatedAllocation || dedicated.requiresDedicatedAllocation) {
        m_memory = device().allocateDedicatedMemory(request, VK_NULL_HANDLE, m_image);
    } else {
        // Pages also hold buffers, which must not share a granule with an image.
        const VkDeviceSize granularity = device().limits().bufferImageGranularity;
        // Both the start and the end are put on granule borders. With a granularity of 1024, a
        // size of 5000 and an alignment of 256 become 5120 and 1024.
        request.requirements.alignment = std::max(request.requirements.alignment, granularity);
        request.requirements.size = alignUp(request.requirements.size, granularity);
        m_memory = device().allocateMemory(request);
    }
    if (!m_memory) {
        logSystemMemoryInfo();
        logInfo("Error allocating Vulkan memory for texture");
        logDescription(desc);
        return false;
    }

    // The function is null where the device does not use pageable memory, and the priority is then
    // skipped.
    if (const auto setPriority = device().extensionFunctions().setMemoryPriority; setPriority && isAttachment) {
        setPriority(device().handle(), m_memory.memory, kAttachmentPriority);
    }
    return VULKAN_VERIFY(vkBindImageMemory(device().handle(), m_image, m_memory.memory, m_memory.offset));
}

} // namespace morvane
