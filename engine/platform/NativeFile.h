#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/platform/OpenMode.h"

namespace morvane::platform {

/// A file of the operating system; a pipe or a socket is refused at once. Every operation on one that is not open
/// fails.
class NativeFile {
public:
    /// Fails on a directory, and when another opening does not share the file. It truncates only after that test.
    NativeFile(std::string path, OpenMode mode, ShareMode share = ShareMode::Default);
    ~NativeFile() { close(); }
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }

    /// These two return the bytes transferred, which are fewer than `count` only at the end or after an error.
    int64_t read(void* destination, int64_t count);
    int64_t write(const void* source, int64_t count);
    bool sync();
    int64_t tell() const;
    int64_t size() const;
    bool seek(SeekOrigin origin, int64_t offset);
    bool close();
    const std::byte* map();

private:
    bool claim(OpenMode mode, ShareMode share);

    std::string m_path;
    int m_descriptor = -1;
    bool m_writable = false;
    std::span<std::byte> m_view;
};

} // namespace morvane::platform
