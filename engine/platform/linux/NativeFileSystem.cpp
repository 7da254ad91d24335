/*
 * Queries, copies, moves, removes and replaces files and directories on Linux, and reports failure
 * through return values rather than exceptions. Several steps that change the disk first ask
 * FileOperationHook, whose refusal counts as a failure. Moves and replacements build on rename:
 * data is synced under one name, renamed to the final one, and then the directory is synced so
 * that the new name lasts too. Some callers choose their next step by errno, so it has to be read
 * or saved before another call can overwrite it.
 */
#include "engine/platform/NativeFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>

#include "engine/platform/FileOperationHook.h"
#include "engine/platform/NativeFile.h"

namespace morvane::platform {

namespace {

namespace fs = std::filesystem;

// Describes a link itself rather than what it points to, so a dangling link still counts as
// present.
std::optional<struct stat> linkStatus(const std::string& path) {
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0 ? std::optional(status) : std::nullopt;
}

// A bare name such as "a.txt" has an empty parent, which becomes "." so that the result can be
// opened.
std::string directoryOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

// A read-only descriptor is enough for fsync, and lets directories be synced the same way as
// files.
bool syncPath(const std::string& path) {
    if (!FileOperationHook::permits(FileOperation::Sync, path)) return false;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool synced = ::fsync(descriptor) == 0;
    return ::close(descriptor) == 0 && synced;
}

/// Makes a finished rename last, which the rename stands without. False when the disk failed to: a file system that
/// cannot sync a directory at all has nothing more to do.
bool syncDirectoryOf(const std::string& path) {
    if (syncPath(directoryOf(path))) return true;
    return errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

/// Nothing when the directory cannot be read to its end.
std::optional<std::vector<DirectoryEntry>> readDirectory(const std::string& path) {
    // Closes the directory on each return, including the last, where errno is evaluated before
    // closedir can change it.
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(path.c_str()), ::closedir);
    if (!directory) return std::nullopt;
    std::vector<DirectoryEntry> entries;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call because the lookups in the loop body may leave a value behind.
    for (errno = 0; const dirent* found = ::readdir(directory.get()); errno = 0) {
        DirectoryEntry entry{.name = found->d_name, .isDirectory = found->d_type == DT_DIR};
        if (entry.name == "." || entry.name == "..") continue;
        // A link is listed as a directory when its target is one, and some file systems give no
        // type at all, so both cases need a lookup. A dangling link has no status and counts as no
        // directory.
        if (found->d_type == DT_LNK || found->d_type == DT_UNKNOWN) {
            const std::string entryPath = path + '/' + entry.name;
            entry.isLink = isLink(entryPath);
            entry.isDirectory = fileStatus(entryPath).value_or(FileStatus{}).isDirectory;
        }
        entries.push_back(std::move(entry));
    }
    return errno == 0 ? std::optional(std::move(entries)) : std::nullopt;
}

bool renameWithoutReplacing(const std::string& source, const std::string& destination) {
    if (!FileOperationHook::permits(FileOperation::Rename, destination)) return false;
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;

    // Network file systems lack the flag.
    if (linkStatus(destination)) {
        // Gives the caller the same errno that the flag itself would have produced.
        errno = EEXIST;
        return false;
    }
    return ::rename(source.c_str(), destination.c_str()) == 0;
}

// Copies links as links, and fails on pipes, sockets and devices. Each directory is synced after
// its entries, so the sync of the root comes last.
bool copyTreeDurably(const std::string& source, const std::string& destination) {
    const auto status = linkStatus(source);
    if (!status) return false;
    if (S_ISLNK(status->st_mode)) {
        std::error_code error;
        fs::copy_symlink(source, destination, error);
        return !error;
    }
    if (S_ISDIR(status->st_mode)) {
        const auto copyEntry = [&](const DirectoryEntry& entry) {
            return copyTreeDurably(source + '/' + entry.name, destination + '/' + entry.name);
        };
        // An unreadable directory must fail here instead of passing for an empty one, because
        // moveAcrossVolumes deletes the source once the copy has succeeded.
        const auto entries = readDirectory(source);
        if (!entries || !makeDirectory(destination) || !std::ranges::all_of(*entries, copyEntry)) return false;
    } else if (!S_ISREG(status->st_mode) || !copyFile(source, destination)) {
        return false;
    }
    ::chmod(destination.c_str(), status->st_mode & ACCESSPERMS);
    // Follows the chmod, so that the mode is covered as well. The mode itself is set after the
    // entries are copied, since a read-only directory would refuse them.
    return syncPath(destination);
}

bool moveAcrossVolumes(const std::string& source, const std::string& destination) {
    // The copy grows beside the destination, so the closing rename stays within one volume and the
    // final name never shows a half-copied tree.
    const std::string copy = pendingSibling(destination);
    if (copyTreeDurably(source, copy) && renameWithoutReplacing(copy, destination)) {
        syncDirectoryOf(destination);
        // False here means that the destination is in place but the source could not be removed
        // completely.
        return removeTree(source);
    }
    // Removing the partial copy makes calls of its own, which would replace the error that the
    // caller should see.
    const int cause = errno;
    removeTree(copy);
    errno = cause;
    return false;
}

} // namespace

// Follows links, unlike linkStatus, so a dangling link yields nothing.
std::optional<FileStatus> fileStatus(const std::string& path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    const bool isDirectory = S_ISDIR(status.st_mode);
    constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
    // Just one permission class applies, the first that matches: a file of the effective user with
    // mode 0466 is write-protected, although group and others may write.
    const mode_t writeBit = status.st_uid == ::geteuid() ? S_IWUSR : status.st_gid == ::getegid() ? S_IWGRP : S_IWOTH;
    return FileStatus{
        .isDirectory = isDirectory,
        .size = isDirectory ? 0 : static_cast<uint64_t>(status.st_size),
        .lastWriteTime = status.st_mtime,
        .isRegularFile = S_ISREG(status.st_mode),
        .lastWriteNanoseconds = int64_t{status.st_mtim.tv_sec} * kNanosecondsPerSecond + status.st_mtim.tv_nsec,
        .device = uint64_t(status.st_dev),
        .inode = uint64_t(status.st_ino),
        .linkCount = uint64_t(status.st_nlink),
        .writeProtected = (status.st_mode & writeBit) == 0};
}

bool isLink(const std::string& path) {
    const auto status = linkStatus(path);
    return status && S_ISLNK(status->st_mode);
}

// Follows a final link by hand even when its target does not exist, then normalises the rest. With
// /a/link pointing to ../b/file, the join gives /a/../b/file and the result is /b/file. An
// absolute target replaces the whole path in the join.
std::string resolveLinks(const std::string& path) {
    // Ends the walk when links point at each other in a circle.
    constexpr int kMaxLinkDepth = 40;
    std::error_code error;
    fs::path resolved = path;
    for (int depth = 0; depth < kMaxLinkDepth && isLink(resolved); ++depth)
        resolved = resolved.parent_path() / fs::read_symlink(resolved, error);
    const fs::path canonical = fs::weakly_canonical(resolved, error);
    return error ? path : canonical.string();
}

std::string absolutePath(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.string();
}

std::vector<std::string> userMountPoints() {
    // Where desktops and administrators put the disks that a user plugs in or adds.
    constexpr std::string_view kMountParents[] = {"/media/", "/run/media/", "/mnt/"};
    std::vector<std::string> points;
    FILE* table = setmntent("/proc/self/mounts", "r");
    if (!table) return points;
    mntent entry{};
    char buffer[4096];
    while (getmntent_r(table, &entry, buffer, sizeof(buffer))) {
        // Points into the buffer, which the next getmntent_r overwrites, so a match is copied into
        // the list.
        const std::string_view point = entry.mnt_dir;
        const bool isUsers = std::ranges::any_of(kMountParents, [&](std::string_view parent) {
            return point.starts_with(parent) && point.size() > parent.size();
        });
        // Several file systems mounted over one another list the same point repeatedly.
        if (isUsers && std::ranges::find(points, point) == points.end()) points.emplace_back(point);
    }
    endmntent(table);
    return points;
}

// An unreadable directory looks the same as an empty one here; readDirectory keeps them apart.
std::vector<DirectoryEntry> listDirectory(const std::string& path) {
    return readDirectory(path).value_or(std::vector<DirectoryEntry>{});
}

bool makeDirectory(const std::string& path) {
    return FileOperationHook::permits(FileOperation::CreateDirectory, path) && ::mkdir(path.c_str(), ACCESSPERMS) == 0;
}

bool makePrivateDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) return false;
    // mkdir also accepts an existing entry, so what stands there must prove to be a real
    // directory, not a link to one, and belong to the effective user.
    const auto status = linkStatus(path);
    if (!status || !S_ISDIR(status->st_mode) || status->st_uid != ::geteuid()) return false;
    return (status->st_mode & ACCESSPERMS) == S_IRWXU || ::chmod(path.c_str(), S_IRWXU) == 0;
}

