#include "exchange/formats/MeshFileReaders.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/core/PathRoots.h"
#include "engine/platform/ChildProcess.h"
#include "libs/usd/AssetResolver.h"
#include "libs/usd/FileFormat.h"

namespace formats {

namespace {

usd::Error importError(std::string_view reason) {
    return usd::Error{fmt::format("Error.Import: {}", reason)};
}

/// The shell's code for a program that cannot be found or run, which the child takes when its exec fails.
constexpr int kCannotRun = 127;
/// The reader's code for a file that it refuses; the reason is its last line of error output.
constexpr int kRefused = 1;
/// The stack that the reader may grow: its readers recurse once for each level of a file's node tree, so that it may
/// read a deep tree to the end and refuse it, rather than crash. Untouched pages cost nothing.
constexpr uint64_t kReaderStackBytes = uint64_t{1} << 30;

/// The name of the file format that the reader tries, by the file's extension, as users know it.
std::string formatName(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".gltf") return "glTF";
    if (!extension.empty()) extension.erase(0, 1);
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return extension;
}

/// The reader's last line, without its "meshread: " prefix.
std::string lastReason(const std::string& errorOutput) {
    std::string_view text = errorOutput;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    const size_t start = text.rfind('\n');
    std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
    if (line.starts_with("meshread: ")) line.remove_prefix(10);
    return std::string(line);
}

/// Lines of the reader that begin with "meshread: warning: " are for the user's attention: they go to the layer's read
/// notes too.
void logReaderOutput(const std::string& path, const std::string& errorOutput, usd::Layer& layer) {
    std::string_view rest = errorOutput;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.empty()) continue;
        if (line.starts_with("meshread: warning: ")) {
            morvane::logWarning("{}", line.substr(19));
            layer.addReadNote(std::string(line.substr(19)));
        } else
            morvane::logInfo("Mesh reader on {}: {}", path, line);
    }
}

/// A fresh package path in the private temporary folder.
std::optional<std::string> packagePath() {
    static std::atomic<uint64_t> counter{0};
    static const uint64_t process = std::random_device()() * uint64_t{4294967296} + std::random_device()();
    const std::optional<morvane::Path> folder = morvane::privateTempFolder();
    if (!folder) return std::nullopt;
    return fmt::format("{}/meshread-{}-{}.usdz", folder->toString(), process, counter.fetch_add(1));
}

/// A file larger than this is not searched for the files that it names: its own size gives the reader room enough.
constexpr uint64_t kLargestSearchedFile = uint64_t{64} << 20;

/// The text of the JSON string that begins after its opening quote at `at`, which moves past its closing quote; nothing
/// for one that does not end, or that holds an escape other than of a quote, a backslash or a slash.
std::optional<std::string> jsonStringAt(std::string_view text, size_t& at) {
    std::string value;
    while (at < text.size()) {
        const char c = text[at++];
        if (c == '"') return value;
        if (c != '\\') {
            value += c;
            continue;
        }
        if (at == text.size() || (text[at] != '"' && text[at] != '\\' && text[at] != '/')) return std::nullopt;
        value += text[at++];
    }
    return std::nullopt;
}

/// A URI's path as a file name: without its query and fragment, its "%XX" escapes decoded; nothing for one that
/// decodes to a NUL.
std::optional<std::string> uriFileName(std::string_view uri) {
    uri = uri.substr(0, std::min(uri.find_first_of("?#"), uri.size()));
    const auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string name;
    for (size_t at = 0; at < uri.size(); ++at) {
        const int high = uri[at] == '%' && at + 2 < uri.size() ? hex(uri[at + 1]) : -1;
        const int low = high >= 0 ? hex(uri[at + 2]) : -1;
        if (low < 0) {
            name += uri[at];
            continue;
        }
        if (high == 0 && low == 0) return std::nullopt;
        name += char(high * 16 + low);
        at += 2;
    }
    return name;
}

/// The text of a file no larger than `kLargestSearchedFile`, or nothing.
std::optional<std::string> searchedText(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::file_size(path, error) > kLargestSearchedFile || error) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

/// The files that a mesh file names for its reader to read beside it, each counted once when it is a regular file
/// inside the mesh file's folder, as the reader reads only those.
class NamedFiles {
public:
    explicit NamedFiles(const std::filesystem::path& folder) : m_folder(folder) {}

