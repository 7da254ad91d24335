#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/core/Path.h"

namespace morvane::slpp {

/// Macro names with their values.
using Defines = std::vector<std::pair<std::string, std::string>>;

struct SourceLocation {
    size_t file = 0; ///< An index into `SourceMap::files`.
    int line = 0;
};

/// Leads from the lines of a preprocessed text back to the files that they came from.
struct SourceMap {
    /// The technique file, then its includes in the order of their first use.
    std::vector<Path> files;
    std::vector<SourceLocation> lines;

    /// `line` counts from 1. One past the end, where "end of file" is met, belongs to the last line.
    SourceLocation locate(int line) const;
    /// An index that names no file means the technique file.
    const Path& file(size_t index) const { return files[index < files.size() ? index : 0]; }
};

struct PreprocessedText {
    std::string text;
    SourceMap map;
};

} // namespace morvane::slpp
