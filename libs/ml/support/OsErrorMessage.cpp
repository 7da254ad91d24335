#include "libs/ml/support/OsErrorMessage.h"

#include <cstring>

namespace nerisupport {

std::string system_error_text(int code) {
    // The descriptive table answers whether the number is known; strerror_r gives the text in the user's language.
    if (!strerrordesc_np(code)) return "Unknown error occurred.";
    char buffer[256];
    return strerror_r(code, buffer, sizeof buffer);
}

std::string os_error_message(int code) {
    return "OS Error " + std::to_string(static_cast<unsigned>(code)) + ":" + system_error_text(code);
}

} // namespace nerisupport
