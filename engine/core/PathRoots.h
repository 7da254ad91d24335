#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Path.h"
#include "engine/core/Result.h"

namespace morvane {

enum class BaseLocation {
    Executable,
    UserData, ///< In the user's documents; the same as `AppData` for a user who has none.
    AppData,
    Temp, ///< This process's own, locked directory.
};

/// Where each root lies.
struct FolderLayout {
    struct Entry {
        PathRoot root;
        BaseLocation base;
        std::string relative;
    };

    std::string appDataSubfolder;
    std::string userDataSubfolder;
    std::vector<Entry> entries;

    /// The layout of the application, which its tests and generators share.
    static FolderLayout standard();
};

/// Gives the roots their directories, before any other thread uses paths. The temporary directory is locked for this
/// process and emptied of what an earlier one left. The error is a literal text: no translation can be found yet.
Result initPathRoots(const FolderLayout& layout, std::string_view applicationName);

/// Deletes the temporary directory and gives up its lock, at a normal exit.
void releaseTempDirectory();

/// Whether the files below `root` come with the program, rather than from the user.
bool isShipped(PathRoot root);

/// Empty for a root without a directory, and for every root before `initPathRoots`.
const std::string& rootDirectory(PathRoot root);

/// The maker's folder in the system's temporary folder, which only this user can enter. It is created if missing.
std::optional<Path> privateTempFolder();

} // namespace morvane
