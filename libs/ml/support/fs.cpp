#include "libs/ml/support/fs.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "libs/ml/support/TextConversion.h"
#include "libs/ml/support/linux/ExecutablePath.h"

namespace nerisupport {
namespace {

namespace stdfs = std::filesystem;

/// The first folder listed in the variable `name` (split at ":") that holds an entry `library`.
std::optional<stdfs::path> search_path_variable(const std::string& name, const stdfs::path& library) {
    const std::string value = safe_getenv_utf8(name);
    if (value.empty()) return std::nullopt;
    std::istringstream folders(value);
    for (std::string folder; std::getline(folders, folder, ':');) {
        stdfs::path candidate = stdfs::path(folder) / library;
        if (stdfs::exists(candidate)) return candidate;
    }
    return std::nullopt;
}

bool isSpecialFile(const stdfs::file_status& status) {
    return stdfs::is_block_file(status) || stdfs::is_character_file(status) || stdfs::is_fifo(status) ||
           stdfs::is_socket(status);
}

/// A path that exists and may be tested: links resolved once to a canonical target that is no link, and neither a
/// regular file nor a special one. None when it may not.
std::optional<stdfs::path> testablePath(stdfs::path path) {
    std::error_code error;
    if (stdfs::symlink_status(path, error).type() == stdfs::file_type::symlink) {
        const stdfs::path target = stdfs::read_symlink(path, error);
        if (error) return std::nullopt;
        // A relative target leads from the link's own folder, as the system follows it.
        path = stdfs::canonical(target.is_relative() ? path.parent_path() / target : target, error);
        if (error) return std::nullopt;
    } else if (error) {
        return std::nullopt;
    }
    const stdfs::file_status link = stdfs::symlink_status(path, error);
    if (error || link.type() == stdfs::file_type::symlink) return std::nullopt;
    const stdfs::file_status status = stdfs::status(path, error);
    if (error || stdfs::is_regular_file(status) || isSpecialFile(status)) return std::nullopt;
    return path;
}

/// The running executable's full path, as UTF-8 text.
std::string get_executable_path() {
    return linux_executable::executable_path_from_link("/proc/self/exe");
}

} // namespace

std::string safe_getenv_utf8(const std::string& name) {
    if (name.empty()) return {};
    // Name and value pass through the strict converter, which throws for text that is not UTF-8 and ends each at
    // its first NUL.
    const std::string variable = windows_convert_wstring_utf16_to_utf8(windows_convert_utf8_to_wstring_utf16(name));
    const char* value = std::getenv(variable.c_str());
    if (!value) return {};
    return windows_convert_wstring_utf16_to_utf8(windows_convert_utf8_to_wstring_utf16(value));
}

stdfs::path get_executable_directory() {
    return stdfs::path(get_executable_path()).parent_path();
}

std::optional<stdfs::path> find_shared_library(const std::string& name,
                                               const std::vector<stdfs::path>& extraDirectories,
                                               const std::optional<std::string>& searchVariable) {
    const stdfs::path library(name);
    if (stdfs::path candidate = get_executable_directory() / library; stdfs::exists(candidate)) return candidate;
    if (auto found = search_path_variable("ORVEL_ML_ENGINE_EXTRA_DEPS_PATH", library)) return found;
    if (auto found = search_path_variable(searchVariable.value_or("LD_LIBRARY_PATH"), library)) return found;
    for (const stdfs::path& folder : extraDirectories) {
        if (stdfs::path candidate = folder / library; stdfs::exists(candidate)) return candidate;
    }
    return std::nullopt;
}

bool assert_writable_directory(const stdfs::path& directory) {
    if (directory.empty()) return false;
    std::error_code error;
    stdfs::path path = directory;
    const stdfs::file_status initial = stdfs::status(path, error);
    if (error && initial.type() != stdfs::file_type::not_found) return false;
    if (stdfs::exists(initial)) {
        const std::optional<stdfs::path> testable = testablePath(path);
        if (!testable) return false;
        path = *testable;
    }
    if (!stdfs::is_directory(stdfs::status(path))) {
        if (!stdfs::create_directories(path, error) || error) return false;
    }
    if (!stdfs::is_directory(stdfs::status(path))) return false;

    const stdfs::path probe = path / (".writetest-" + uuidv4() + ".tmp");
    {
        std::ofstream file(probe);
        if (!file.is_open()) return false;
    }
    if (!stdfs::exists(probe)) return false;
    const bool removed = stdfs::remove(probe, error);
    return removed && !error && !stdfs::exists(probe);
}

std::string uuidv4() {
    // Seeded once a thread from eight words of the device: one 32-bit seed for each text would let two texts among
    // some tens of thousands collide, and reading the device for each text costs tens of microseconds.
    thread_local std::mt19937 generator = [] {
        constexpr int kSeedWords = 8;
        std::random_device device;
        std::array<std::uint32_t, kSeedWords> seedWords{};
        for (auto& word : seedWords)
            word = device();
        std::seed_seq seed(seedWords.begin(), seedWords.end());
        return std::mt19937(seed);
    }();
    static constexpr char kDigits[] = "0123456789abcdef";
    static constexpr std::string_view kTemplate = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    // Each digit comes from the top four bits of one output; "y" takes the variant bits 10.
    constexpr int kTopBits = 28;
    constexpr int kVariantBase = 8;
    std::string text(kTemplate);
    for (char& c : text) {
        if (c == 'x') c = kDigits[generator() >> kTopBits];
        if (c == 'y') c = kDigits[kVariantBase + ((generator() >> kTopBits) % 4)];
    }
    return text;
}

} // namespace nerisupport