    /// The file's path, or nothing when it is not counted.
    std::optional<std::filesystem::path> count(std::string_view name) {
        std::error_code error;
        const std::filesystem::path file = (m_folder / name).lexically_normal();
        if (!usd::liesWithin(file.string(), m_folder.string()) || !std::filesystem::is_regular_file(file, error) ||
            !m_counted.insert(file).second)
            return std::nullopt;
        m_bytes += std::filesystem::file_size(file, error);
        return file;
    }
    uint64_t bytes() const { return m_bytes; }

private:
    std::filesystem::path m_folder;
    std::set<std::filesystem::path> m_counted;
    uint64_t m_bytes = 0;
};

/// A glTF file's buffers and images that it names by "uri". Data held in the file is the file's own size.
void countGltfFiles(const std::string& text, NamedFiles& files) {
    constexpr std::string_view kKey = "\"uri\"";
    for (size_t at = text.find(kKey); at != std::string::npos; at = text.find(kKey, at)) {
        at += kKey.size();
        at = std::min(text.find_first_not_of(" \t\r\n", at), text.size());
        if (at == text.size() || text[at] != ':') continue;
        at = std::min(text.find_first_not_of(" \t\r\n", at + 1), text.size());
        if (at == text.size() || text[at] != '"') continue;
        const std::optional<std::string> uri = jsonStringAt(text, ++at);
        if (!uri || uri->starts_with("data:")) continue;
        if (const std::optional<std::string> name = uriFileName(*uri)) files.count(*name);
    }
}

/// The words of each line of the text that begins with `keyword`, after it.
std::vector<std::vector<std::string>> linesOf(const std::string& text, std::string_view keyword) {
    std::vector<std::vector<std::string>> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first != keyword) continue;
        found.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
    }
    return found;
}

/// An OBJ file's material libraries, those that it names and the one named after it that the reader falls back to,
/// and the diffuse images that they name, which the reader packs.
void countObjFiles(const std::string& path, const std::string& text, NamedFiles& files) {
    std::vector<std::string> libraries{std::filesystem::path(path).replace_extension(".mtl").filename().string()};
    for (const std::vector<std::string>& names : linesOf(text, "mtllib"))
        libraries.insert(libraries.end(), names.begin(), names.end());
    for (const std::string& library : libraries) {
        const std::optional<std::filesystem::path> file = files.count(library);
        const std::optional<std::string> materials = file ? searchedText(*file) : std::nullopt;
        if (!materials) continue;
        // The image's name comes after the map's options.
        for (const std::vector<std::string>& words : linesOf(*materials, "map_Kd"))
            if (!words.empty()) files.count(words.back());
    }
}

/// An FBX file's textures by the relative file names of its texture objects: a line "RelativeFilename: "NAME"" of its
/// text form, or the string property of a binary record of that name. A name may part its folders with '\\'.
void countFbxFiles(const std::string& text, NamedFiles& files) {
    constexpr std::string_view kKey = "RelativeFilename";
    constexpr size_t kStringHeaderBytes = 5;
    for (size_t at = text.find(kKey); at != std::string::npos; at = text.find(kKey, at)) {
        at += kKey.size();
        std::string name;
        if (at + kStringHeaderBytes <= text.size() && text[at] == 'S') {
            uint32_t length = 0;
            std::memcpy(&length, text.data() + at + 1, sizeof(length));
            if (length > text.size() - at - kStringHeaderBytes) continue;
            name = text.substr(at + kStringHeaderBytes, length);
        } else {
            const size_t colon = std::min(text.find_first_not_of(" \t", at), text.size());
            if (colon == text.size() || text[colon] != ':') continue;
            const size_t open = std::min(text.find_first_not_of(" \t", colon + 1), text.size());
            const size_t close =
                open == text.size() || text[open] != '"' ? std::string::npos : text.find('"', open + 1);
            if (close == std::string::npos) continue;
            name = text.substr(open + 1, close - open - 1);
        }
        std::ranges::replace(name, '\\', '/');
        if (!name.empty() && name.find('\0') == std::string::npos) files.count(name);
    }
}

