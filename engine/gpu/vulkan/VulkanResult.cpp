/*
 * Turns Vulkan result codes into text and reports failed calls. `vulkanVerify` comes to
 * `vulkanVerifyFailed` only for a result other than success, and the messages there get their text
 * from `vkResultName` through the formatter for `VkResult`.
 */
#include "engine/gpu/vulkan/VulkanResult.h"

#include "engine/core/Diagnostics.h"
#include "engine/platform/SystemInfo.h"

namespace morvane {

// The views refer to string literals, so they stay valid for the whole run.
std::string_view vkResultName(VkResult result) {
// Makes the text from the code's own spelling, so the two cannot drift apart. Aliases that share a
// value can have only one entry, as a repeated case does not compile.
#define NAME(code) \
    case code: return #code
    switch (result) {
        NAME(VK_SUCCESS);
        NAME(VK_NOT_READY);
        NAME(VK_TIMEOUT);
        NAME(VK_EVENT_SET);
        NAME(VK_EVENT_RESET);
        NAME(VK_INCOMPLETE);
        NAME(VK_SUBOPTIMAL_KHR);
        NAME(VK_THREAD_IDLE_KHR);
        NAME(VK_THREAD_DONE_KHR);
        NAME(VK_OPERATION_DEFERRED_KHR);
        NAME(VK_OPERATION_NOT_DEFERRED_KHR);
        NAME(VK_PIPELINE_COMPILE_REQUIRED);
        NAME(VK_ERROR_OUT_OF_HOST_MEMORY);
        NAME(VK_ERROR_OUT_OF_DEVICE_MEMORY);
        NAME(VK_ERROR_INITIALIZATION_FAILED);
        NAME(VK_ERROR_DEVICE_LOST);
        NAME(VK_ERROR_MEMORY_MAP_FAILED);
        NAME(VK_ERROR_LAYER_NOT_PRESENT);
        NAME(VK_ERROR_EXTENSION_NOT_PRESENT);
        NAME(VK_ERROR_FEATURE_NOT_PRESENT);
        NAME(VK_ERROR_INCOMPATIBLE_DRIVER);
        NAME(VK_ERROR_TOO_MANY_OBJECTS);
        NAME(VK_ERROR_FORMAT_NOT_SUPPORTED);
        NAME(VK_ERROR_FRAGMENTED_POOL);
        NAME(VK_ERROR_UNKNOWN);
        NAME(VK_ERROR_OUT_OF_POOL_MEMORY);
        NAME(VK_ERROR_INVALID_EXTERNAL_HANDLE);
        NAME(VK_ERROR_FRAGMENTATION);
        NAME(VK_ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT);
        NAME(VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS);
        NAME(VK_ERROR_NOT_PERMITTED_KHR);
        NAME(VK_ERROR_COMPRESSION_EXHAUSTED_EXT);
        NAME(VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT);
        NAME(VK_ERROR_SURFACE_LOST_KHR);
        NAME(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR);
        NAME(VK_ERROR_OUT_OF_DATE_KHR);
        NAME(VK_ERROR_INCOMPATIBLE_DISPLAY_KHR);
        NAME(VK_ERROR_VALIDATION_FAILED_EXT);
        NAME(VK_ERROR_INVALID_SHADER_NV);
        default: return "Unhandled VkResult";
    }
#undef NAME
}

void vulkanVerifyFailed(VkResult result, int line, const char* file) {
    // Logged first, so that the memory figures are in the log even if the process ends below.
    logSystemMemoryInfo();
    MORVANE_FAIL("Vulkan verify failure ({}) at line {} of {}", result, line, file);
    // With a debugger attached the function returns, so the state can be looked at.
    if (result == VK_ERROR_DEVICE_LOST && !platform::isDebuggerPresent()) {
        MORVANE_FATAL("{} is unrecoverable. Stopping now to avoid hang.", result);
    }
}

} // namespace morvane
