#pragma once

#include <cstddef>
#include <filesystem>

namespace morvane::test {

/// A file system of its own on a folder, as a disk that is nearly full or read-only: a small tmpfs, mounted there
/// while it lives. Mounting needs the superuser, whom permission bits alone do not stop from writing.
class SmallDisk {
public:
    struct Options {
        size_t kibibytes = 256;
        bool readOnly = false;
    };

    SmallDisk(const std::filesystem::path& folder, Options options);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    /// Fills the disk with a file until `kibibytes` are left free; false when it cannot.
    bool leaveFree(size_t kibibytes);

private:
    std::filesystem::path m_folder;
    bool m_mounted = false;
};

} // namespace morvane::test
