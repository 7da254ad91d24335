#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The system calls behind FileUtils. Paths are bytes, handed to the system unchanged.
namespace OrvelQuorra::linux_fs {

/// `path` unchanged. Most file operations read a path as UTF-8 text, as the wide system calls need it: one that is not
/// throws `std::range_error`, as the standard conversion does, before any file is touched.
const std::string& utf8Path(const std::string& path);

/// A regular file opened for reading. Opening never blocks: a FIFO, a device or a folder does not open.
class RegularFile {
public:
    static std::optional<RegularFile> open(const std::string& path);
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&&) = delete;
    ~RegularFile();

    /// The size that the file had when it was opened.
    uint64_t size() const { return m_size; }
    /// Reads from the start into `buffer`, at most its size; the bytes read, fewer when the file has shrunk since.
    uint64_t read(std::span<char> buffer) const { return readAt(0, buffer); }
    /// Reads from byte `offset` on into `buffer`, as `read` does.
    uint64_t readAt(uint64_t offset, std::span<char> buffer) const;

private:
    RegularFile(int descriptor, uint64_t size) : m_descriptor(descriptor), m_size(size) {}

    int m_descriptor;
    uint64_t m_size;
};

enum class PathState { Present, Absent, Unknown };
/// Absent only when the system says that the path or one of its folders is not there.
PathState pathState(const std::string& path);

enum class MakeDirectory { Made, Failed, MissingParent };
MakeDirectory makeDirectory(const std::string& path);
bool removeFile(const std::string& path);
bool removeEmptyDirectory(const std::string& path);

/// The names in the folder, "." and ".." included; none when it cannot be listed.
std::optional<std::vector<std::string>> listDirectory(const std::string& path);

enum class TreeWrite { Done, ThroughLink, MissingParent, Failed };

/// Writes below one folder, opening each component of a relative path with links refused. Not shared between threads.
class TreeWriter {
public:
    /// The folder `root`, or the current one when it is empty; follows links, since the caller chose it.
    explicit TreeWriter(const std::string& root);
    ~TreeWriter();
    TreeWriter(const TreeWriter&) = delete;
    TreeWriter& operator=(const TreeWriter&) = delete;

    bool opened() const { return m_root >= 0; }
    /// The system's error number behind the last call that failed; 0 when no system call failed.
    int lastError() const { return m_error; }
    /// Makes the last of `components` a folder: `Done` when made or already a folder or another entry that is no link.
    /// `made`, when given, tells whether this call made it.
    TreeWrite makeDirectory(std::span<const std::string_view> components, bool* made = nullptr);
    /// Creates the regular file that the last of `components` names and writes `data` into it. A regular file of
    /// that name is first moved to a new hidden name in its folder, returned in `aside` (empty when there was none), so
    /// that the old file can still come back; a folder, a link or any other entry of that name is refused. `made`
    /// tells whether the new file was created, in part written or whole.
    TreeWrite writeFile(std::span<const std::string_view> components, std::span<const uint8_t> data, std::string& aside,
                        bool& made);
    /// Moves the file set aside as `aside` back to the last of `components`; false when it cannot.
    bool restore(std::span<const std::string_view> components, const std::string& aside);
    /// Removes the file, or the empty folder, that the last of `components` names; false when it cannot.
    bool remove(std::span<const std::string_view> components, bool folder);

private:
    /// The folder that holds the last component, opened; a negative descriptor with its reason otherwise.
    std::pair<int, TreeWrite> openParent(std::span<const std::string_view> components);
    /// Moves the regular file `name` of `folder` aside as `writeFile` says.
    TreeWrite setAside(int folder, const std::string& name, std::string& aside);
    /// `fault`, with the system's error number of the call that has just failed.
    TreeWrite failed(TreeWrite fault);

    int m_root = -1;
    int m_error = 0;
};

} // namespace OrvelQuorra::linux_fs
