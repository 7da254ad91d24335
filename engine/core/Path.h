#pragma once

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "engine/core/EnumTable.h"
#include "engine/platform/OpenMode.h"

namespace morvane {

class File;

/// The folders that paths are relative to. Archives store them by name; `initPathRoots` gives them their directories.
enum class PathRoot : int32_t {
    Invalid, ///< No root: the text alone is the path.
    ExecutableDirectory,
    RawAssetsDirectory,
    DataDirectory,
    JsSourceDirectory,
    JsDistDirectory,
    InstalledCacheDirectory,
    WritableCacheDirectory,
    LogDirectory,
    MiscDirectory,
    TempDirectory,
    PreferenceDirectory,
    UserAssetsDirectory,
    InstalledAssetsDirectory,
    ImportDirectory,
    ReferenceImageDirectory,
    ReferenceMeshDirectory,
    InMemory,    ///< Assets registered with `InMemoryFile`.
    RawExternal, ///< The text is a path of the operating system.
    Scratch,
    VireoDataDirectory,
    UsdDataDirectory,
    SignedResources,
    UnsignedResources,
};

inline constexpr int32_t kPathRootCount = static_cast<int32_t>(PathRoot::UnsignedResources) + 1;

const EnumSerialization& enumTableOf(PathRoot);

/// The root that a binary archive of version 1008 or older means by `number`; `Invalid` when there is none.
PathRoot legacyPathRoot(int32_t archiveVersion, int32_t number);
/// How many numbers such an archive's table of roots has; an archive older than every table counts the oldest's.
int32_t legacyPathRootCount(int32_t archiveVersion);

/// A root and a text relative to it. The text is always in normal form: components joined by single "/", none of them
/// "." or "..". Under `Invalid` and `RawExternal` it keeps a leading "/".
class Path {
public:
    Path() = default;
    explicit Path(PathRoot root, std::string_view text = {});

    /// A `RawExternal` path from a dialog or the command line. A relative text starts at the working directory, and an
    /// empty one gives the default path.
    static Path external(std::string_view text);

    PathRoot root() const { return m_root; }
    const std::string& relative() const { return m_relative; }
    bool isValid() const { return m_root > PathRoot::Invalid && static_cast<int32_t>(m_root) < kPathRootCount; }
    /// True for the default path.
    bool empty() const { return m_root == PathRoot::Invalid && m_relative.empty(); }

    /// "/" and "\" both separate components. A ".." that would leave the root is reported and dropped.
    Path& append(std::string_view text);
    Path& append(std::initializer_list<std::string_view> pieces);
    Path join(std::string_view text) const { return Path(*this).append(text); }
    Path operator/(std::string_view text) const { return join(text); }

    /// The path for the operating system: the root's directory joined with the text.
    std::string toString() const;
    Path toRawExternal() const;

    Path parent() const;
    std::string filename() const;
    std::string stem() const;
    /// With its dot; empty when the file name has none.
    std::string extension() const;
    std::string extensionWithoutDot() const;
    /// Ignores case. `extension` includes its dot, here and in `withExtension`.
    bool hasExtension(std::string_view extension) const;
    Path withExtension(std::string_view extension) const;
    Path withStem(std::string_view stem) const;

    /// Comparisons ignore case under the roots that ship with the program, and are exact everywhere else.
    static int compare(const Path& a, const Path& b);
    bool operator==(const Path& other) const { return compare(*this, other) == 0; }
    std::weak_ordering operator<=>(const Path& other) const { return compare(*this, other) <=> 0; }
    /// Strictly below `directory`, under the same root.
    bool isWithin(const Path& directory) const;
    size_t hash() const;

    bool exists() const;
    bool isFile() const;
    bool isDirectory() const;
    /// 0 on failure.
    uint64_t fileSize() const;
    /// In Unix seconds; -1 on failure.
    int64_t lastWriteTime() const;

    /// Null on failure. The write modes create missing parent directories. To replace a user's file, see `PendingFile`.
    std::unique_ptr<File> open(OpenMode mode = OpenMode::Read, ShareMode share = ShareMode::Default) const;
    /// The whole file; nothing when it cannot be opened or read to its end.
    std::optional<std::string> readAll() const;

    /// Creates missing parents too. True when the directory exists afterwards.
    bool createDirectory() const;
    bool createSingleDirectory() const;
    bool deleteFile() const;
    /// Deletes everything below it too, without following links.
    bool deleteDirectory() const;
    /// Deletes a file or a directory.
    bool remove() const;
    /// Moves a file or a directory, also across volumes. It never replaces what is at `destination`.
    bool moveTo(const Path& destination) const;
    /// Copies a file. What is at `destination` is replaced only by a complete copy.
    bool copyTo(const Path& destination) const;

    /// This path if nothing exists there, else the first free one of "stem 000.ext", "stem 001.ext"...
    Path uniqueSibling() const;
    /// What `uniqueSibling` adds to a stem below a thousand others: a blank and three digits.
    static constexpr size_t kUniqueSiblingCounterBytes = 4;

    /// Listings are sorted by name and keep this path's root. Globs such as "*.png" ignore case; none means all files.
    std::vector<Path> getFiles(std::span<const std::string> globs = {}, bool recursive = false) const;
    std::vector<Path> listFiles(std::string_view glob = {}, bool recursive = false) const;
    std::vector<Path> getSubdirectories(bool includeHidden = false) const;

    /// Creates an empty file with a fresh name in `TempDirectory`.
    static std::optional<Path> createTempFile(std::string_view prefix, std::string_view extension = ".tmp");
    static std::optional<Path> createTempDirectory(std::string_view prefix,
                                                   const Path& parent = Path(PathRoot::TempDirectory));

private:
    PathRoot m_root = PathRoot::Invalid;
    std::string m_relative;
};

/// Where a file browser starts: the top of the file system and the user's home.
std::vector<Path> listDrives();

} // namespace morvane

template <>
struct std::hash<morvane::Path> {
    size_t operator()(const morvane::Path& path) const { return path.hash(); }
};

/// "{}" and "{:s}" print `toString`; "{:r}" prints the root and the relative text.
template <>
struct fmt::formatter<morvane::Path> {
    bool showRoot = false;

    constexpr auto parse(format_parse_context& context) {
        auto it = context.begin();
        if (it != context.end() && (*it == 'r' || *it == 's')) showRoot = *it++ == 'r';
        if (it != context.end() && *it != '}') context.on_error("invalid format");
        return it;
    }

    format_context::iterator format(const morvane::Path& path, format_context& context) const;
};
