#pragma once

#include "engine/core/Path.h"
#include "engine/core/Text.h"

#include <string>
#include <string_view>

// Destinations may hold templates that stand for the default export folder and for the names of the scene and of the
// exported asset. Paths that hold them have the root RawExternal.

namespace meshio {

inline constexpr std::string_view kDefaultExportPathTemplate = "$(DEFEXPORTPATH)";
inline constexpr std::string_view kSceneNameTemplate = "$(SCENENAME)";
inline constexpr std::string_view kAssetNameTemplate = "$(ASSETNAME)";

/// Every occurrence of `pattern`, from left to right; what is inserted is not searched again.
using morvane::replaceAll;

/// The default export folder, then the scene name, then the asset name: a later pass also sees what an earlier one
/// inserted.
std::string expandExportPathTemplate(std::string_view text, std::string_view assetName, std::string_view sceneName);

/// An empty path stays as it is; any other becomes a RawExternal path of its expanded text.
morvane::Path resolveExportPath(const morvane::Path& destination, std::string_view assetName,
                                std::string_view sceneName);

/// The text of the user's export folder, "Exports" under the user's assets.
std::string defaultExportFolder();
morvane::Path defaultSceneExportPath();
morvane::Path defaultAssetExportPath();

} // namespace meshio
