#include "engine/platform/SharedLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include "engine/platform/NativeFileSystem.h"

namespace morvane::platform {

namespace {

void* withLoaderError(void* result, std::string& error) {
    if (const char* message = result ? nullptr : ::dlerror()) error = message;
    return result;
}

} // namespace

void* loadSharedLibrary(const std::string& path, std::string& error) {
    // A name without a slash would be searched for among the system's libraries, and an empty one is the program.
    const std::string file = path.starts_with('/') ? path : "./" + path;
    return loadSystemLibrary(file.c_str(), error);
}

void* loadSystemLibrary(const char* name, std::string& error) {
    return withLoaderError(::dlopen(name, RTLD_NOW | RTLD_LOCAL), error);
}

void* findSymbol(void* library, const char* name, std::string& error) {
    // To the loader, a null handle means every library of the process.
    if (!library) {
        error = "no library is loaded";
        return nullptr;
    }
    return withLoaderError(::dlsym(library, name), error);
}

void unloadSharedLibrary(void* library) {
    if (library) ::dlclose(library);
}

std::string sharedLibraryPath(void* library) {
    if (!library) return resolveLinks("/proc/self/exe");
    link_map* entry = nullptr;
    return ::dlinfo(library, RTLD_DI_LINKMAP, &entry) == 0 ? entry->l_name : "";
}

} // namespace morvane::platform
