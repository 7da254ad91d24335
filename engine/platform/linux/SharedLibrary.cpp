#include "engine/platform/SharedLibrary.h"

#include <dlfcn.h>
#include <glob.h>
#include <link.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string_view>

#include "engine/platform/NativeFileSystem.h"

namespace morvane::platform {

namespace {

/// The folders that the dynamic linker searches after those of its configuration.
constexpr const char* kLinkerFolders[] = {
#if defined(__x86_64__)
    "/lib/x86_64-linux-gnu",
    "/usr/lib/x86_64-linux-gnu",
#elif defined(__aarch64__)
    "/lib/aarch64-linux-gnu",
    "/usr/lib/aarch64-linux-gnu",
#endif
    "/lib64",
    "/usr/lib64",
    "/lib",
    "/usr/lib"};

/// Includes nest no deeper than this, which also ends a file that includes itself.
constexpr int kDeepestInclude = 8;

void* withLoaderError(void* result, std::string& error) {
    if (const char* message = result ? nullptr : ::dlerror()) error = message;
    return result;
}

void* openLibrary(const char* file, std::string& error) {
    return withLoaderError(::dlopen(file, RTLD_NOW | RTLD_LOCAL), error);
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

/// What follows the keyword and a blank at the start of the line; nothing for a line that starts otherwise.
std::optional<std::string_view> afterKeyword(std::string_view line, std::string_view keyword) {
    if (!line.starts_with(keyword) || line.size() == keyword.size()) return std::nullopt;
    const char blank = line[keyword.size()];
    if (blank != ' ' && blank != '\t') return std::nullopt;
    return trimmed(line.substr(keyword.size()));
}

void addFolder(std::vector<std::string>& folders, std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.starts_with('/') && std::ranges::find(folders, folder) == folders.end())
        folders.push_back(std::move(folder));
}

/// A line names a folder, includes the files that a pattern matches, or names hardware capabilities, which the
/// folders already cover.
void readConfiguration(const std::string& file, int depth, std::vector<std::string>& folders) {
    std::ifstream in(file);
    const std::string_view base = std::string_view(file).substr(0, file.rfind('/') + 1);
    for (std::string line; std::getline(in, line);) {
        std::string_view text = line;
        text = trimmed(text.substr(0, text.find('#')));
        if (const std::optional<std::string_view> patterns = afterKeyword(text, "include")) {
            if (depth >= kDeepestInclude) continue;
            for (std::string_view rest = *patterns; !rest.empty();) {
                const size_t end = std::min(rest.find_first_of(" \t"), rest.size());
                std::string pattern(rest.substr(0, end));
                if (!pattern.starts_with('/')) pattern.insert(0, base);
                glob_t matches{};
                if (::glob(pattern.c_str(), 0, nullptr, &matches) == 0)
                    for (size_t index = 0; index < matches.gl_pathc; ++index)
                        readConfiguration(matches.gl_pathv[index], depth + 1, folders);
                ::globfree(&matches);
                rest = trimmed(rest.substr(end));
            }
        } else if (!afterKeyword(text, "hwcap")) {
            // An old form gives the folder's library kind after an equals sign.
            addFolder(folders, std::string(trimmed(text.substr(0, text.find('=')))));
        }
    }
}

} // namespace

std::vector<std::string> systemLibraryFolders(const std::string& configuration) {
    std::vector<std::string> folders;
    readConfiguration(configuration, 0, folders);
    for (const char* folder : kLinkerFolders)
        addFolder(folders, folder);
    return folders;
}

std::string findLibraryIn(const std::vector<std::string>& folders, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
    for (const std::string& folder : folders) {
        std::string file = folder + '/' + name;
        const std::optional<FileStatus> status = fileStatus(file);
        if (status && status->isRegularFile) return file;
    }
    return {};
}

void* loadSharedLibrary(const std::string& path, std::string& error) {
    // A name without a slash would be searched for among the system's libraries, and an empty one is the program.
    const std::string file = path.starts_with('/') ? path : "./" + path;
    return openLibrary(file.c_str(), error);
}

void* loadSystemLibrary(const char* name, std::string& error) {
    // The linker's own search would also look where the environment and the program point, and would take a library
    // of that name that is loaded already from wherever it came from. Each folder is tried with a path instead.
    std::string failure = std::string(name) + " is in none of the system's library folders";
    for (const std::string& folder : systemLibraryFolders()) {
        const std::string file = findLibraryIn({folder}, name);
        // One built for another processor, as in a folder of 32-bit libraries, is passed over.
        if (!file.empty())
            if (void* library = openLibrary(file.c_str(), failure)) return library;
    }
    error = failure;
    return nullptr;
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
