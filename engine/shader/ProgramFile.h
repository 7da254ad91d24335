#pragma once

#include <memory>

#include "engine/shader/language/Processor.h"

namespace morvane {

/// One technique file, parsed. It never changes, so any thread may compile from it.
struct ProgramFile : slpp::Declarations {
    const Path& path() const { return sourceMap.files.front(); }
    /// The file itself and all that it includes.
    const std::vector<Path>& dependencies() const { return sourceMap.files; }
};

/// The `.glfx` files below `folder`, those of shallower folders first.
std::vector<Path> findTechniqueFiles(const Path& folder);

/// Parses a file with `globalDefines` and the built-in ones. Null, after logging why, when that fails. Any thread.
std::shared_ptr<const ProgramFile> loadProgramFile(const Path& path, slpp::Defines globalDefines);

} // namespace morvane
