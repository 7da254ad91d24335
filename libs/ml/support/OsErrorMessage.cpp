#include "libs/ml/support/OsErrorMessage.h"

#include <cstring>

namespace nerisupport {

std::string os_error_message(int code) {
    // The descriptive table answers whether the number is known; strerror_r gives the text in the user's language.
    std::string text = "Unknown error occurred.";
    if (strerrordesc_np(code)) {
        char buffer[256];
        text = strerror_r(code, buffer, sizeof buffer);
    }
    return "OS Error " + std::to_string(static_cast<unsigned>(code)) + ":" + text;
}

} // namespace nerisupport
