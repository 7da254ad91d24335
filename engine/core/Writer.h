#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace morvane {

class File;

/// A sink of bytes.
class Writer {
public:
    virtual ~Writer() = default;

    /// Returns the number of bytes accepted.
    virtual uint64_t write(const void* bytes, uint64_t count) = 0;
    virtual uint64_t tell() const = 0;
};

/// Gathers small writes for a file. A short write of gathered bytes is only logged, so it suits dumps, not documents.
class FileWriter final : public Writer {
public:
    /// Bytes go to the file once more than `threshold` are pending; with 0, at once.
    FileWriter(uint64_t threshold, std::shared_ptr<File> file);
    ~FileWriter() override;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    uint64_t write(const void* bytes, uint64_t count) override;
    uint64_t tell() const override;

private:
    void flush();

    uint64_t m_threshold;
    std::vector<std::byte> m_pending;
    std::shared_ptr<File> m_file;
};

} // namespace morvane
