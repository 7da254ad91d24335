// The members of Path that touch the disk.

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "engine/core/Assert.h"
#include "engine/core/Filesystem.h"
#include "engine/core/InMemoryFile.h"
#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "engine/core/SystemFile.h"
#include "engine/core/Utf8.h"
#include "engine/platform/KnownFolders.h"
#include "engine/platform/NativeFileSystem.h"
#include "engine/platform/SystemInfo.h"

namespace morvane {

namespace {

using Filesystem::EnumerateAttributes;
using Filesystem::EnumerateResult;

bool inMemory(const Path& path) {
    return path.root() == PathRoot::InMemory;
}

// An in-memory path has no status here, so isDirectory is false and lastWriteTime is -1 for it
// without the disk being asked.
std::optional<platform::FileStatus> diskStatus(const Path& path) {
    return inMemory(path) ? std::nullopt : platform::fileStatus(path.toString());
}

/// "scene 12" is "scene" and 12; a stem without such a number counts from 0.
std::pair<std::string, uint64_t> splitTrailingNumber(const std::string& stem) {
    const size_t blank = stem.rfind(' ');
    // A blank at the very start is not split off, as it would leave an empty stem in front of the
    // number.
    if (blank == std::string::npos || blank == 0) return {stem, 0};
    const char* end = stem.data() + stem.size();
    uint32_t number = 0;
    const auto [parsedTo, error] = std::from_chars(stem.data() + blank + 1, end, number);
    // The digits must reach the end and fit 32 bits. "scene 12b", "scene " and "scene 5000000000"
    // therefore stay whole and count from 0. The result is widened to 64 bits, so counting on from
    // the largest number does not wrap.
    if (error != std::errc{} || parsedTo != end) return {stem, 0};
    return {stem.substr(0, blank), number};
}

} // namespace

bool Path::exists() const {
    return inMemory(*this) ? InMemoryFile::exists(*this) : diskStatus(*this).has_value();
}

bool Path::isFile() const {
    if (inMemory(*this)) return exists();
    // A pipe or a device is no file: reading one could wait for ever.
    const auto status = diskStatus(*this);
    return status && status->isRegularFile;
}

bool Path::isDirectory() const {
    const auto status = diskStatus(*this);
    return status && status->isDirectory;
}

uint64_t Path::fileSize() const {
    return inMemory(*this) ? InMemoryFile::assetSize(*this) : diskStatus(*this).value_or(platform::FileStatus{}).size;
}

int64_t Path::lastWriteTime() const {
    const auto status = diskStatus(*this);
    return status ? status->lastWriteTime : -1;
}

// Mode and share matter on disk only; an in-memory asset is opened the same way whatever they say.
std::unique_ptr<File> Path::open(OpenMode mode, ShareMode share) const {
    return inMemory(*this) ? InMemoryFile::open(*this) : SystemFile::open(*this, mode, share);
}

std::optional<std::string> Path::readAll() const {
    const std::unique_ptr<File> file = open();
    if (!file) return std::nullopt;
    std::string content = file->readAll();
    // A read that stops early gives fewer bytes than the size, and the partial text is discarded
    // instead of being taken for the whole file.
    return std::ssize(content) == file->size() ? std::optional(std::move(content)) : std::nullopt;
}

bool Path::createDirectory() const {
    // Whatever exists already decides the answer: a directory is success, a file in its place is
    // failure. This also ends the recursion at the first parent that is there.
    if (const auto status = diskStatus(*this)) return status->isDirectory;
    if (!isValid() || inMemory(*this)) return false;
    // As an external path the text includes the root's own directory, so that this and the folders
    // above it can be created as well.
    if (m_root != PathRoot::RawExternal) return toRawExternal().createDirectory();
    if (!MORVANE_VERIFY(!m_relative.empty(), "Path::createDirectory: attempting to create an empty path")) return false;

    // Parents come first, since a single step makes one level. With only "/a" present, "/a/b/c"
    // recurses to "/a/b", creates that and then itself.
    const Path above = parent();
    if (!above.m_relative.empty() && !above.createDirectory()) return false;
    // Another thread may create the same directory meanwhile. Any other failure keeps its own cause as the last error,
    // for the user to be told why.
    return createSingleDirectory() || (platform::lastErrorCode() == EEXIST && isDirectory());
}

bool Path::createSingleDirectory() const {
    return !inMemory(*this) && platform::makeDirectory(toString());
}

bool Path::deleteFile() const {
    return !inMemory(*this) && platform::removeFile(toString());
}

// Anything but a directory on disk gives false, a missing path and an in-memory one included.
bool Path::deleteDirectory() const {
    return isDirectory() && platform::removeTree(toString());
}

bool Path::remove() const {
    return isDirectory() ? deleteDirectory() : deleteFile();
}

bool Path::moveTo(const Path& destination) const {
    if (inMemory(*this) || inMemory(destination)) return false;
    if (platform::moveWithoutReplacing(toString(), destination.toString())) return true;
    logInfo("Move File at {} to {} with failure {}", *this, destination, lastErrorMessage());
    return false;
}

bool Path::copyTo(const Path& destination) const {
    if (inMemory(*this) || !isFile()) return false;
    // The bytes go to the hidden sibling. When the copy or the commit fails, the destructor
    // deletes the sibling and the destination keeps its old content.
    PendingFile copy(destination);
    return platform::copyFile(toString(), copy.path().toString()) && copy.commit();
}

Path Path::uniqueSibling() const {
    Path candidate = *this;
    // Counting starts at the number the stem already has, and that number is tried again with
    // three digits. If "scene 012.png" exists, the first candidate is the same name and the next
    // is "scene 013.png"; if "scene.png" exists, it is "scene 000.png". Nothing is created, so the
    // name is free only at the moment of the check.
    for (auto [base, number] = splitTrailingNumber(stem()); candidate.exists(); ++number)
        candidate = withStem(fmt::format("{} {:03}", base, number));
    return candidate;
}

std::vector<Path> Path::getFiles(std::span<const std::string> globs, bool recursive) const {
    std::vector<Path> files;
    Filesystem::walkDirectory(*this, globs, recursive,
                              [&](const Path& directory, std::string_view name, EnumerateAttributes attributes) {
                                  // Files are joined to the directory the walk is in, so those
                                  // found deeper keep their subfolders in the path. The order is
                                  // the walk's own; nothing is sorted afterwards.
                                  if (hasAny(attributes, EnumerateAttributes::File)) files.push_back(directory / name);
                                  return EnumerateResult::Continue;
                              });
    return files;
}

std::vector<Path> Path::listFiles(std::string_view glob, bool recursive) const {
    // An empty glob becomes "*". The array lives until getFiles returns, which matters because
    // that takes only a span of it.
    const std::string globs[] = {std::string(glob.empty() ? "*" : glob)};
    return getFiles(globs, recursive);
}

std::vector<Path> Path::getSubdirectories(bool includeHidden) const {
    std::vector<Path> directories;
    // Names are joined to this path itself, and hidden directories are left out unless they are
    // asked for.
    Filesystem::forEachEntry(*this, {}, [&](const Path&, std::string_view name, EnumerateAttributes attributes) {
        if (hasAny(attributes, EnumerateAttributes::Directory) &&
            (includeHidden || !hasAny(attributes, EnumerateAttributes::Hidden)))
            directories.push_back(join(name));
        return EnumerateResult::Continue;
    });
    return directories;
}

std::optional<Path> Path::createTempFile(std::string_view prefix, std::string_view extension) {
    constexpr int kAttempts = 50;
    // A prefix taken from a long file name loses its end where the name would be longer than the folder admits.
    const size_t longest = platform::longestFileName(Path(PathRoot::TempDirectory).toString());
    // The suffix drawn here serves only for its length; each attempt below draws its own. With a
    // limit of 255, a suffix of 8 and ".tmp", 243 bytes remain for the prefix. The minimum keeps
    // the unsigned subtraction from wrapping: a suffix and extension that are too long leave 0.
    const size_t room = longest - std::min(longest, platform::randomNameSuffix().size() + extension.size());
    const std::string_view kept = utf8Prefix(prefix, room);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const Path path(PathRoot::TempDirectory, fmt::format("{}{}{}", kept, platform::randomNameSuffix(), extension));
        // The check comes first so that an existing file is not opened for writing. A failed open
        // just costs an attempt, and the opened file is let go at once, which leaves it empty for
        // the caller.
        if (!path.exists() && path.open(OpenMode::Write)) return path;
    }
    MORVANE_FAIL("Failed to create temp file {} {}", prefix, extension);
    return std::nullopt;
}

