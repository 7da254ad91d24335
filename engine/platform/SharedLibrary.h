#pragma once

#include <string>
#include <vector>

namespace morvane::platform {

/// These three return null on failure and put the loader's message into `error`.
void* loadSharedLibrary(const std::string& path, std::string& error);
/// Loads a library of this file name from the first of the system's library folders that holds one, and from nowhere
/// else: not from the folders that the environment or the program add to the search, nor as a library of that name
/// that the process already holds from elsewhere.
void* loadSystemLibrary(const char* name, std::string& error);
void* findSymbol(void* library, const char* name, std::string& error);

/// Null is ignored.
void unloadSharedLibrary(void* library);

/// The library's file, or the program's for null. Empty when it is not known.
std::string sharedLibraryPath(void* library);

/// The folders that the dynamic linker's configuration file lists, with the files that it includes, and then the
/// linker's own: those the system installs libraries into, in the order they are searched.
std::vector<std::string> systemLibraryFolders(const std::string& configuration = "/etc/ld.so.conf");
/// The file of that name in the first folder that holds one; empty when none does, or for a name with a slash.
std::string findLibraryIn(const std::vector<std::string>& folders, const std::string& name);

} // namespace morvane::platform
