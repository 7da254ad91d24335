/*
 * Wraps Linux file calls to read regular files, query paths and write below one opened folder. The
 * tree writer walks from its root descriptor one component at a time, refusing links, then acts on
 * the last name relative to the parent descriptor that the walk yields. Writing a file first moves
 * an existing one aside, and the hidden name handed back is what `restore` needs to undo it. Most
 * failures come back as values, with the writer keeping an error number beside them.
 */
#include "libs/ml/core/linux/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libs/ml/support/TextConversion.h"

namespace OrvelQuorra::linux_fs {
namespace {

// `O_NONBLOCK` keeps the open from waiting for a writer on a FIFO, and `O_NOCTTY` keeps a terminal
// from becoming the controlling one.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The process umask clears bits from both modes: 0666 under umask 022 makes a file of mode 0644.
constexpr mode_t kFileMode = 0666;
constexpr mode_t kFolderMode = 0777;
/// Tries at a hidden name for a file set aside before giving up: each is a fresh 64-bit random name.
constexpr int kAsideAttempts = 8;

/// Retries a call that a signal interrupted.
template <typename Call>
auto retried(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

void closeDescriptor(int descriptor) {
    if (descriptor >= 0) ::close(descriptor);
}

/// Whether `name` under `folder` is a symbolic link.
bool isLink(int folder, const std::string& name) {
    struct stat status{};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

bool writeAll(int descriptor, std::span<const uint8_t> data) {
    while (!data.empty()) {
        // A write may take fewer bytes than offered: when 4 of 10 are taken, the next round offers
        // the remaining 6.
        const ssize_t written = retried([&] { return ::write(descriptor, data.data(), data.size()); });
        if (written <= 0) {
            // A regular file that takes no byte has no room left.
            if (written == 0) errno = ENOSPC;
            return false;
        }
        data = data.subspan(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

std::optional<RegularFile> RegularFile::open(const std::string& path) {
    const int descriptor = retried([&] { return ::open(path.c_str(), kReadFlags); });
    if (descriptor < 0) return std::nullopt;
    struct stat status{};
    // Checks the descriptor and not the path, so that type and size belong to the very file that
    // is read later, even if the path is replaced meanwhile.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        closeDescriptor(descriptor);
        return std::nullopt;
    }
    return RegularFile(descriptor, static_cast<uint64_t>(status.st_size));
}

RegularFile::RegularFile(RegularFile&& other) noexcept : m_descriptor(other.m_descriptor), m_size(other.m_size) {
    // Without this the moved-from object's destructor would close the descriptor that now belongs
    // here.
    other.m_descriptor = -1;
}

RegularFile::~RegularFile() {
    closeDescriptor(m_descriptor);
}

uint64_t RegularFile::readAt(uint64_t offset, std::span<char> buffer) const {
    uint64_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = retried([&] {
            return ::pread(m_descriptor, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        });
        // End of file and a read error both stop the loop; the caller sees only a short count.
        if (got <= 0) break;
        done += static_cast<uint64_t>(got);
    }
    return done;
}

const std::string& utf8Path(const std::string& path) {
    try {
        // The converted text is dropped; the call serves only to throw on malformed input.
        nerisupport::windows_convert_utf8_to_wstring_utf16(path);
    } catch (const std::runtime_error&) {
        throw std::range_error("The path is not UTF-8 text");
    }
    return path;
}

PathState pathState(const std::string& path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) == 0) return PathState::Present;
    // `ENOTDIR` means that a file stands where a folder is needed, so nothing can exist below it.
    // Other errors, such as a denied search, leave the question open.
    return errno == ENOENT || errno == ENOTDIR ? PathState::Absent : PathState::Unknown;
}

MakeDirectory makeDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), kFolderMode) == 0) return MakeDirectory::Made;
    // An entry that already exists counts as `Failed`. Only one level is made, so `MissingParent`
    // tells the caller that a folder above is needed first.
    return errno == ENOENT ? MakeDirectory::MissingParent : MakeDirectory::Failed;
}

bool removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool removeEmptyDirectory(const std::string& path) {
    return ::rmdir(path.c_str()) == 0;
}

std::optional<std::vector<std::string>> listDirectory(const std::string& path) {
    DIR* folder = ::opendir(path.c_str());
    if (!folder) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder))
        names.emplace_back(entry->d_name);
    ::closedir(folder);
    return names;
}

TreeWriter::TreeWriter(const std::string& root)
    : m_root(retried([&] { return ::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); })) {
    // A failed open does not throw; later calls that reach `openParent` fail there at `dup`.
    if (m_root < 0) m_error = errno;
}

TreeWriter::~TreeWriter() {
    closeDescriptor(m_root);
}

TreeWrite TreeWriter::failed(TreeWrite fault) {
    // Must run right after the failing call, before another call can change `errno`.
    m_error = errno;
    return fault;
}

