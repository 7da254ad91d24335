#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/Path.h"

namespace morvane {

/// An open file, from `Path::open`. It is unbuffered, and one thread uses it at a time.
class File {
public:
    explicit File(Path path) : m_path(std::move(path)) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    virtual ~File() = default;

    const Path& path() const { return m_path; }

    virtual bool isOpen() const = 0;
    /// These two return the bytes transferred, or -1 when the file is not open or the count is negative.
    virtual int64_t read(void* destination, int64_t count) = 0;
    virtual int64_t write(const void* source, int64_t count) = 0;
    /// Waits until what was written is on the disk, which is slow. Other processes see it without that.
    virtual bool flush() = 0;
    /// These two return -1 on failure.
    virtual int64_t tell() const = 0;
    virtual int64_t size() const = 0;
    virtual bool seek(SeekOrigin origin, int64_t offset) = 0;
    /// A writer checks the result: some file systems report a full disk only here.
    virtual bool close() = 0;
    /// The whole content, valid until the file is closed. Null on failure and for an empty file.
    virtual const std::byte* map() = 0;

    /// The content from the start; empty when the file is not open.
    std::string readAll();

    [[nodiscard]] bool readExactly(std::span<std::byte> bytes);
    [[nodiscard]] bool writeAll(std::span<const std::byte> bytes);
    [[nodiscard]] bool writeAll(std::string_view text) { return writeAll(std::as_bytes(std::span(text))); }

private:
    Path m_path;
};

} // namespace morvane
