#pragma once

#include <string>

namespace morvane::platform {

/// These three return null on failure and put the loader's message into `error`.
void* loadSharedLibrary(const std::string& path, std::string& error);
/// Searches the system's folders for a library of this file name.
void* loadSystemLibrary(const char* name, std::string& error);
void* findSymbol(void* library, const char* name, std::string& error);

/// Null is ignored.
void unloadSharedLibrary(void* library);

/// The library's file, or the program's for null. Empty when it is not known.
std::string sharedLibraryPath(void* library);

} // namespace morvane::platform