bool makePrivateFile(const std::string& path) {
    // O_NOFOLLOW refuses a link as the last part of the path. Without O_TRUNC, an existing file
    // keeps its content.
    const int descriptor =
        TEMP_FAILURE_RETRY(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
    if (descriptor < 0) return false;
    struct stat status{};
    const bool owned = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
    // The mode given to open affects new files only, so an existing one with 0644 is narrowed to
    // 0600 here.
    const bool privateMode = owned && ((status.st_mode & ACCESSPERMS) == (S_IRUSR | S_IWUSR) ||
                                       ::fchmod(descriptor, S_IRUSR | S_IWUSR) == 0);
    ::close(descriptor);
    return privateMode;
}

bool removeFile(const std::string& path) {
    return FileOperationHook::permits(FileOperation::Remove, path) && ::unlink(path.c_str()) == 0;
}

bool removeEmptyDirectory(const std::string& path) {
    return FileOperationHook::permits(FileOperation::Remove, path) && ::rmdir(path.c_str()) == 0;
}

// A link to a directory is removed as a link, and its target is left alone. Failures on entries
// need no check of their own, because rmdir refuses a directory that still holds something.
bool removeTree(const std::string& path) {
    const auto status = linkStatus(path);
    if (!status) return false;
    if (!S_ISDIR(status->st_mode)) return removeFile(path);
    for (const DirectoryEntry& entry : listDirectory(path))
        removeTree(path + '/' + entry.name);
    return removeEmptyDirectory(path);
}

bool linkFile(const std::string& source, const std::string& destination) {
    return FileOperationHook::permits(FileOperation::Create, destination) &&
           ::link(source.c_str(), destination.c_str()) == 0;
}

bool copyFile(const std::string& source, const std::string& destination) {
    constexpr int64_t kChunkBytes = 1 << 20;
    NativeFile from(source, OpenMode::Read);
    if (!from.isOpen()) return false;
    NativeFile to(destination, OpenMode::Write);
    if (!to.isOpen()) return false;

    // A file of 300 bytes gets a 300-byte buffer and one of 5 MiB a 1 MiB buffer. The lower bound
    // of 1 covers an empty file and a failed size(), so that read still has something to ask for.
    std::vector<std::byte> chunk(static_cast<size_t>(std::clamp<int64_t>(from.size(), 1, kChunkBytes)));
    while (const int64_t count = from.read(chunk.data(), std::ssize(chunk))) {
        if (to.write(chunk.data(), count) != count) return false;
    }
    // read returns 0 at the end and also when it fails at once, so the position has to match the
    // size. The destination is closed before its times are set, and a failed close fails the copy.
    if (from.tell() != from.size() || !to.close()) return false;

    if (struct stat status{}; ::stat(source.c_str(), &status) == 0) {
        const timespec times[] = {status.st_atim, status.st_mtim};
        ::utimensat(AT_FDCWD, destination.c_str(), times, 0);
    }
    return true;
}

bool moveWithoutReplacing(const std::string& source, const std::string& destination) {
    if (renameWithoutReplacing(source, destination)) return true;
    // Only a rename refused for crossing volumes leads to a copy; an existing destination, for
    // example, ends the move.
    return errno == EXDEV && moveAcrossVolumes(source, destination);
}

Replacement replaceDurably(const std::string& source, const std::string& target) {
    // Content must reach the disk before the name does, or a crash could leave the target's name
    // on incomplete data.
    if (!syncPath(source)) return Replacement::Failed;
    return replaceSynced(source, target);
}

// Expects the source to be synced already, and hands it the permissions of the file it replaces.
Replacement replaceSynced(const std::string& source, const std::string& target, ReadOnlyTarget readOnly) {
    if (const auto old = linkStatus(target)) {
        if (!S_ISREG(old->st_mode)) {
            errno = EINVAL;
            return Replacement::Failed;
        }
        // rename asks for write access to the directory, not to the target, so a read-only file
        // would be replaced without this check.
        if (readOnly == ReadOnlyTarget::Refuse && ::access(target.c_str(), W_OK) != 0) return Replacement::Failed;
        // Volumes without permissions refuse this, and lose nothing by it.
        ::chmod(source.c_str(), old->st_mode & ACCESSPERMS);
    }
    if (!FileOperationHook::permits(FileOperation::Rename, target) || ::rename(source.c_str(), target.c_str()) != 0)
        return Replacement::Failed;
    // Unsynced still means that the target has been replaced; only its survival of a power loss is
    // uncertain.
    return syncDirectoryOf(target) ? Replacement::Durable : Replacement::Unsynced;
}

bool syncToDisk(const std::string& path) {
    return syncPath(path);
}

// Both paths must exist; they swap in a single step, so neither name is missing at any moment.
Replacement exchangeDurably(const std::string& first, const std::string& second) {
    if (!FileOperationHook::permits(FileOperation::Rename, second) ||
        ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0)
        return Replacement::Failed;
    bool synced = syncDirectoryOf(first);
    // The second sync stands before the && so that it runs even when the first has failed.
    if (directoryOf(first) != directoryOf(second)) synced = syncDirectoryOf(second) && synced;
    return synced ? Replacement::Durable : Replacement::Unsynced;
}

size_t longestFileName(const std::string& directory) {
    // pathconf returns -1 both on an error and when there is no fixed limit, and NAME_MAX serves
    // for both.
    const long longest = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    return longest > 0 ? size_t(longest) : size_t(NAME_MAX);
}

std::string randomNameSuffix() {
    // Eight digits and the terminator: 255 becomes "000000FF".
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", std::random_device{}());
    return digits;
}

// Only makes up a name, with 16 random hex digits, and creates nothing. Staying in the same
// directory is what allows a later rename onto the path.
std::string pendingSibling(const std::string& path) {
    return directoryOf(path) + "/.pending-" + randomNameSuffix() + randomNameSuffix() + ".tmp";
}

} // namespace morvane::platform
