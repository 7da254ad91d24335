#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/EnumFlags.h"
#include "engine/core/Path.h"

namespace morvane::Filesystem {

/// The kind of a listed entry: `File` or `Directory`, with `Hidden` beside either.
enum class EnumerateAttributes : uint64_t {
    None = 0,
    File = 1 << 1,
    Directory = 1 << 2,
    Hidden = 1 << 3, ///< Its name starts with a dot.
};
MORVANE_ENUM_FLAGS(EnumerateAttributes);

enum class EnumerateResult { Stop, Continue };

using WalkCallback =
    std::function<EnumerateResult(const Path& directory, std::string_view name, EnumerateAttributes attributes)>;

/// Calls back for the entries whose names match any of the globs, ignoring case, or for all when there are no globs.
/// Entries come sorted by name, a directory before its contents. A recursive walk enters every directory, matching or
/// not, but no link. Names with a backslash are left out, since no `Path` can hold them.
EnumerateResult walkDirectory(const Path& directory, std::span<const std::string> globs, bool recursive,
                              const WalkCallback& callback);

/// Walks one directory without descending. An empty glob matches everything.
EnumerateResult forEachEntry(const Path& directory, std::string_view glob, const WalkCallback& callback);

} // namespace morvane::Filesystem
