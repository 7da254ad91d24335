#pragma once

#include "engine/core/Path.h"

/// Loads plug-in libraries and finds their exports. A failure gives null and is reported as an assertion.
namespace morvane::PluginBind {

using Module = void*;

/// The library stays loaded until the process ends.
Module loadLibrary(const Path& path);

/// The lack of an `optional` export is not reported.
void* bindSymbol(Module module, const char* name, bool optional = false);

} // namespace morvane::PluginBind
