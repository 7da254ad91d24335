#pragma once

#include <string>

namespace nerisupport {

/// The system's text of the error number `code` in the user's language, or "Unknown error occurred." for a number
/// that the system does not know.
std::string system_error_text(int code);

/// "OS Error <code>:" and `system_error_text` of `code`.
std::string os_error_message(int code);

} // namespace nerisupport
