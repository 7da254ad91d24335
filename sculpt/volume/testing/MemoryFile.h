/*
 * Collects what a writer puts out in a vector that the caller owns, so the bytes remain after the
 * file object is closed and destroyed. The vector must outlive the file.
 */
#pragma once

#include <algorithm>
#include <vector>

#include "engine/core/File.h"

namespace morvane::test {

/// A file that can only be appended to, and keeps its bytes in the caller's vector.
class MemoryFile : public File {
public:
    explicit MemoryFile(std::vector<std::byte>& bytes) : File({}), m_bytes(bytes) {}

    int64_t write(const void* source, int64_t count) override {
        const auto* first = static_cast<const std::byte*>(source);
        m_bytes.insert(m_bytes.end(), first, first + count);
        return count;
    }

    bool isOpen() const override { return true; }
    int64_t read(void*, int64_t) override { return -1; }
    bool flush() override { return true; }
    // Writing only appends, so the position is always the end.
    int64_t tell() const override { return size(); }
    int64_t size() const override { return std::ssize(m_bytes); }
    bool seek(SeekOrigin, int64_t) override { return false; }
    bool close() override { return true; }
    // Good until the next write, which may move the vector's storage.
    const std::byte* map() override { return m_bytes.data(); }

private:
    std::vector<std::byte>& m_bytes;
};

} // namespace morvane::test
