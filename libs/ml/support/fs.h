#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nerisupport {

/// The value of the environment variable `name`; empty when it is unset or `name` is empty. A name or value that is
/// not UTF-8 throws `std::runtime_error`, as `windows_convert_utf8_to_wstring_utf16` does.
std::string safe_getenv_utf8(const std::string& name);

/// The folder that holds the running executable.
std::filesystem::path get_executable_directory();

/// The first place where `name` exists (a file or a folder): the executable's folder, then each folder listed in
/// `ORVEL_ML_ENGINE_EXTRA_DEPS_PATH`, then each listed in `searchVariable` (`LD_LIBRARY_PATH` when not given), then
/// `extraDirectories` in order. Lists are split at ":". An existence test that fails otherwise than by absence throws
/// `std::filesystem::filesystem_error`.
std::optional<std::filesystem::path> find_shared_library(const std::string& name,
                                                         const std::vector<std::filesystem::path>& extraDirectories,
                                                         const std::optional<std::string>& searchVariable);

/// Whether a file can be created in `directory` and removed again; creates the folder and its parents when missing,
/// and leaves no test file behind. A link is followed to its target, which must not be a link again.
bool assert_writable_directory(const std::filesystem::path& directory);

/// A new random version-4 UUID in lower-case text, 36 characters long.
std::string uuidv4();

} // namespace nerisupport
