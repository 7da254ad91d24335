#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Paths are the operating system's bytes, passed through unchanged. A failure leaves its cause in the last error.

namespace morvane::platform {

struct FileStatus {
    bool isDirectory = false;
    uint64_t size = 0;
    int64_t lastWriteTime = 0; ///< Unix seconds.
    /// Neither a directory nor a device, pipe or socket, which a read could wait on for ever.
    bool isRegularFile = false;
    /// The time of the last write to the nanosecond, as the file system keeps it; 0 where it keeps none.
    int64_t lastWriteNanoseconds = 0;
    /// Which file it is: another file put in its place, or a link turned to another, has other numbers.
    uint64_t device = 0, inode = 0;
    /// How many names the file has in its file system: more than one for a file with hard links.
    uint64_t linkCount = 0;
    /// Its permissions deny this user writing it, as they read for anyone: a user who may write everything, such as
    /// root, still finds a file made read-only protected.
    bool writeProtected = false;
};

struct DirectoryEntry {
    std::string name;
    bool isDirectory = false; ///< Also for a link to a directory.
    bool isLink = false;
};

/// Follows links.
std::optional<FileStatus> fileStatus(const std::string& path);
bool isLink(const std::string& path);
/// Where the links in `path` lead, even if nothing is there yet.
std::string resolveLinks(const std::string& path);
std::string absolutePath(const std::string& path);

/// In no particular order, without "." and "..".
std::vector<DirectoryEntry> listDirectory(const std::string& path);

/// The folders where the user's other disks are mounted: those below /media, /run/media and /mnt, in the order of
/// the mount table.
std::vector<std::string> userMountPoints();

bool makeDirectory(const std::string& path);
/// Makes sure that `path` is a real directory that belongs to this user and admits nobody else.
bool makePrivateDirectory(const std::string& path);

/// Makes sure that `path` is a regular file that belongs to this user and that nobody else may read or write; creates
/// it empty when it is missing and leaves the content of one that exists.
bool makePrivateFile(const std::string& path);

bool removeFile(const std::string& path);
bool removeEmptyDirectory(const std::string& path);
/// Removes a file, a link, or a directory with all that it can below it. Links are never followed.
bool removeTree(const std::string& path);

/// Copies the content and the time stamp.
bool copyFile(const std::string& source, const std::string& destination);
/// Gives the file at `source` a second name, `destination`, on the same volume. Fails if anything is at `destination`.
bool linkFile(const std::string& source, const std::string& destination);

/// Fails if anything is at `destination`. Across volumes it copies, and removes the source once the copy is safe.
bool moveWithoutReplacing(const std::string& source, const std::string& destination);

/// How far a replacement went.
enum class Replacement {
    Failed,   ///< Nothing changed.
    Unsynced, ///< The new content is in place, but its directory did not reach the disk: a power loss may undo it.
    Durable,
};

/// Whether a replacement may take the place of a target that this user may not write.
enum class ReadOnlyTarget { Refuse, Replace };

/// Syncs `source` and renames it over `target` in the same directory, keeping the target's permissions.
Replacement replaceDurably(const std::string& source, const std::string& target);
/// `replaceDurably` of a source that the caller has synced, and told of if that failed.
Replacement replaceSynced(const std::string& source, const std::string& target,
                          ReadOnlyTarget readOnly = ReadOnlyTarget::Refuse);

/// Waits until the file or directory is on the disk.
bool syncToDisk(const std::string& path);
/// Swaps what the two paths name in one step, once the caller has synced `first`. Both must exist, on one volume.
Replacement exchangeDurably(const std::string& first, const std::string& second);

/// The longest name that a file may have in `directory`, in bytes.
size_t longestFileName(const std::string& directory);

/// Eight upper-case hexadecimal digits, drawn afresh.
std::string randomNameSuffix();
/// A fresh hidden name in the directory of `path`.
std::string pendingSibling(const std::string& path);

} // namespace morvane::platform
