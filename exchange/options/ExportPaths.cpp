/*
 * Builds export destinations from templates and expands them. The two default paths keep their
 * templates as text, and resolveExportPath fills them in once the asset and scene names are known.
 */
#include "exchange/options/ExportPaths.h"

namespace meshio {

std::string defaultExportFolder() {
    return morvane::Path(morvane::PathRoot::UserAssetsDirectory, "Exports").toString();
}

std::string expandExportPathTemplate(std::string_view text, std::string_view assetName, std::string_view sceneName) {
    std::string expanded = replaceAll(text, kDefaultExportPathTemplate, defaultExportFolder());
    expanded = replaceAll(expanded, kSceneNameTemplate, sceneName);
    return replaceAll(expanded, kAssetNameTemplate, assetName);
}

morvane::Path resolveExportPath(const morvane::Path& destination, std::string_view assetName,
                                std::string_view sceneName) {
    const std::string text = destination.toString();
    // The test is on the relative part, so a path with nothing but a root comes back with that
    // root. With scene "Rock", "$(DEFEXPORTPATH)/$(SCENENAME)" becomes the default folder plus
    // "/Rock".
    if (destination.relative().empty()) return destination;
    return morvane::Path(morvane::PathRoot::RawExternal, expandExportPathTemplate(text, assetName, sceneName));
}

morvane::Path defaultSceneExportPath() {
    return morvane::Path(morvane::PathRoot::RawExternal,
                         std::string(kDefaultExportPathTemplate) + "/" + std::string(kSceneNameTemplate));
}

morvane::Path defaultAssetExportPath() {
    return morvane::Path(morvane::PathRoot::RawExternal,
                         std::string(kDefaultExportPathTemplate) + "/" + std::string(kAssetNameTemplate));
}

} // namespace meshio
