#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace nerisupport {

/// The instance version that the GPU path needs: 1.2, the first with timeline semaphores.
inline constexpr uint32_t kRequiredVulkanMajor = 1;
inline constexpr uint32_t kRequiredVulkanMinor = 2;

/// The answer of `is_gpu_inference_available` for the CPU variable's value (null when unset) and the loader's
/// instance version, packed as Vulkan packs it, or the reason that there is none. Explains a refusal on the standard
/// output, except the one that the variable forces.
bool gpu_available_for(const char* forceCpu, const std::variant<uint32_t, std::string>& version);

} // namespace nerisupport
