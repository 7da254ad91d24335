#pragma once

#include <string>
#include <string_view>

namespace formats {

/// The name as one line of printable UTF-8, as text formats and JSON strings take it: control characters and bytes
/// that are no valid UTF-8 become "_", so that a name can never end a line and start a directive. An empty name
/// becomes `fallback`.
std::string cleanName(std::string_view name, std::string_view fallback = "unnamed");

} // namespace formats
