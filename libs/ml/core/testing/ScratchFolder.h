#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace OrvelQuorra::test {

/// A fresh folder under the temporary folder, removed with everything in it when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    /// `name` below the folder.
    std::string operator/(std::string_view name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

/// Writes `bytes` to `path`, replacing what was there; throws when the file cannot be written whole.
void writeFile(const std::filesystem::path& path, std::string_view bytes);
/// The whole file; throws when it cannot be read.
std::string readFile(const std::filesystem::path& path);

/// Runs `command` through the shell and returns its exit status; its arguments are the caller's, quoted.
int run(const std::string& command);
/// `text` quoted for the shell.
std::string quoted(std::string_view text);

} // namespace OrvelQuorra::test
