/*
 * Creates the Vulkan instance and the messenger that passes Vulkan's own messages to the log.
 * `create` gathers extension names, decides whether validation can run, makes the instance and
 * hands the handle to a `VulkanInstance`, which owns it from then on. The messenger comes last
 * because its functions are looked up through the finished instance, and the destructor undoes the
 * two in the opposite order. The function pointers of the loader must be filled in before `create`
 * runs, since it starts by listing what the loader offers.
 */
#include "engine/gpu/vulkan/VulkanInstance.h"

#include <algorithm>
#include <string_view>

#include "engine/core/Log.h"
#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {
namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

/// What a headset's runtime shares memory, fences and semaphores through. The instance carries them wherever the loader
/// offers them, with or without a headset, so that one switched on while the program runs can render with it.
constexpr const char* kSharingExtensions[] = {
    VK_KHR_SURFACE_EXTENSION_NAME,
    VK_KHR_EXTERNAL_MEMORY_CAPABILITIES_EXTENSION_NAME,
    VK_KHR_EXTERNAL_FENCE_CAPABILITIES_EXTENSION_NAME,
    VK_KHR_EXTERNAL_SEMAPHORE_CAPABILITIES_EXTENSION_NAME,
    VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME,
};

LogLevel logLevelOf(VkDebugUtilsMessageSeverityFlagBitsEXT severity) {
    switch (severity) {
        case VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT: return LogLevel::Verbose;
        case VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT: return LogLevel::Info;
        case VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT: return LogLevel::Warning;
        // Errors land here, and so would a severity unknown to this switch, which is then logged
        // loudly rather than lost.
        default: return LogLevel::Severe;
    }
}

// Vulkan calls this from inside the call that raised the message, on that call's thread.
VKAPI_ATTR VkBool32 VKAPI_CALL vulkanDebugMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                  VkDebugUtilsMessageTypeFlagsEXT,
                                                  const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    Logger::log(logLevelOf(severity), "[VULKAN] {}", data->pMessage);
    // `VK_TRUE` would ask for the Vulkan call that raised the message to be aborted.
    return VK_FALSE;
}

// Naming a layer that is not installed makes `vkCreateInstance` fail, so `create` asks here first
// and goes on without validation.
bool hasValidationLayer() {
    return std::ranges::any_of(enumerateVulkan<VkLayerProperties>(vkEnumerateInstanceLayerProperties),
                               [](const auto& layer) { return std::string_view(layer.layerName) == kValidationLayer; });
}

/// The names point into `desc`.
std::vector<const char*> instanceExtensions(const VulkanInstanceDesc& desc) {
    std::vector<const char*> names;
    // Compares the text, not the pointers: the window and the headset may both ask for the same
    // extension through different strings.
    const auto add = [&names](const char* name) {
        if (std::ranges::find(names, std::string_view(name)) == names.end()) names.push_back(name);
    };
    // These are added without a look at what the loader supports, so a missing one makes
    // `vkCreateInstance` fail instead of being dropped.
    for (const std::string& name : desc.windowExtensions)
        add(name.c_str());
    for (const std::string& name : desc.headsetExtensions)
        add(name.c_str());
    for (const auto& extension :
         enumerateVulkan<VkExtensionProperties>(vkEnumerateInstanceExtensionProperties, nullptr)) {
        const std::string_view name = extension.extensionName;
        logInfo("Vulkan supported extension: {} ({})", name, extension.specVersion);
        // The constant is added, not `name`, which points into a list that is gone once the loop
        // ends.
        if (name == VK_EXT_DEBUG_UTILS_EXTENSION_NAME) add(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        for (const char* sharing : kSharingExtensions)
            if (name == sharing) add(sharing);
    }
    return names;
}

} // namespace

ResultOf<std::unique_ptr<VulkanInstance>> VulkanInstance::create(const VulkanInstanceDesc& desc) {
    std::vector<const char*> extensions = instanceExtensions(desc);
    const bool validates = desc.debugContext && hasValidationLayer();
    // Shader printing is a feature of the validation layer, so without the layer the request is
    // dropped.
    const bool prints = validates && desc.shaderDebugPrintf;
    // The layer itself provides this extension, so the loader's own list, read with a null layer
    // name, need not show it.
    if (prints) extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);

    // Both structs are reached through pointers from `info`, so they have to live until
    // `vkCreateInstance` returns.
    const VkValidationFeatureEnableEXT debugPrintf = VK_VALIDATION_FEATURE_ENABLE_DEBUG_PRINTF_EXT;
    const VkValidationFeaturesEXT validationFeatures{.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT,
                                                     .enabledValidationFeatureCount = 1,
                                                     .pEnabledValidationFeatures = &debugPrintf};
    const VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
                                    .pNext = prints ? &validationFeatures : nullptr,
                                    .pApplicationInfo = &kVulkanApplicationInfo,
                                    .enabledLayerCount = validates ? 1u : 0u,
                                    .ppEnabledLayerNames = &kValidationLayer,
                                    .enabledExtensionCount = static_cast<uint32_t>(extensions.size()),
                                    .ppEnabledExtensionNames = extensions.data()};
    VkInstance handle = VK_NULL_HANDLE;
    if (const VkResult result = vkCreateInstance(&info, nullptr, &handle); result != VK_SUCCESS) {
        return Result::internalErrorFmt("VkCreateInstance failed - {}", result).reportAsAssertion();
    }
    auto instance = std::make_unique<VulkanInstance>(handle);
    // Copies the names into strings, because the pointers lead into `desc`, which the caller may
    // discard.
    instance->m_extensions.assign(extensions.begin(), extensions.end());
    instance->createMessenger(desc.debugContext);
    return instance;
}

VulkanInstance::~VulkanInstance() {
    // The messenger belongs to the instance and has to go before it. It is null if the extension
    // was absent.
    if (m_messenger) {
        function<PFN_vkDestroyDebugUtilsMessengerEXT>("vkDestroyDebugUtilsMessengerEXT")(m_instance, m_messenger,
                                                                                         nullptr);
    }
    vkDestroyInstance(m_instance, nullptr);
}

// A failure here is only logged: the instance still works without its messages.
void VulkanInstance::createMessenger(bool allSeverities) {
    const auto create = function<PFN_vkCreateDebugUtilsMessengerEXT>("vkCreateDebugUtilsMessengerEXT");
    if (!create) {
        logInfo("ERROR: Vulkan debug callback reporter extension not available");
        return;
    }

    VkDebugUtilsMessengerCreateInfoEXT info{.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
                                            .messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                                            .messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                                           VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                                           VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT,
                                            .pfnUserCallback = vulkanDebugMessage};
    // Without a debug context only errors reach the log.
    if (allSeverities) {
        info.messageSeverity |= VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    }
    if (create(m_instance, &info, nullptr, &m_messenger) != VK_SUCCESS) {
        logInfo("ERROR: Vulkan unable to set debug callback.");
    }
}

} // namespace morvane
