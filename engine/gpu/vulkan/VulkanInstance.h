#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

struct VulkanInstanceDesc {
    std::vector<std::string> windowExtensions;
    /// What a headset's runtime needs.
    std::vector<std::string> headsetExtensions;
    /// Asks for the validation layer, if it is installed, and for messages of every severity.
    bool debugContext = false;
    bool shaderDebugPrintf = false;
};

/// The instance, with a messenger that writes to the log.
class VulkanInstance {
public:
    static ResultOf<std::unique_ptr<VulkanInstance>> create(const VulkanInstanceDesc& desc);

    explicit VulkanInstance(VkInstance ownedInstance) : m_instance(ownedInstance) {}
    ~VulkanInstance();
    VulkanInstance(const VulkanInstance&) = delete;
    VulkanInstance& operator=(const VulkanInstance&) = delete;

    VkInstance handle() const { return m_instance; }
    const std::vector<std::string>& extensions() const { return m_extensions; }

    /// Null when the instance lacks it.
    template <class Function>
    Function function(const char* name) const {
        return reinterpret_cast<Function>(vkGetInstanceProcAddr(m_instance, name));
    }

private:
    void createMessenger(bool allSeverities);

    VkInstance m_instance;
    VkDebugUtilsMessengerEXT m_messenger = VK_NULL_HANDLE;
    std::vector<std::string> m_extensions;
};

} // namespace morvane
