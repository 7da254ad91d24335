#pragma once

#include "engine/core/Path.h"

/// Loads plug-in libraries and finds their exports. A failure gives null and is reported as an assertion.
namespace morvane::PluginBind {

using Module = void*;

Module loadLibrary(const Path& path);
/// Once for each `loadLibrary`, when nothing of the library is in use any more. Null is ignored.
void unloadLibrary(Module module);

/// The lack of an `optional` export is not reported.
void* bindSymbol(Module module, const char* name, bool optional = false);

} // namespace morvane::PluginBind
