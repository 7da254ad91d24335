/*
 * Gives Assimp access to files, limited to regular files under the folder of the input file. Open
 * turns the requested name into a path on disk, lets an OBJ file's list of material libraries be
 * joined into one stream, and checks the path before it reads from memory or disk. Exists applies
 * the same limit but reports nothing. A refusal is kept in members, as a reason and a file name,
 * and is also printed as a warning.
 */
#include "apps/formwell-meshread/ConfinedIoSystem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <assimp/MemoryIOWrapper.h>

#include <fmt/format.h>

#include "libs/usd/AssetResolver.h"

namespace {

// The path is made absolute and its dots are resolved, so "a/../b/m.obj" under /w gives /w/b.
// Paths compared with this bound must be normalised the same way.
std::string folderOf(const std::string& input) {
    std::error_code error;
    return std::filesystem::absolute(input, error).lexically_normal().parent_path().string();
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lowerExtension(const std::string& input) {
    std::string extension = std::filesystem::path(input).extension().string();
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

bool isGltf(const std::string& input) {
    const std::string extension = lowerExtension(input);
    return extension == ".gltf" || extension == ".glb";
}

} // namespace

std::string_view uriPath(std::string_view uri) {
    // With neither mark present the search gives npos, the largest size, and the minimum then
    // keeps the whole text. "a.bin?v=1" gives "a.bin".
    return uri.substr(0, std::min(uri.find_first_of("?#"), uri.size()));
}

// Decodes once, from left to right: "a%20b" gives "a b" and "%2541" gives "%41". A percent sign
// without two hex digits stays as it is. An encoded NUL gives no result, since it would cut the
// name short where it is used as a C string.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        const int high = at + 2 < text.size() && text[at] == '%' ? hexValue(text[at + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[at + 2]) : -1;
        if (low < 0) {
            decoded += text[at];
            continue;
        }
        const char octet = char(high * 16 + low);
        if (octet == '\0') return std::nullopt;
        decoded += octet;
        // Skips the two digits, and the loop's own step skips the percent sign.
        at += 2;
    }
    return decoded;
}

// The base keeps its last separator and is empty when the input has none, as npos + 1 is 0. The
// fallback library replaces the last three characters, so "dir/part.obj" gives "dir/part.mtl". The
// minimum guards inputs shorter than that.
ConfinedIoSystem::ConfinedIoSystem(const std::string& input)
    : m_input(input),
      m_uriBase(input.substr(0, input.find_last_of("/\\") + 1)),
      m_namesByUri(isGltf(input)),
      m_isObj(lowerExtension(input) == ".obj"),
      m_fallbackLibrary(input.substr(0, input.size() - std::min<size_t>(input.size(), 3)) + "mtl"),
      m_bound(folderOf(input)) {}

// Only glTF names under the base are URIs. The input's own name is a real file name that may hold
// a percent or hash sign, so it is left alone.
std::optional<std::string> ConfinedIoSystem::fileOnDisk(const char* file) const {
    const std::string named = file;
    if (!m_namesByUri || named == m_input || !named.starts_with(m_uriBase)) return named;
    // The query is cut before decoding, so an encoded question mark stays part of the name.
    // Decoding can also produce "../", so callers must check the returned path and not the name
    // they were given.
    auto decoded = percentDecoded(uriPath(std::string_view(named).substr(m_uriBase.size())));
    if (!decoded) return std::nullopt;
    return m_uriBase + *decoded;
}

bool ConfinedIoSystem::readable(const std::string& path) const {
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
    return usd::liesWithin(absolute, m_bound) && std::filesystem::is_regular_file(absolute, error);
}

