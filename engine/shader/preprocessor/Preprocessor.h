#pragma once

#include <optional>

#include "engine/shader/preprocessor/PreprocessedText.h"

namespace morvane::slpp {

/// Where the program writes includes that it generates. They hide shipped files of the same name.
Path generatedIncludeFolder();
Path shippedShaderFolder();

/// Runs a C preprocessor over a technique file and its includes. `#pragma`, `#line` and the `#slpp_` conditionals
/// are handed on to the GLSL compiler. Every fault is logged with its file and line, and then there is no result. The
/// text is dumped on request, faults or none.
std::optional<PreprocessedText> preprocess(const Path& techniqueFile, const Defines& defines);

} // namespace morvane::slpp
