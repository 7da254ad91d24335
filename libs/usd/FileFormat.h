#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libs/usd/Result.h"

namespace usd {

class Layer;
class Stage;

/// Replaces `target` with `bytes` durably: the bytes go to a sibling, which is synced and renamed over the target, so
/// that after any failure the target is as it was. The application installs the platform's own; the library's
/// default writes and renames a sibling but cannot sync it.
using ReplaceFile = std::function<Status(const std::string& target, std::span<const std::byte> bytes)>;

/// What a writer needs besides the stage.
struct WriteContext {
    /// Every file a writer makes goes through this: side files (a ".bin", a ".mtl") first, the target last.
    ReplaceFile replaceFile;
};

/// One file format: how to read a file into a layer and how to write a composed stage to a file. Either may be
/// missing (a format that is only read or only written).
struct FileFormat {
    /// Lower-case, without the dot: "usda", "glb".
    std::string extension;
    /// Reads the file at `path` into a layer whose identifier is `path`.
    std::function<Result<std::shared_ptr<Layer>>(const std::string& path)> read;
    /// Writes the flattened, composed stage to `path`.
    std::function<Status(const Stage& stage, const std::string& path, const WriteContext& context)> write;
    /// For the scene-description formats: writes one layer as it stands. Stage writers of those formats flatten and
    /// call it.
    std::function<Status(const Layer& layer, const std::string& path, const WriteContext& context)> writeLayer;
};

/// The formats by extension. The library registers its own (usda, and the crate and package formats) when the
/// registry is first used; other modules add theirs by an explicit call at start-up. Safe from any thread.
class FormatRegistry {
public:
    FormatRegistry();

    /// Replaces a format of the same extension.
    void add(FileFormat format);
    /// The format of an extension ("usda", ".USDA": case and dot do not matter); null when none.
    std::shared_ptr<const FileFormat> find(std::string_view extension) const;
    /// The format of a file by its name's extension; null when none.
    std::shared_ptr<const FileFormat> findForPath(std::string_view path) const;
    /// Sorted.
    std::vector<std::string> extensions() const;

    /// The durable replace that writers get through their `WriteContext`.
    void setReplaceFile(ReplaceFile replace);
    WriteContext writeContext() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<const FileFormat>> m_formats;
    ReplaceFile m_replaceFile;
};

/// The registry that the library's stages open and export through.
FormatRegistry& formatRegistry();

/// Reads a layer file through the format of its extension; ".usd" by its first bytes (crate or text).
Result<std::shared_ptr<Layer>> readLayerFile(const std::string& path);
/// Writes a layer through the format of the path's extension, as the registry's durable replace.
Status writeLayerFile(const Layer& layer, const std::string& path);

/// Writes and renames a sibling of `target`; the library's default `ReplaceFile`.
Status replaceFileBySibling(const std::string& target, std::span<const std::byte> bytes);

} // namespace usd