/// The bytes of the files that a glTF, OBJ or FBX file names and that the reader reads beside it.
uint64_t namedFileBytes(const std::string& path) {
    const std::string format = formatName(path);
    if (format != "glTF" && format != "OBJ" && format != "FBX") return 0;
    const std::optional<std::string> text = searchedText(path);
    if (!text) return 0;
    std::error_code error;
    NamedFiles files(std::filesystem::absolute(path, error).parent_path());
    if (format == "glTF")
        countGltfFiles(*text, files);
    else if (format == "OBJ")
        countObjFiles(path, *text, files);
    else
        countFbxFiles(*text, files);
    return files.bytes();
}

} // namespace

MeshReadLimits MeshReadLimits::forFileSize(uint64_t bytes) {
    const auto input = morvane::platform::ChildProcess::InputLimits::forFileSize(bytes);
    MeshReadLimits limits;
    limits.cpuSeconds = input.cpuSeconds;
    limits.memoryBytes = input.memoryBytes;
    limits.wallTime = std::chrono::seconds(limits.cpuSeconds);
    return limits;
}

std::string meshReaderProgram() {
    std::string folder = morvane::rootDirectory(morvane::PathRoot::ExecutableDirectory);
    if (folder.empty()) {
        std::error_code error;
        folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
    }
    return (std::filesystem::path(folder) / "formwell-meshread").string();
}

usd::Result<std::shared_ptr<usd::Layer>> readMeshFile(const std::string& path, std::optional<MeshReadLimits> limits) {
    return readMeshFileWith(meshReaderProgram(), path, limits);
}

usd::Result<std::shared_ptr<usd::Layer>> readMeshFileWith(const std::string& program, const std::string& path,
                                                          std::optional<MeshReadLimits> limits) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return importError(path + " is no regular file");
    uint64_t size = std::filesystem::file_size(path, error);
    if (error) size = 0;
    size += namedFileBytes(path);
    const MeshReadLimits chosen = limits.value_or(MeshReadLimits::forFileSize(size));
    const std::optional<std::string> package = packagePath();
    if (!package) return importError("no temporary folder");

    if (!morvane::platform::ChildProcess::isRunnable(program)) {
        morvane::logSevere("The mesh reader {} is missing, or may not be run", program);
        return usd::Error{fmt::format("Error.ImportReader_s: {}", program)};
    }

    morvane::platform::ChildProcess::Command command;
    command.arguments = {program, path, *package};
    command.cpuSeconds = chosen.cpuSeconds;
    command.limitMemory(chosen.memoryBytes);
    command.stackBytes = kReaderStackBytes;

    const auto child = morvane::platform::ChildProcess::start(command);
    if (!child) return importError("the mesh reader did not start");
    const std::optional<int> code = child->wait(chosen.wallTime);
    auto removePackage = [&] { std::filesystem::remove(*package, error); };
    if (!code) {
        morvane::logWarning("The mesh reader took too long on {}", path);
        removePackage();
        return importError("the mesh reader took too long");
    }
    if (*code != 0) {
        morvane::logWarning("The mesh reader ended with {} on {}: {}", *code, path, child->errorOutput());
        removePackage();
        if (*code == kCannotRun) return usd::Error{fmt::format("Error.ImportReader_s: {}", program)};
        if (*code == kRefused && !lastReason(child->errorOutput()).empty())
            return usd::Error{
                fmt::format("Error.ImportFormat_ss: {}: {}", formatName(path), lastReason(child->errorOutput()))};
        return importError(fmt::format("the mesh reader ended with {}", *code));
    }
    const std::shared_ptr<const usd::FileFormat> usdz = usd::formatRegistry().find("usdz");
    if (!usdz || !usdz->read) {
        removePackage();
        return importError("no package reader");
    }
    auto layer = usdz->read(*package);
    if (!layer) {
        // A layer that was read keeps its package, which its images resolve into; nothing keeps this one.
        removePackage();
        logReaderOutput(path, child->errorOutput(), *usd::Layer::create());
        return importError(layer.error());
    }
    logReaderOutput(path, child->errorOutput(), **layer);
    return layer;
}

void registerMeshReaders(usd::FormatRegistry& registry) {
    for (const char* extension : kMeshFileExtensions) {
        usd::FileFormat format;
        if (const auto existing = registry.find(extension)) format = *existing;
        format.extension = extension;
        format.read = [](const std::string& path) { return readMeshFile(path); };
        registry.add(std::move(format));
    }
}

} // namespace formats
