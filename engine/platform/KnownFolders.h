#pragma once

#include <optional>
#include <string>

namespace morvane::platform {

enum class KnownFolder {
    Executable, ///< The directory of the running program.
    Home,
    Documents,
    LocalAppData,
    Temp, ///< The system's, which all users share.
};

/// An absolute path. The folder itself need not exist.
std::optional<std::string> knownFolderPath(KnownFolder folder);

} // namespace morvane::platform
