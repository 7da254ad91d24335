#include "apps/formwell-meshread/ConfinedIoSystem.h"

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "libs/usd/AssetResolver.h"

namespace {

std::string folderOf(const std::string& input) {
    std::error_code error;
    return std::filesystem::absolute(input, error).lexically_normal().parent_path().string();
}

} // namespace

ConfinedIoSystem::ConfinedIoSystem(const std::string& input) : m_bound(folderOf(input)) {}

bool ConfinedIoSystem::readable(const std::string& path) const {
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
    return usd::liesWithin(absolute, m_bound) && std::filesystem::is_regular_file(absolute, error);
}

bool ConfinedIoSystem::admits(const std::string& path, std::string_view what) const {
    if (readable(path)) return true;
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
    std::string reason;
    if (!usd::liesWithin(absolute, m_bound))
        reason = fmt::format("the {} {} lies outside the folder {}, and is not read", what, path, m_bound);
    else if (std::filesystem::exists(absolute, error))
        reason = fmt::format("the {} {} is no regular file, and is not read", what, path);
    else
        reason = fmt::format("the {} {} is missing", what, path);
    // A warning, since the file may read without it; a file that needs it is refused with this as its reason.
    if (m_reported.insert(path).second) std::fprintf(stderr, "meshread: warning: %s\n", reason.c_str());
    m_refusal = std::move(reason);
    return false;
}

bool ConfinedIoSystem::Exists(const char* file) const {
    // Readers ask for several spellings of a name before they open one, so only opening speaks of a refusal.
    return file && readable(file) && DefaultIOSystem::Exists(file);
}

Assimp::IOStream* ConfinedIoSystem::Open(const char* file, const char* mode) {
    // The reader writes nothing.
    if (!file || !mode || std::string_view(mode).find_first_of("wa+") != std::string_view::npos) return nullptr;
    if (!admits(file, "file")) return nullptr;
    return DefaultIOSystem::Open(file, mode);
}
