/*
 * Gives tests a folder of their own, whole-file reads and writes that throw on failure, and shell
 * commands built from quoted arguments.
 */
#include "libs/ml/core/testing/ScratchFolder.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <sys/wait.h>

namespace OrvelQuorra::test {

ScratchFolder::ScratchFolder() {
    std::random_device random;
    for (;;) {
        m_path = std::filesystem::temp_directory_path() / ("ml-" + std::to_string(random()));
        // False means that the name is taken, so another is drawn; other errors throw and end the
        // loop.
        if (std::filesystem::create_directory(m_path)) return;
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ignored);
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check below also sees a late write error.
    file.close();
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    // A shell that a signal ended has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(std::string_view text) {
    std::string result = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and opens them again: it's becomes
            // 'it'\''s'.
            result += "'\\''";
        } else {
            result += c;
        }
    }
    return result + "'";
}

} // namespace OrvelQuorra::test
