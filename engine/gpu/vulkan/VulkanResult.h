#pragma once

#include <string_view>

#include <fmt/core.h>

#include "engine/gpu/vulkan/VulkanLoader.h"

/// Makes a Vulkan call, reports any result but success, and yields whether it succeeded.
#define VULKAN_VERIFY(call) ::morvane::vulkanVerify((call), __LINE__, __FILE__)

namespace morvane {

std::string_view vkResultName(VkResult result);

/// Reports the result as an assertion. A lost device also ends the process, unless a debugger is attached.
[[gnu::cold]] void vulkanVerifyFailed(VkResult result, int line, const char* file);

inline bool vulkanVerify(VkResult result, int line, const char* file) {
    if (result != VK_SUCCESS) vulkanVerifyFailed(result, line, file);
    return result == VK_SUCCESS;
}

} // namespace morvane

template <>
struct fmt::formatter<VkResult> {
    constexpr auto parse(format_parse_context& context) { return context.begin(); }
    auto format(VkResult result, format_context& context) const {
        return fmt::format_to(context.out(), "{}", morvane::vkResultName(result));
    }
};
