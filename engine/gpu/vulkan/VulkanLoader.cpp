#include "engine/gpu/vulkan/VulkanLoader.h"

#include <cstdlib>

#include "engine/core/Log.h"
#include "engine/gpu/vulkan/VulkanResult.h"
#include "engine/platform/SharedLibrary.h"

namespace morvane {

#define MORVANE_DEFINE_VULKAN_FUNCTION(name) PFN_##name name = nullptr;
MORVANE_VULKAN_FUNCTIONS(MORVANE_DEFINE_VULKAN_FUNCTION)
#undef MORVANE_DEFINE_VULKAN_FUNCTION

namespace {

constexpr const char* kLoaderName = "libvulkan.so.1";

Result loadFunctions() {
    std::string error;
    void* const loader = platform::loadSystemLibrary(kLoaderName, error);
    if (!loader) return Result::internalErrorFmt("Failed to load {}: {}", kLoaderName, error).logSevere();

#define MORVANE_LOAD_VULKAN_FUNCTION(name)                                           \
    name = reinterpret_cast<PFN_##name>(platform::findSymbol(loader, #name, error)); \
    if (!name) return Result::internalErrorFmt("{} lacks {}", kLoaderName, #name).logSevere();
    MORVANE_VULKAN_FUNCTIONS(MORVANE_LOAD_VULKAN_FUNCTION)
#undef MORVANE_LOAD_VULKAN_FUNCTION

    logInfo("Loaded Vulkan from {}", platform::sharedLibraryPath(loader));
    return {};
}

} // namespace

Result checkVulkanLoader(uint32_t apiVersion) {
    // A list of drivers left in the environment would be used in place of the system's own.
    if (const char* drivers = std::getenv("VK_ICD_FILENAMES")) {
        logWarning("VK_ICD_FILENAMES={}\nClearing that variable", drivers);
        unsetenv("VK_ICD_FILENAMES");
    } else {
        logInfo("No VK_ICD_FILENAMES");
    }

    logInfo("Verifying {} exists and is sufficient", kLoaderName);
    static const Result loaded = loadFunctions();
    TRY(loaded);

    VkApplicationInfo application = kVulkanApplicationInfo;
    application.apiVersion = apiVersion;
    const VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, .pApplicationInfo = &application};
    VkInstance instance = VK_NULL_HANDLE;
    if (const VkResult result = vkCreateInstance(&info, nullptr, &instance); result != VK_SUCCESS) {
        return Result::internalErrorFmt("vkCreateInstance failed with {}", result).logSevere();
    }
    vkDestroyInstance(instance, nullptr);
    return {};
}

} // namespace morvane
