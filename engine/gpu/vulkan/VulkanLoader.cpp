/*
 * Opens the system's Vulkan library at run time and fills the global function pointers that the
 * rest of the engine calls. `checkVulkanLoader` is the way in: it clears a driver override, loads
 * the functions once and then proves them by creating and destroying a bare instance. Until a load
 * succeeds the pointers are null, so no Vulkan call may come before it.
 */
#include "engine/gpu/vulkan/VulkanLoader.h"

#include <cstdlib>

#include "engine/core/Log.h"
#include "engine/gpu/vulkan/VulkanResult.h"
#include "engine/platform/SharedLibrary.h"

namespace morvane {

#define MORVANE_DEFINE_VULKAN_FUNCTION(name) PFN_##name name = nullptr;
MORVANE_VULKAN_FUNCTIONS(MORVANE_DEFINE_VULKAN_FUNCTION)
#undef MORVANE_DEFINE_VULKAN_FUNCTION

Result loadVulkanFunctions(const char* loaderName) {
    std::string error;
    // After success the library stays open, since the global pointers lead into it.
    void* const loader = platform::loadSystemLibrary(loaderName, error);
    if (!loader) {
        logInfo("Failed to load {} from the system's library folders: {}", loaderName, error);
        return Result::internalErrorFmt("Failed to load {} from PATH", loaderName).logSevere();
    }

    // Each is looked up before any is replaced, so that a library without them leaves the loaded functions alone.
#define MORVANE_FIND_VULKAN_FUNCTION(name)                                                              \
    const auto found_##name = reinterpret_cast<PFN_##name>(platform::findSymbol(loader, #name, error)); \
    if (!found_##name) {                                                                                \
        platform::unloadSharedLibrary(loader);                                                          \
        return Result::internalErrorFmt("Failed GetProcAddress() on {}", loaderName).logSevere();       \
    }
    MORVANE_VULKAN_FUNCTIONS(MORVANE_FIND_VULKAN_FUNCTION)
#undef MORVANE_FIND_VULKAN_FUNCTION
#define MORVANE_SET_VULKAN_FUNCTION(name) name = found_##name;
    MORVANE_VULKAN_FUNCTIONS(MORVANE_SET_VULKAN_FUNCTION)
#undef MORVANE_SET_VULKAN_FUNCTION

    logInfo("Loaded Vulkan-1 from {}", platform::sharedLibraryPath(loader));
    return {};
}

Result checkVulkanLoader(uint32_t apiVersion) {
    // A list of drivers left in the environment would be used in place of the system's own.
    if (const char* drivers = std::getenv("VK_ICD_FILENAMES")) {
        logWarning("VK_ICD_FILENAMES={}\nClearing that variable", drivers);
        // Has to happen before an instance is created, because that is when the loader looks for
        // drivers.
        unsetenv("VK_ICD_FILENAMES");
    } else {
        logInfo("No VK_ICD_FILENAMES");
    }

    logInfo("Verifying {} exists and is sufficient", kVulkanLoaderName);
    // Being static, the load runs once and its result is kept, failure included. The trial below
    // runs on each call, so another `apiVersion` is still tested.
    static const Result loaded = loadVulkanFunctions(kVulkanLoaderName);
    TRY(loaded);

    VkApplicationInfo application = kVulkanApplicationInfo;
    application.apiVersion = apiVersion;
    const VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, .pApplicationInfo = &application};
    VkInstance instance = VK_NULL_HANDLE;
    // A loader that knows only Vulkan 1.0 refuses a higher version here with
    // `VK_ERROR_INCOMPATIBLE_DRIVER`.
    if (const VkResult result = vkCreateInstance(&info, nullptr, &instance); result != VK_SUCCESS) {
        return Result::internalErrorFmt("vkCreateInstance failed with {}", result).logSevere();
    }
    vkDestroyInstance(instance, nullptr);
    return {};
}

} // namespace morvane
