#pragma once

#include "engine/reflect/Property.h"

namespace morvane::settings {

/// Writes the shader tool's intermediate texts and its SPIR-V to "shader-dump" in the log folder.
extern ConfigProperty<bool> writeShaderSource;
/// Puts a `#line` marker before every line of a preprocessed technique.
extern ConfigProperty<bool> interleaveShaderSourceLineNumbers;

} // namespace morvane::settings