std::pair<int, TreeWrite> TreeWriter::openParent(std::span<const std::string_view> components) {
    // Works on a duplicate so that the loop can close each folder it leaves while `m_root` stays
    // open. The caller must close the descriptor it gets.
    int folder = ::dup(m_root);
    if (folder < 0) return {-1, failed(TreeWrite::Failed)};
    // `components` must not be empty, or the subtraction would wrap; the callers test this first.
    // For a/b/c.txt the loop opens a, then b, and returns b; for a single name it returns the
    // duplicate of the root.
    for (const std::string_view component : components.first(components.size() - 1)) {
        const std::string name(component);
        const int next = retried([&] { return ::openat(folder, name.c_str(), kFolderFlags); });
        if (next < 0) {
            // Saved first because the link test and the close may overwrite `errno`. The link test
            // is needed because, with `O_DIRECTORY` set, the kernel can report a link as `ENOTDIR`
            // instead of `ELOOP`.
            const int error = errno;
            const bool link = isLink(folder, name);
            closeDescriptor(folder);
            m_error = error;
            if (link || error == ELOOP) return {-1, TreeWrite::ThroughLink};
            return {-1, error == ENOENT ? TreeWrite::MissingParent : TreeWrite::Failed};
        }
        closeDescriptor(folder);
        folder = next;
    }
    return {folder, TreeWrite::Done};
}

TreeWrite TreeWriter::makeDirectory(std::span<const std::string_view> components, bool* made) {
    if (made) *made = false;
    // An empty path names the root itself, which needs no making.
    if (components.empty()) return TreeWrite::Done;
    const auto [folder, fault] = openParent(components);
    if (folder < 0) return fault;
    const std::string name(components.back());
    TreeWrite result = TreeWrite::Done;
    if (::mkdirat(folder, name.c_str(), kFolderMode) == 0) {
        if (made) *made = true;
    } else if (errno != EEXIST) {
        result = failed(errno == ENOENT ? TreeWrite::MissingParent : TreeWrite::Failed);
    } else if (isLink(folder, name)) {
        m_error = ELOOP;
        result = TreeWrite::ThroughLink;
    }
    closeDescriptor(folder);
    return result;
}

TreeWrite TreeWriter::setAside(int folder, const std::string& name, std::string& aside) {
    aside.clear();
    struct stat existing{};
    if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? TreeWrite::Done : failed(TreeWrite::Failed);
    }
    if (S_ISLNK(existing.st_mode)) {
        m_error = ELOOP;
        return TreeWrite::ThroughLink;
    }
    if (!S_ISREG(existing.st_mode)) {
        // No system call has failed here, so the error number is chosen by hand to describe the
        // entry in the way.
        m_error = S_ISDIR(existing.st_mode) ? EISDIR : EEXIST;
        return TreeWrite::Failed;
    }
    // The old name moves rather than being opened, so that a hard link from outside the destination is never
    // written through; a fresh name never replaces anything.
    std::random_device random;
    for (int attempt = 0; attempt < kAsideAttempts; ++attempt) {
        char hidden[32];
        // Eleven characters of prefix, 16 hex digits and the terminator take 28 of the 32 bytes.
        std::snprintf(hidden, sizeof hidden, ".unpacking-%08x%08x", random(), random());
        if (::renameat2(folder, name.c_str(), folder, hidden, RENAME_NOREPLACE) == 0) {
            aside = hidden;
            return TreeWrite::Done;
        }
        // Only a hidden name already taken is worth another try with a fresh one.
        if (errno != EEXIST) break;
    }
    return failed(TreeWrite::Failed);
}

bool TreeWriter::restore(std::span<const std::string_view> components, const std::string& aside) {
    if (components.empty()) return false;
    const auto [folder, fault] = openParent(components);
    if (folder < 0) return false;
    const std::string name(components.back());
    // The rename replaces a file already under that name in one step, so a partly written new file
    // need not be removed first.
    const bool restored = ::renameat(folder, aside.c_str(), folder, name.c_str()) == 0;
    closeDescriptor(folder);
    return restored;
}

TreeWrite TreeWriter::writeFile(std::span<const std::string_view> components, std::span<const uint8_t> data,
                                std::string& aside, bool& made) {
    aside.clear();
    made = false;
    if (components.empty()) return TreeWrite::Failed;
    const auto [folder, fault] = openParent(components);
    if (folder < 0) return fault;
    const std::string name(components.back());
    if (const TreeWrite setAsideResult = setAside(folder, name, aside); setAsideResult != TreeWrite::Done) {
        closeDescriptor(folder);
        return setAsideResult;
    }
    // `O_EXCL` makes the open fail if another entry has taken the name since the old file was
    // moved, so no existing file is opened.
    const int file = retried([&] {
        return ::openat(folder, name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kFileMode);
    });
    TreeWrite result = TreeWrite::Done;
    if (file < 0) {
        result = failed(errno == ELOOP || isLink(folder, name) ? TreeWrite::ThroughLink : TreeWrite::Failed);
    } else {
        // Set before writing, so that the caller learns of a partial file even when the write
        // fails. `aside` also keeps its name then.
        made = true;
        const bool written = writeAll(file, data);
        if (!written) m_error = errno;
        // Closing can report a write error that was delayed until now, so it counts as a failure
        // too. An earlier write error keeps its number.
        const bool closed = ::close(file) == 0;
        if (written && !closed) m_error = errno;
        if (!written || !closed) result = TreeWrite::Failed;
    }
    closeDescriptor(folder);
    return result;
}

bool TreeWriter::remove(std::span<const std::string_view> components, bool folder) {
    if (components.empty()) return false;
    const auto [parent, fault] = openParent(components);
    if (parent < 0) return false;
    const std::string name(components.back());
    // `AT_REMOVEDIR` makes the call act as `rmdir`, which refuses a folder with entries; without
    // it, folders are refused.
    const bool removed = ::unlinkat(parent, name.c_str(), folder ? AT_REMOVEDIR : 0) == 0;
    closeDescriptor(parent);
    return removed;
}

} // namespace OrvelQuorra::linux_fs
