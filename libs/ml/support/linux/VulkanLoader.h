#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace nerisupport::linux_vulkan {

/// The instance version that the Vulkan loader `library` reports, packed as Vulkan packs it, or why there is none.
/// The loader is opened by name for the question and closed again.
std::variant<uint32_t, std::string> instanceVersion(const char* library);

} // namespace nerisupport::linux_vulkan
