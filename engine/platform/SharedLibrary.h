#pragma once

#include <string>

namespace morvane::platform {

/// These two return null on failure and put the loader's message into `error`. A library is never unloaded.
void* loadSharedLibrary(const std::string& path, std::string& error);
void* findSymbol(void* library, const char* name, std::string& error);

/// The library's file, or the program's for null. Empty when it is not known.
std::string sharedLibraryPath(void* library);

} // namespace morvane::platform
