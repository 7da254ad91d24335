/*
 * Creates a uniquely named temporary folder, points six environment variables at subfolders of it
 * and remembers their former values, which the destructor restores before it deletes the folder.
 * The two shader cache variables are set only where they have no value yet, and they stay set
 * afterwards.
 */
#include "tests/support/home/ScratchHome.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace morvane::test {

namespace fs = std::filesystem;

ScratchHome::ScratchHome() : m_root(fs::temp_directory_path() / "formwell-test-XXXXXX") {
    // mkdtemp replaces the six X in place, so m_root holds the real name from here on.
    if (!mkdtemp(m_root.data())) throw std::system_error(errno, std::generic_category(), m_root);

    const struct {
        const char* variable;
        const char* folder;
    } folders[] = {{"HOME", "home"},
                   {"XDG_DATA_HOME", "home/.local/share"},
                   {"XDG_CONFIG_HOME", "home/.config"},
                   {"XDG_CACHE_HOME", "home/.cache"},
                   {"XDG_RUNTIME_DIR", "run"},
                   {"TMPDIR", "tmp"}};
    for (const auto& [variable, folder] : folders) {
        const fs::path path = fs::path(m_root) / folder;
        fs::create_directories(path);
        fs::permissions(path, fs::perms::owner_all);
        const char* previous = std::getenv(variable);
        // A variable that was unset is kept as nullopt, so that the destructor unsets it instead
        // of leaving it empty.
        m_previous.emplace_back(variable, previous ? std::optional<std::string>(previous) : std::nullopt);
        setenv(variable, path.c_str(), true);
    }

    // Two levels up from the program: /build/bin/tests gives /build/caches.
    const fs::path caches = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "caches";
    fs::create_directories(caches / "shaders");
    setenv("FORMWELL_SHADER_CACHE", (caches / "shaders").c_str(), false);
    setenv("MESA_SHADER_CACHE_DIR", caches.c_str(), false);
}

ScratchHome::~ScratchHome() {
    for (const auto& [variable, previous] : m_previous) {
        if (previous)
            setenv(variable.c_str(), previous->c_str(), true);
        else
            unsetenv(variable.c_str());
    }
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

} // namespace morvane::test
