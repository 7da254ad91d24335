#include "engine/core/Filesystem.h"

#include <algorithm>

#include "engine/core/Text.h"
#include "engine/platform/NativeFileSystem.h"

namespace morvane::Filesystem {

namespace {

using platform::DirectoryEntry;

std::vector<DirectoryEntry> sortedEntries(const Path& directory) {
    std::vector<DirectoryEntry> entries = platform::listDirectory(directory.toString());
    std::erase_if(entries, [](const DirectoryEntry& entry) { return entry.name.find('\\') != std::string::npos; });
    std::ranges::sort(entries, [](const DirectoryEntry& a, const DirectoryEntry& b) {
        const int order = compareIgnoreCase(a.name, b.name);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return entries;
}

bool matchesAny(std::span<const std::string> globs, std::string_view name) {
    const auto matches = [&](const std::string& glob) { return globMatch(toLower(glob), toLower(name)); };
    return globs.empty() || std::ranges::any_of(globs, matches);
}

} // namespace

EnumerateResult walkDirectory(const Path& directory, std::span<const std::string> globs, bool recursive,
                              const WalkCallback& callback) {
    using enum EnumerateResult;
    if (!directory.isDirectory()) return Continue;
    for (const DirectoryEntry& entry : sortedEntries(directory)) {
        using enum EnumerateAttributes;
        const EnumerateAttributes attributes =
            (entry.isDirectory ? Directory : File) | (entry.name.starts_with('.') ? Hidden : None);
        if (matchesAny(globs, entry.name) && callback(directory, entry.name, attributes) != Continue) return Stop;
        const bool descends = recursive && entry.isDirectory && !entry.isLink;
        if (descends && walkDirectory(directory / entry.name, globs, recursive, callback) != Continue) return Stop;
    }
    return Continue;
}

EnumerateResult forEachEntry(const Path& directory, std::string_view glob, const WalkCallback& callback) {
    const std::string globs[] = {std::string(glob.empty() ? "*" : glob)};
    return walkDirectory(directory, globs, false, callback);
}

} // namespace morvane::Filesystem
