/*
 * Keeps the known file formats by extension and sends the reading and writing of layers through
 * them. The registry enters the native formats as it is constructed, and one shared instance
 * serves the free functions at the end. A layer's path picks the format, whose reader or writer
 * does the work; the native writers turn the layer into bytes and hand them to the replace
 * function in their context. One mutex guards both the formats and that function, and it is
 * released before a reader or writer runs.
 */
#include "libs/usd/FileFormat.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "libs/usd/AssetResolver.h"
#include "libs/usd/Layer.h"
#include "libs/usd/Package.h"
#include "libs/usd/Usda.h"
#include "libs/usd/Usdc.h"
#include "libs/usd/stage/Stage.h"

namespace usd {
namespace {

std::string normalExtension(std::string_view extension) {
    if (extension.starts_with('.')) extension.remove_prefix(1);
    std::string result(extension);
    // tolower is undefined for negative values, which a plain char can hold, so the characters
    // pass as unsigned.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string extensionOf(std::string_view path) {
    // A package member "a.usdz[b/c.usda]", nested or not, has the innermost member's extension.
    std::string innermost(path);
    // Peels one package per round: "a.usdz[b.usdz[c.usda]]", then "b.usdz[c.usda]", then "c.usda",
    // which has no member and ends the loop.
    for (PackagePath split = splitPackagePath(innermost); !split.member.empty(); split = splitPackagePath(innermost))
        innermost = split.member;
    path = innermost;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder, so "/a.b/scene" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return normalExtension(path.substr(dot + 1));
}

Status writeUsdaLayer(const Layer& layer, const std::string& path, const WriteContext& context) {
    const std::string text = writeUsda(layer);
    return context.replaceFile(path, std::as_bytes(std::span(text.data(), text.size())));
}

// A stage is composed into a single layer first, so stage and layer exports share one path to the
// file.
Status writeUsdaStage(const Stage& stage, const std::string& path, const WriteContext& context) {
    return writeUsdaLayer(*stage.flatten(), path, context);
}

Status writeUsdcLayer(const Layer& layer, const std::string& path, const WriteContext& context) {
    const Result<std::vector<std::byte>> bytes = writeUsdc(layer);
    // A layer that cannot be encoded ends here, before the target is touched.
    if (!bytes) return Error{bytes.error()};
    return context.replaceFile(path, *bytes);
}

Status writeUsdcStage(const Stage& stage, const std::string& path, const WriteContext& context) {
    return writeUsdcLayer(*stage.flatten(), path, context);
}

/// ".usd" holds either form: crate files begin with their magic, anything else is read as text. Read through the
/// resolver, so that a package member reads too; only regular files are opened, since a FIFO would block.
Result<std::shared_ptr<Layer>> readUsdByContent(const std::string& path) {
    Result<Bytes> bytes = readAsset(path);
    if (!bytes) return Error{bytes.error()};
    if (isUsdc(bytes->span())) return readUsdc(std::move(*bytes), path);
    // The text is a view of bytes that this function holds, valid during the call; the crate
    // reader above takes over the shared bytes instead.
    return readUsda(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path);
}

// Takes the registry as a parameter because it runs inside the constructor: calling
// formatRegistry() here would enter the static's initialisation a second time.
void registerNativeFormats(FormatRegistry& registry) {
    registry.add({.extension = "usda", .read = readUsdaFile, .write = writeUsdaStage, .writeLayer = writeUsdaLayer});
    registry.add({.extension = "usdc", .read = readUsdcFile, .write = writeUsdcStage, .writeLayer = writeUsdcLayer});
    // ".usd" is written as a crate file, as USD itself does.
    registry.add({.extension = "usd", .read = readUsdByContent, .write = writeUsdcStage, .writeLayer = writeUsdcLayer});
    // Packages are read here; they are written by the export, which gathers their textures.
    registry.add({.extension = "usdz", .read = readUsdzFile});
}

} // namespace

FormatRegistry::FormatRegistry() : m_replaceFile(replaceFileBySibling) {
    registerNativeFormats(*this);
}

void FormatRegistry::add(FileFormat format) {
    format.extension = normalExtension(format.extension);
    std::lock_guard lock(m_mutex);
    // Both sides are in normal form by now, so ".USDA" replaces "usda" and each extension has one
    // format at most.
    std::erase_if(m_formats, [&](const auto& other) { return other->extension == format.extension; });
    m_formats.push_back(std::make_shared<const FileFormat>(std::move(format)));
}

// The shared pointer keeps the format alive for the caller after the lock is gone, even if add
// replaces it meanwhile.
std::shared_ptr<const FileFormat> FormatRegistry::find(std::string_view extension) const {
    const std::string wanted = normalExtension(extension);
    std::lock_guard lock(m_mutex);
    for (const auto& format : m_formats)
        if (format->extension == wanted) return format;
    return nullptr;
}

std::shared_ptr<const FileFormat> FormatRegistry::findForPath(std::string_view path) const {
    const std::string extension = extensionOf(path);
    return extension.empty() ? nullptr : find(extension);
}

std::vector<std::string> FormatRegistry::extensions() const {
    std::vector<std::string> result;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& format : m_formats)
            result.push_back(format->extension);
    }
    std::sort(result.begin(), result.end());
    return result;
}

void FormatRegistry::setReplaceFile(ReplaceFile replace) {
    std::lock_guard lock(m_mutex);
    // An empty function brings back the default, so a context from writeContext has one that can
    // be called.
    m_replaceFile = replace ? std::move(replace) : ReplaceFile(replaceFileBySibling);
}

// Hands out a copy, so a write under way keeps its replace function when another is set.
WriteContext FormatRegistry::writeContext() const {
    std::lock_guard lock(m_mutex);
    return {.replaceFile = m_replaceFile};
}

FormatRegistry& formatRegistry() {
    // Made on the first call; the language lets one thread construct it while others wait.
    static FormatRegistry registry;
    return registry;
}

Result<std::shared_ptr<Layer>> readLayerFile(const std::string& path) {
    // No lock is held during the read, so a reader may itself look up formats; the mutex is not
    // recursive.
    const auto format = formatRegistry().findForPath(path);
    if (!format || !format->read) return Error{"no reader for the format of " + path};
    return format->read(path);
}

Status writeLayerFile(const Layer& layer, const std::string& path) {
    const auto format = formatRegistry().findForPath(path);
    // A format that is only read, such as "usdz" as registered here, ends in this error.
    if (!format || !format->writeLayer) return Error{"no layer writer for the format of " + path};
    return format->writeLayer(layer, path, formatRegistry().writeContext());
}

Status replaceFileBySibling(const std::string& target, std::span<const std::byte> bytes) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path targetPath(target);
    // "/a/s.usda" is first written to "/a/.s.usda.pending". The same folder keeps the rename
    // within one file system, where it can replace the target in one step.
    const fs::path sibling = targetPath.parent_path() / ("." + targetPath.filename().string() + ".pending");
    {
        std::ofstream file(sibling, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Pushes out buffered bytes, so that a write error shows in the test below; a failed open
        // shows there too.
        file.flush();
        if (!file) {
            // Closed before removal, since some platforms do not remove an open file. On success
            // the end of the block closes it before the rename.
            file.close();
            fs::remove(sibling, error);
            return Error{"cannot write " + sibling.string()};
        }
    }
    fs::rename(sibling, targetPath, error);
    if (error) {
        // Cleaning up gets its own code, so that the message still tells why the rename failed.
        std::error_code ignored;
        fs::remove(sibling, ignored);
        return Error{"cannot replace " + target + ": " + error.message()};
    }
    return {};
}

} // namespace usd
