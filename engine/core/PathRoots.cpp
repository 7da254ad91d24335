/*
 * Keeps one process-wide table that gives each root its directory, together with the open lock
 * file of the temporary directory. Initialisation asks the system for its folders, locks a
 * temporary directory, joins these bases with the layout's entries and stores the results, which
 * rootDirectory then looks up. The folders found on the way are external paths, because the named
 * roots have no directory yet. No mutex guards the table. Releasing the temporary directory
 * empties and removes it, but leaves the table as it is.
 */
#include "engine/core/PathRoots.h"

#include <array>

#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/Product.h"
#include "engine/platform/KnownFolders.h"
#include "engine/platform/NativeFileSystem.h"
#include "engine/platform/SystemInfo.h"

namespace morvane {

namespace {

using platform::KnownFolder;

// Taking the lock and emptying the directory share this name, because the emptying must spare the
// file that holds the lock.
constexpr std::string_view kLockFileName = "pid.lock";

// The directories are indexed by the value of PathRoot, and an empty string means that the root
// has none. The lock lasts as long as tempLock keeps its file open.
struct Roots {
    std::array<std::string, kPathRootCount> directories;
    std::unique_ptr<File> tempLock;
};

/// Never destroyed, so that static destructors may use paths.
Roots& roots() {
    static Roots& instance = *new Roots;
    return instance;
}

template <class... Args>
LocId startupError(fmt::format_string<Args...> format, Args&&... args) {
    return LocId::literal(fmt::format(format, std::forward<Args>(args)...));
}

std::optional<Path> knownFolder(KnownFolder folder) {
    const auto path = platform::knownFolderPath(folder);
    return path ? std::optional(Path::external(*path)) : std::nullopt;
}

void logLocation(std::string_view label, const Path& path) {
    logInfo("Location::{}: {} '{}'", label, path.isDirectory(), path);
}

// The user id keeps users of a shared temporary folder apart. If the system names no such folder,
// the result lies under Invalid, where createDirectory makes nothing.
Path makerTempFolder() {
    return knownFolder(KnownFolder::Temp).value_or(Path()) / fmt::format("{}-{}", kMakerName, platform::userId());
}

// Stops at the first entry that cannot be removed, so after false some of the others may remain.
bool removeAllButLockFile(const Path& directory) {
    for (const platform::DirectoryEntry& entry : platform::listDirectory(directory.toString())) {
        const std::string path = directory.toString() + '/' + entry.name;
        if (entry.name != kLockFileName && !platform::removeTree(path)) {
            logWarning("Couldn't remove {}", path);
            return false;
        }
    }
    return true;
}

/// Null when a running process holds the directory, or when it cannot be emptied.
std::unique_ptr<File> acquireTempDirectoryLock(const Path& directory) {
    const Path lockPath = directory / kLockFileName;
    // The directory must exist before the lock file can be opened in it. A link in the lock file's
    // place is refused, as opening it for writing would reach the file it leads to.
    if (!platform::makePrivateDirectory(directory.toString()) || platform::isLink(lockPath.toString())) return nullptr;
    // Others may read the file while it is open, but not open it for writing, and that is what
    // keeps a second process out.
    std::unique_ptr<File> lock = lockPath.open(OpenMode::Write, ShareMode::ShareRead);
    // Emptying waits until the lock is held; otherwise it could delete the files of a process
    // still using the directory. On failure the local lock is closed on return.
    if (!lock || !removeAllButLockFile(directory)) return nullptr;
    // The number is for the curious; the lock holds without it.
    static_cast<void>(lock->writeAll(std::to_string(platform::processId())));
    return lock;
}

ResultOf<Path> lockTempDirectory(std::string_view applicationName) {
    const std::optional<Path> makerFolder = privateTempFolder();
    if (!makerFolder) return startupError("Couldn't make temp dir {}", makerTempFolder());

    const Path preferred = *makerFolder / applicationName;
    std::unique_ptr<File>& lock = roots().tempLock;
    // A repeated initialisation under the same name keeps its directory and contents. Acquiring it
    // again would either be refused or empty a directory in use.
    if (lock && lock->path().parent() == preferred) return preferred;
    if ((lock = acquireTempDirectoryLock(preferred))) return preferred;

    logWarning("Cannot use temp dir {}, trying again", preferred);
    // The preferred directory may belong to another running instance, so this one gets its own:
    // for the name "editor", that is "editor-" and a random suffix. It is then locked like the
    // preferred one.
    const std::optional<Path> fresh = Path::createTempDirectory(fmt::format("{}-", applicationName), *makerFolder);
    if (!fresh) return startupError("Couldn't choose temp dir name in {}", *makerFolder);
    if (!(lock = acquireTempDirectoryLock(*fresh))) return startupError("Couldn't make temp dir {}", *fresh);
    return *fresh;
}

// Gives nothing when the documents folder is unknown or the subfolder cannot be created; the
// caller then falls back to the application data.
std::optional<Path> createUserDataFolder(std::string_view subfolder) {
    const std::optional<Path> documents = knownFolder(KnownFolder::Documents);
    if (!documents) {
        logSevere("Get UserData: error {:08x}", platform::lastErrorCode());
        return std::nullopt;
    }
    const Path folder = *documents / subfolder;
    if (!folder.createDirectory()) {
        logSevere("Create UserData {} failed", folder);
        return std::nullopt;
    }
    return folder;
}

} // namespace

// An empty relative text stands for the base itself. The order of the entries has no effect, as
// each root fills its own slot. Roots not listed, such as ImportDirectory, stay without a
// directory.
FolderLayout FolderLayout::standard() {
    using enum PathRoot;
    using enum BaseLocation;
    const std::string subfolder = fmt::format("{}/{}", kMakerName, kProductName);
    return {.appDataSubfolder = subfolder,
            .userDataSubfolder = subfolder,
            .entries = {{UsdDataDirectory, Executable, "usd_plugins"},
                        {DataDirectory, Executable, "data"},
                        {RawAssetsDirectory, Executable, "assets/raw"},
                        {InstalledCacheDirectory, Executable, "assets/cache"},
                        {InstalledAssetsDirectory, Executable, "assets/installed"},
                        {WritableCacheDirectory, AppData, "assets/cache"},
                        {MiscDirectory, AppData, "misc"},
                        {PreferenceDirectory, AppData, "pref"},
                        {TempDirectory, Temp, ""},
                        {UserAssetsDirectory, UserData, ""},
                        {LogDirectory, UserData, "Logs"},
                        {Scratch, UserData, "Scratch"},
                        {ExecutableDirectory, Executable, ""},
                        {SignedResources, Executable, ""},
                        {UnsignedResources, Executable, ""}}};
}

Result initPathRoots(const FolderLayout& layout, std::string_view applicationName) {
    const std::optional<Path> executable = knownFolder(KnownFolder::Executable);
    if (!executable) return startupError("Internal error: GetModuleFileNameW: {} {:08x}", 0, platform::lastErrorCode());

    const std::optional<Path> localAppData = knownFolder(KnownFolder::LocalAppData);
    if (!localAppData) return startupError("Get LocalAppData: error {:08x}", platform::lastErrorCode());
    // This path is only put together here, not created; that is left to whoever first writes below
    // it.
    const Path appData = *localAppData / layout.appDataSubfolder;
    logLocation("AppDataDirectory", appData);

    TRY_ASSIGN(const Path temp, lockTempDirectory(applicationName));
    logLocation("TempDataDirectory", temp);

    const Path userData = createUserDataFolder(layout.userDataSubfolder).value_or(appData);
    logLocation("UserDataDirectory", userData);

    // The order must follow BaseLocation, whose values index this array.
    const Path bases[] = {*executable, userData, appData, temp};
    // Clearing waits until the bases are known, so an earlier failure leaves the previous table
    // intact. It also keeps roots that this layout omits from retaining an old directory.
    roots().directories = {};
    for (const auto& [root, base, relative] : layout.entries) {
        // Invalid must keep its empty slot, because rootDirectory answers with it for every root
        // that is not valid. An external text is already complete and needs no directory in front.
        // The check also keeps the index inside the array.
        if (Path(root).isValid() && root != PathRoot::RawExternal)
            roots().directories[static_cast<size_t>(root)] = (bases[static_cast<size_t>(base)] / relative).toString();
    }

    // In the standard layout this is the locked directory itself, which exists. A layout that puts
    // the root in a subfolder has it created here.
    if (const Path tempRoot(PathRoot::TempDirectory); !tempRoot.createDirectory())
        return startupError("Could not create {}", tempRoot);
    return {};
}

void releaseTempDirectory() {
    // Moving the lock out makes a second call do nothing, while the file stays open until this
    // function returns.
    const std::unique_ptr<File> lock = std::move(roots().tempLock);
    if (!lock) return;
    // The lock file goes last: from then on another process may move in, and nothing of its must be deleted.
    const Path directory = lock->path().parent();
    removeAllButLockFile(directory);
    lock->path().deleteFile();
    // Only an empty directory is removed, so one that another process has begun to fill stays.
    platform::removeEmptyDirectory(directory.toString());
}

const std::string& rootDirectory(PathRoot root) {
    // The reference leads into the table itself, so a later initPathRoots changes the text behind
    // it.
    return roots().directories[static_cast<size_t>(Path(root).isValid() ? root : PathRoot::Invalid)];
}

std::optional<Path> privateTempFolder() {
    const Path folder = makerTempFolder();
    const bool usable = folder.parent().createDirectory() && platform::makePrivateDirectory(folder.toString());
    return usable ? std::optional(folder) : std::nullopt;
}

} // namespace morvane
