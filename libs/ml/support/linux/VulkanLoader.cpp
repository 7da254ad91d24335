#include "libs/ml/support/linux/VulkanLoader.h"

#include <dlfcn.h>

namespace nerisupport::linux_vulkan {
namespace {

// The two entry points asked for, declared here so that no Vulkan header is needed.
using GetInstanceProcAddr = void (*(*)(void*, const char*))();
using EnumerateInstanceVersion = int32_t (*)(uint32_t*);
constexpr int32_t kSuccess = 0;

} // namespace

std::variant<uint32_t, std::string> instanceVersion(const char* library) {
    void* loader = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!loader) {
        const char* reason = ::dlerror();
        return std::string(reason ? reason : "the Vulkan loader could not be opened");
    }
    std::variant<uint32_t, std::string> result;
    const auto getProcAddr = reinterpret_cast<GetInstanceProcAddr>(::dlsym(loader, "vkGetInstanceProcAddr"));
    // A 1.0 loader lacks vkEnumerateInstanceVersion.
    const auto enumerate =
        getProcAddr ? reinterpret_cast<EnumerateInstanceVersion>(getProcAddr(nullptr, "vkEnumerateInstanceVersion"))
                    : nullptr;
    uint32_t version = 0;
    if (!getProcAddr) {
        result = std::string("the loader has no vkGetInstanceProcAddr");
    } else if (!enumerate) {
        result = uint32_t{1u << 22};
    } else if (const int32_t status = enumerate(&version); status != kSuccess) {
        result = "vkEnumerateInstanceVersion() call failed with status " + std::to_string(status);
    } else {
        result = version;
    }
    ::dlclose(loader);
    return result;
}

} // namespace nerisupport::linux_vulkan
