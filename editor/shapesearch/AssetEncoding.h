#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "engine/core/async/Future.h"
#include "engine/math/Pose.h"
#include "engine/ml/ShapeEncoder.h"
#include "exchange/options/ExportOptions.h"

namespace zq {
class Editor;
}
namespace meshio {
class ExportProgressTracker;
}

namespace zq::shape_search {

/// The metadata keys of a local asset's volume file: its encoding, and its normalisation as a 4x4 matrix in column
/// order.
inline constexpr const char* kFeaturesKey = "contoura_features";
inline constexpr const char* kNormalisationKey = "contoura_normalizationXform";
/// The category folder of assets saved without one.
inline constexpr const char* kDefaultCategory = "misc";

/// The encoding stored with a local asset.
struct AssetEncoding {
    std::vector<float> features;
    morvane::Pose normalisation;
};

/// The encoding in the metadata of the volume file at `path`; errors of the reader are returned as they are.
morvane::ResultOf<AssetEncoding> readAssetEncoding(const morvane::Path& path);
/// The float list under `key`: "!Failed to load {} from vdb {}" when it is missing, "!Wrong type for {}: {} from vdb
/// {}" when it is text.
morvane::ResultOf<std::vector<float>> getMetadataFloats(const meshio::CustomLayerData& metadata, std::string_view key,
                                                        const morvane::Path& path);
/// The names of the folders directly in `folder`, hidden ones included, not following links.
std::vector<std::string> listFolderNames(const morvane::Path& folder);
/// root / category (or "misc") / name + ".vdb".
morvane::Path localAssetPath(const morvane::Path& root, std::string_view name, std::string_view category);

/// Why a typed asset name or category cannot name a file of the library, or nothing when it can: separators, "." and
/// "..", control characters and names longer than `kLongestAssetName` bytes are refused.
std::optional<std::string> invalidAssetNameReason(std::string_view name, bool isCategory);
inline constexpr size_t kLongestAssetName = 200;
/// `name`, or when an asset of that name exists in the category's folder, or is one of `reserved` (the volume paths of
/// saves that have not yet written their files), the first free of "name 2", "name 3" ...
std::string firstFreeAssetName(const morvane::Path& root, std::string_view name, std::string_view category,
                               const std::set<std::string>& reserved = {});

/// The export options that save the selection as the volume of a local asset with `encoding` in its metadata.
meshio::ExportOptions localAssetExportOptions(const morvane::Path& asset, const QueryEncoding& encoding);

} // namespace zq::shape_search
