#pragma once

// Where the files of assets go: the asset export folder, each asset's own file name, and the checks that keep both
// inside the folder the user chose.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"
#include "engine/core/Result.h"

namespace zq {

class Editor;

/// The scene's name for file names: the stem of the document's file, or "Untitled", in every language.
std::string exportSceneName(const Editor* editor);
/// The scene's name as the export's progress shows it: the stem of the document's file, or the untitled name in the
/// interface's language.
std::string shownSceneName(const Editor* editor);

/// The asset's file: the asset export folder joined with the asset options' own path, the templates replaced for this
/// asset and scene. An asset name that holds a separator or is only dots, and an own path that is absolute or climbs,
/// give the invalid path, since names and stored paths come from documents.
Path assetOutputPath(const Path& ownPath, std::string_view assetName, std::string_view sceneName);
/// The same below a given folder, as the settings give it.
Path assetOutputPath(const Path& folder, const Path& ownPath, std::string_view assetName, std::string_view sceneName);

/// A path that an export may write: a valid root, a file stem and a parent under a valid root.
bool isValidExportPath(const Path& path);

/// Gives each path whose stem is already taken among the files of its folder with its extension, or by an earlier path
/// of the list, the next free name. Each folder is listed once.
void versionUpExportPaths(std::vector<Path>& paths);

/// The export-folder row of the asset panel. True when the user changed `folder`.
bool guiAssetExportPath(Path& folder);

} // namespace zq