std::optional<Path> Path::createTempDirectory(std::string_view prefix, const Path& parent) {
    constexpr int kAttempts = 20;
    // A file in the parent's place is no reason to make it: the directory below it fails on its own.
    if (!parent.exists() && !parent.createDirectory()) {
        logSevere("Failed to create parent of temp directory {}", parent);
        return std::nullopt;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const Path path = parent / fmt::format("{}{}", prefix, platform::randomNameSuffix());
        // Only a name that is already taken leads to another attempt. A failed creation ends the
        // search at once, unlike in createTempFile.
        if (path.exists()) continue;
        if (path.createSingleDirectory()) return path;
        logSevere("Failed to create temp directory {}", path);
        return std::nullopt;
    }
    MORVANE_FAIL("Failed to find a name for temp directory {} / {}", parent, prefix);
    return std::nullopt;
}

std::vector<Path> listDrives() {
    std::vector<Path> drives{Path::external("/")};
    // A home of "/" is skipped, as the top of the file system is already the first entry.
    if (const auto home = platform::knownFolderPath(platform::KnownFolder::Home); home && *home != "/")
        drives.push_back(Path::external(*home));
    for (const std::string& point : platform::userMountPoints())
        drives.push_back(Path::external(point));
    return drives;
}

} // namespace morvane