// The reason is replaced on every refusal, but the warning is printed once per path. A path
// outside the folder gets the same message whether or not it exists.
bool ConfinedIoSystem::admits(const std::string& path, std::string_view what) const {
    if (readable(path)) return true;
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
    std::string reason;
    if (!usd::liesWithin(absolute, m_bound))
        reason = fmt::format("the {} {} lies outside the folder {}, and is not read", what, path, m_bound);
    else if (std::filesystem::exists(absolute, error))
        reason = fmt::format("the {} {} is no regular file, and is not read", what, path);
    else
        reason = fmt::format("the {} {} is missing", what, path);
    // The OBJ reader looks for a library named after the file once the one that the file names is missing: the file
    // did not name it, and its absence is told by that of the other.
    const bool unnamedFallback = m_isObj && path == m_fallbackLibrary && !m_reported.empty();
    // A warning, since the file may read without it; a file that needs it is refused with this as its reason.
    if (!unnamedFallback && m_reported.insert(path).second)
        std::fprintf(stderr, "meshread: warning: %s\n", reason.c_str());
    m_refusal = std::move(reason);
    return false;
}

bool ConfinedIoSystem::Exists(const char* file) const {
    // Readers ask for several spellings of a name before they open one, so only opening speaks of a refusal.
    if (!file) return false;
    const std::optional<std::string> path = fileOnDisk(file);
    return path && readable(*path) && DefaultIOSystem::Exists(path->c_str());
}

Assimp::IOStream* ConfinedIoSystem::Open(const char* file, const char* mode) {
    // The reader writes nothing.
    if (!file || !mode || std::string_view(mode).find_first_of("wa+") != std::string_view::npos) return nullptr;
    const std::optional<std::string> path = fileOnDisk(file);
    // Set ahead of the checks and cleared once a file is admitted, so a refusal leaves the name
    // behind.
    m_refusedName = std::filesystem::path(file).filename().string();
    if (!path) {
        m_refusal = fmt::format("the file name {} holds an encoded NUL, and is not read", file);
        std::fprintf(stderr, "meshread: warning: %s\n", m_refusal.c_str());
        return nullptr;
    }
    // A single file whose real name contains spaces is readable and takes precedence. Only an
    // unreadable name is tried as a list.
    if (m_isObj && !readable(*path))
        if (Assimp::IOStream* libraries = openLibraries(*path)) {
            m_refusedName.clear();
            return libraries;
        }
    if (!admits(*path, "file")) return nullptr;
    m_refusedName.clear();
    // The stream does not own these bytes, so they must outlive it.
    if (m_inputBytes && *path == m_input)
        return new Assimp::MemoryIOStream(reinterpret_cast<const uint8_t*>(m_inputBytes->data()), m_inputBytes->size());
    return DefaultIOSystem::Open(path->c_str(), mode);
}

// "dir/a.mtl b.mtl" stands for two libraries in dir. Every word must end in .mtl, so "my file.mtl"
// is not split, and fewer than two names are left to the ordinary path.
Assimp::IOStream* ConfinedIoSystem::openLibraries(const std::string& path) {
    if (!path.starts_with(m_uriBase)) return nullptr;
    std::vector<std::string> names;
    std::istringstream list(path.substr(m_uriBase.size()));
    for (std::string name; list >> name;) {
        if (lowerExtension(name) != ".mtl") return nullptr;
        names.push_back(name);
    }
    if (names.size() < 2) return nullptr;
    std::string joined;
    bool opened = false;
    for (const std::string& name : names) {
        const std::string library = m_uriBase + name;
        // A refused library is reported and skipped, and the others are still used.
        if (!admits(library, "material library")) continue;
        std::ifstream in(library, std::ios::binary);
        joined.append(std::istreambuf_iterator<char>(in), {});
        // Keeps the last line of one library from running into the first line of the next when the
        // file ends without a line break.
        joined += '\n';
        opened = true;
    }
    if (!opened) return nullptr;
    auto* bytes = new uint8_t[joined.size()];
    std::ranges::copy(joined, bytes);
    // The true hands the array to the stream, which frees it with delete[], so it must come from
    // new[].
    return new Assimp::MemoryIOStream(bytes, joined.size(), true);
}
