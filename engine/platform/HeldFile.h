#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::platform {

/// A file held open for reading, so that what was read and checked is what a later step, such as loading it as a
/// shared library through `path()`, opens again.
class HeldFile {
public:
    HeldFile() = default;
    /// Read-only; invalid when the file cannot be opened or is no regular file.
    explicit HeldFile(const std::string& file);
    HeldFile(HeldFile&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    HeldFile& operator=(HeldFile&& other) noexcept;
    ~HeldFile();

    bool valid() const { return m_descriptor >= 0; }
    /// True when the file's group or other users may write it.
    bool writableByOthers() const;
    /// The whole content from the start; false on a read error.
    bool readAll(std::vector<unsigned char>& content) const;
    /// A path naming the held file for as long as it is held.
    std::string path() const;
    /// For handing the held file to another program.
    int descriptor() const { return m_descriptor; }

    /// A copy in memory of a file's content, or of `bytes`, that no program can change, grow or cut short, this one
    /// included, so that whoever maps it keeps its pages and whoever reads it twice reads the same. Invalid when the
    /// file cannot be read or is no regular file. Its times read as the epoch.
    static HeldFile frozenCopy(const std::string& file);
    static HeldFile frozenCopyOf(std::string_view bytes);

private:
    /// Seals a copy that holds all its content.
    static HeldFile frozen(int descriptor);

    int m_descriptor = -1;
};

} // namespace morvane::platform
