#pragma once

#include <cstddef>
#include <string>

namespace nerisupport::linux_executable {

/// The longest executable path that is read, in characters; a longer one is refused rather than cut short.
inline constexpr size_t kMaxPathCharacters = 4096;

/// The full path that the link `link` names, as UTF-8 text; for the running executable the link is the one that the
/// system keeps for it, "/proc/self/exe". Throws `std::runtime_error` with the system's error number and its text
/// when the link cannot be read, and when the path is longer than `kMaxPathCharacters`.
std::string executable_path_from_link(const char* link);

} // namespace nerisupport::linux_executable
