#include "editor/shapesearch/AssetEncoding.h"

#include <filesystem>

#include "engine/core/Log.h"
#include "exchange/volumes/VdbMetadata.h"

namespace zq::shape_search {

using morvane::LocId;
using morvane::Path;
using morvane::Result;

namespace {

constexpr size_t kMatrixFloats = 16;

bool isLink(const Path& path) {
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path.toString(), error));
}

} // namespace

morvane::ResultOf<std::vector<float>> getMetadataFloats(const meshio::CustomLayerData& metadata, std::string_view key,
                                                        const Path& path) {
    const auto found = metadata.find(key);
    if (found == metadata.end()) return Result::internalErrorFmt("!Failed to load {} from vdb {}", key, path);
    if (const auto* floats = std::get_if<std::vector<float>>(&found->second)) return *floats;
    return Result::internalErrorFmt("!Wrong type for {}: {} from vdb {}", key, "string", path);
}

morvane::ResultOf<AssetEncoding> readAssetEncoding(const Path& path) {
    TRY_ASSIGN(const meshio::CustomLayerData metadata, volumeio::readVdbMetadata(path));
    TRY_ASSIGN(std::vector<float> features, getMetadataFloats(metadata, kFeaturesKey, path));
    TRY_ASSIGN(const std::vector<float> matrix, getMetadataFloats(metadata, kNormalisationKey, path));
    if (matrix.size() < kMatrixFloats) return Result::internalErrorFmt("!Bad size matrix from vdb {}", path);
    morvane::Mat4 transform;
    std::copy_n(matrix.begin(), kMatrixFloats, transform.data());
    return AssetEncoding{.features = std::move(features), .normalisation = morvane::poseFromTransform(transform)};
}

std::vector<std::string> listFolderNames(const Path& folder) {
    std::vector<std::string> names;
    for (const Path& child : folder.getSubdirectories(true)) {
        // A category that is a link could lead the scan and the saves anywhere on the disk.
        if (isLink(child)) {
            morvane::logWarning("[ShapeSearch] Skipping linked folder {}", child);
            continue;
        }
        // The whole name: a category typed with a dot is saved under it, and a hidden folder is not misc.
        names.push_back(child.filename());
    }
    return names;
}

Path localAssetPath(const Path& root, std::string_view name, std::string_view category) {
    return root.join(category.empty() ? std::string_view(kDefaultCategory) : category).join(std::string(name) + ".vdb");
}

std::optional<std::string> invalidAssetNameReason(std::string_view name, bool isCategory) {
    if (name.empty() && !isCategory) return "the name is empty";
    if (name.size() > kLongestAssetName) return "the name is longer than 200 bytes";
    if (name == "." || name == "..") return "the name is a folder of its own";
    for (const char c : name) {
        if (c == '/' || c == '\\') return "the name holds a folder separator";
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "the name holds a control character";
    }
    return std::nullopt;
}

std::string firstFreeAssetName(const Path& root, std::string_view name, std::string_view category,
                               const std::set<std::string>& reserved) {
    const auto taken = [&](const Path& asset) {
        return asset.exists() || asset.withExtension(".png").exists() || reserved.contains(asset.toString());
    };
    std::string candidate(name);
    for (int number = 2; taken(localAssetPath(root, candidate, category)); ++number)
        candidate = fmt::format("{} {}", name, number);
    return candidate;
}

meshio::ExportOptions localAssetExportOptions(const Path& asset, const QueryEncoding& encoding) {
    meshio::ExportOptions options;
    options.path = asset;
    options.fileFormat = meshio::FileFormat::vdb;
    options.content = meshio::Content::Selection;
    options.includeHidden = false;
    options.colorFormat = meshio::ColorFormat::VertexOrMesh;
    options.colorEncoding = meshio::ColorEncoding::Linear;
    options.instancingMode = meshio::InstancingMode::NoInstancing;
    options.axisConvention = meshio::AxisConvention::ForceZUp_XRight_YForward;
    options.unit = meshio::Unit::Meters;
    const morvane::Mat4 matrix = encoding.normalisation.toMatrix();
    meshio::CustomLayerData metadata;
    metadata.emplace(kFeaturesKey, encoding.features);
    metadata.emplace(kNormalisationKey, std::vector<float>(matrix.data(), matrix.data() + kMatrixFloats));
    options.customLayerData = std::move(metadata);
    return options;
}

} // namespace zq::shape_search
