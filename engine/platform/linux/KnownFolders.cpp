/*
 * Finds a user's standard folders as absolute paths from the environment, the account's entry, the
 * desktop's configuration and /proc. Where a variable applies it goes first, and the home folder
 * is the base of most defaults. No path is checked for existence or created, and a folder that
 * cannot be determined gives no value, except the temporary one, which falls back to /tmp.
 */
#include "engine/platform/KnownFolders.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "engine/platform/SystemInfo.h"

namespace morvane::platform {

namespace {

using Folder = std::optional<std::string>;

/// The XDG rules count a relative path as no path.
Folder folderFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    return value && value[0] == '/' ? Folder(value) : std::nullopt;
}

Folder homeFolder() {
    if (Folder home = folderFromEnvironment("HOME")) return home;
    if (const auto account = userAccount(); account && account->home.starts_with('/')) return account->home;
    // Set by hand, as a missing or relative home need not have left an error in errno.
    errno = ENOENT;
    return std::nullopt;
}

Folder xdgFolder(const char* variable, const char* belowHome) {
    if (Folder folder = folderFromEnvironment(variable)) return folder;
    const Folder home = homeFolder();
    // belowHome has to start with a slash, as nothing is put between the two parts.
    return home ? Folder(*home + belowHome) : std::nullopt;
}

/// The value of a line such as XDG_DOCUMENTS_DIR="$HOME/Dokumente" in the desktop's list of user folders.
std::string configuredDocumentsFolder() {
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    std::string value;
    if (const Folder config = xdgFolder("XDG_CONFIG_HOME", "/.config")) {
        std::ifstream file(*config + "/user-dirs.dirs");
        for (std::string line; std::getline(file, line);) {
            // The last matching line wins, and std::quoted takes off the quotes.
            if (line.starts_with(kKey)) std::istringstream(line.substr(kKey.size())) >> std::quoted(value);
        }
    }
    return value;
}

Folder documentsFolder() {
    constexpr std::string_view kHomeVariable = "$HOME";
    const std::string configured = configuredDocumentsFolder();
    if (configured.starts_with('/')) return configured;
    const Folder home = homeFolder();
    if (!home) return std::nullopt;
    // With /home/a as home, "$HOME/Dokumente" loses its first five characters and gives
    // /home/a/Dokumente; a missing entry or another form gives /home/a/Documents.
    return *home + (configured.starts_with(kHomeVariable) ? configured.substr(kHomeVariable.size()) : "/Documents");
}

Folder executableFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::nullopt : Folder(executable.parent_path().string());
}

} // namespace

std::optional<std::string> knownFolderPath(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::Executable: return executableFolder();
        case KnownFolder::Home: return homeFolder();
        case KnownFolder::Documents: return documentsFolder();
        case KnownFolder::LocalAppData: return xdgFolder("XDG_DATA_HOME", "/.local/share");
        case KnownFolder::Temp: return folderFromEnvironment("TMPDIR").value_or("/tmp");
    }
    return std::nullopt;
}

} // namespace morvane::platform
