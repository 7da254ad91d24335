/*
 * Decides whether ML work may go to a GPU, from an environment variable and the version the Vulkan
 * loader reports. The public queries gather those two inputs and pass them to one rule, which
 * keeps no state and prints why it refuses.
 */
#include "libs/ml/support/GpuAvailability.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "libs/ml/support/GpuAvailabilityRule.h"
#include "libs/ml/support/linux/VulkanLoader.h"

namespace nerisupport {
namespace {

constexpr const char* kVulkanLoader = "libvulkan.so.1";

} // namespace

bool gpu_available_for(const char* forceCpu, const std::variant<uint32_t, std::string>& version) {
    // Only the exact text "1" forces the CPU; "true" or "01" does not.
    if (forceCpu && std::strcmp(forceCpu, "1") == 0) return false;
    if (const auto* reason = std::get_if<std::string>(&version)) {
        std::cout << "Failed to get the Vulkan instance version: " << *reason << '\n';
        return false;
    }
    // Vulkan packs a version as 3 bits of variant, 7 of major, 10 of minor and 12 of patch.
    const uint32_t packed = std::get<uint32_t>(version);
    // For example, 0x402000 unpacks to major 1, minor 2, patch 0.
    const uint32_t major = (packed >> 22) & 0x7f;
    const uint32_t minor = (packed >> 12) & 0x3ff;
    const uint32_t patch = packed & 0xfff;
    // The minor counts only when the majors are equal, so 2.0 passes and 1.1 fails.
    if (major > kRequiredVulkanMajor || (major == kRequiredVulkanMajor && minor >= kRequiredVulkanMinor)) return true;
    std::cout << "Vulkan timeline semaphores are not supported by this Vulkan loader\n"
              << "We expect Vulkan 1.2 or later, but detected: " << major << "." << minor << "." << patch << '\n';
    return false;
}

bool is_gpu_inference_available() {
    const char* forceCpu = std::getenv("ORVEL_X4R_ML_ENGINE_FORCE_USING_CPU");
    // Checked before the call below, whose argument would otherwise query the loader even when the
    // CPU is forced.
    if (forceCpu && std::strcmp(forceCpu, "1") == 0) return false;
    return gpu_available_for(forceCpu, linux_vulkan::instanceVersion(kVulkanLoader));
}

bool is_gpu_io_available() {
    return is_gpu_inference_available();
}

} // namespace nerisupport
