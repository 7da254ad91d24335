/*
 * Wraps the platform's shared-library calls and turns a failure into an assertion that carries the
 * path and the error text. The handle from `loadLibrary` goes to `bindSymbol` and at last to
 * `unloadLibrary`; nothing is kept here between calls.
 */
#include "engine/core/PluginBind.h"

#include "engine/core/Assert.h"
#include "engine/platform/SharedLibrary.h"

namespace morvane::PluginBind {

Module loadLibrary(const Path& path) {
    std::string error;
    const Module module = platform::loadSharedLibrary(path.toString(), error);
    MORVANE_ASSERT(module, "Unable to load plugin binary at path {}. LoadLibrary returned: {}", path, error);
    return module;
}

void unloadLibrary(Module module) {
    platform::unloadSharedLibrary(module);
}

void* bindSymbol(Module module, const char* name, bool optional) {
    std::string error;
    void* address = platform::findSymbol(module, name, error);
    if (!address && !optional) {
        // The path is looked up just for the message, once a required symbol is known to be
        // lacking.
        const std::string file = platform::sharedLibraryPath(module);
        MORVANE_FAIL("Unable to load symbol '{}' '{}'. GetProcAddress returned {}", file.empty() ? "??" : file, name,
                     error);
    }
    return address;
}

} // namespace morvane::PluginBind
