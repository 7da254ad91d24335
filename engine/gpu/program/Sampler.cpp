/*
 * Maps a `SamplerState` onto Vulkan's create info and makes the sampler. One `FilterMode` covers
 * filtering both within and between mip levels, so `vulkanFilter` settles the first and
 * `createSampler` the second.
 */
#include "engine/gpu/program/Sampler.h"

#include <algorithm>

#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/PlatformProgramVulkan.h"
#include "engine/gpu/vulkan/VulkanCompareOp.h"
#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {

namespace {

// `kNearestMipLinear` is nearest here, and its linear part shows up in `blendsLevels`. Modes that
// are not listed, `kAnisotropic` among them, filter linearly.
VkFilter vulkanFilter(FilterMode mode) {
    const bool isNearest =
        mode == FilterMode::kNearest || mode == FilterMode::kNearestMipNearest || mode == FilterMode::kNearestMipLinear;
    return isNearest ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
}

// The value of `mode` is the index, so the table has to follow the order of `WrapMode`, and a new
// mode needs an entry.
VkSamplerAddressMode vulkanAddressMode(WrapMode mode) {
    constexpr VkSamplerAddressMode kModes[] = {
        VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER, VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE};
    return kModes[static_cast<int>(mode)];
}

} // namespace

std::shared_ptr<PlatformSamplerVulkan> createSampler(PlatformDeviceVulkan& device, const SamplerState& state) {
    // Vulkan allows no mip levels, anisotropy or comparison with texel coordinates.
    const bool normalized = !state.unnormalized;
    // Counts on the order of `FilterMode`: `kNearestMipLinear` and the modes with higher values
    // blend between levels.
    const bool blendsLevels = normalized && state.minFilter >= FilterMode::kNearestMipLinear;
    // The clamp raises an anisotropy of 0 to 1, and lowers 32 to 16 where the device's limit is
    // 16.
    const VkSamplerCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
        .magFilter = vulkanFilter(state.magFilter),
        .minFilter = vulkanFilter(state.minFilter),
        .mipmapMode = blendsLevels ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST,
        .addressModeU = vulkanAddressMode(state.wrapS),
        .addressModeV = vulkanAddressMode(state.wrapT),
        .addressModeW = vulkanAddressMode(state.wrapR),
        .mipLodBias = state.lodBias,
        .anisotropyEnable =
            normalized && state.minFilter == FilterMode::kAnisotropic && device.features().samplerAnisotropy,
        .maxAnisotropy = std::clamp(state.maxAnisotropy, 1.0f, device.limits().maxSamplerAnisotropy),
        .compareEnable = normalized && state.compareMode != CompareMode::kNone,
        .compareOp = vulkanCompareOp(state.compareFunction),
        .minLod = normalized ? state.minLod : 0.0f,
        .maxLod = normalized ? state.maxLod : 0.0f,
        .borderColor = VK_BORDER_COLOR_INT_OPAQUE_BLACK,
        .unnormalizedCoordinates = state.unnormalized};

    VkSampler sampler = VK_NULL_HANDLE;
    VULKAN_VERIFY(vkCreateSampler(device.handle(), &info, nullptr, &sampler));
    // Shared ownership lets `getSamplerVariant` put one sampler into the bindings of several
    // programs.
    return std::make_shared<PlatformSamplerVulkan>(device, sampler);
}

} // namespace morvane
