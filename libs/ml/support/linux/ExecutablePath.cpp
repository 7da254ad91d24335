#include "libs/ml/support/linux/ExecutablePath.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/OsErrorMessage.h"

#include <unistd.h>

namespace nerisupport::linux_executable {

std::string executable_path_from_link(const char* link) {
    // One character more than the longest path taken: a result that fills the buffer did not fit.
    std::array<char, kMaxPathCharacters + 1> buffer{};
    const ssize_t result = ::readlink(link, buffer.data(), buffer.size());
    if (result <= 0) {
        const int error = result < 0 ? errno : EINVAL;
        throw std::runtime_error("readlink Failed: " + std::to_string(error) +
                                 "\nError Message: " + os_error_message(error) + "\n");
    }
    const auto length = static_cast<size_t>(result);
    if (length > kMaxPathCharacters) {
        throw std::runtime_error(
            "Insufficient buffer size to get executable path: path character count is longer than " +
            std::to_string(kMaxPathCharacters));
    }
    const std::string path(buffer.data(), length);
    ML_CONDITION(std::strlen(path.c_str()) == length, "Sanity fail: inconsistent string sizes");
    return path;
}

} // namespace nerisupport::linux_executable
