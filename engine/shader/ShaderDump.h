#pragma once

#include <string_view>

#include "engine/core/Path.h"

namespace morvane {

Path shaderDumpFolder();

/// Writes `folder/fileName` below `shaderDumpFolder()` when `graphics.writeShaderSource` is on. A dump that cannot be
/// written is skipped.
void dumpShaderFile(std::string_view folder, std::string_view fileName, std::string_view content);

} // namespace morvane
