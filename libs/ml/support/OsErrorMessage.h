#pragma once

#include <string>

namespace nerisupport {

/// "OS Error <code>:" and the system's text of the error number `code`, or "Unknown error occurred." for a number
/// that the system does not know.
std::string os_error_message(int code);

} // namespace nerisupport
