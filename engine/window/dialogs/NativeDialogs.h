#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"
#include "engine/window/dialogs/SystemDialogs.h"

// The application's file dialogs, for the main thread. Results are `RawExternal` paths. Cancelling gives the empty path
// or list, and so does a failure, which has then been reported.

namespace zq {

/// The save dialogs force their extension, and ask before the resulting path would replace a file.
Path nativeSaveFileDialog(const std::optional<Path>& folder = {}, const std::optional<std::string>& fileName = {});
Path nativeSaveImageDialog(const std::optional<Path>& folder = {}, const std::optional<std::string>& fileName = {});
Path nativeSaveTextDialog(const std::optional<Path>& folder = {}, const std::optional<std::string>& fileName = {});
/// Proposes a name that is still free, with the first of the extensions (each with its dot). A chosen name keeps its
/// extension when it is one of them in any case, written as listed, and otherwise gets the first. `kind` names the
/// files in the filter.
Path nativeExportFileDialog(std::string_view kind, const std::vector<std::string>& extensions,
                            std::string_view baseName, const Path& folder);

/// A folder, starting in `folder` when it is one.
Path nativeChooseFolderDialog(const Path& folder);

Path nativeOpenSceneDialog(const std::optional<Path>& folder = {});
/// The extensions are written without their dots.
Path nativeOpenFileDialog(const std::vector<std::string>& extensions);

std::vector<Path> nativeOpenFilesDialog(const FileFilter& filter);
FileFilter imageImportFilter();
/// Any number of PNG and JPEG images.
std::vector<Path> nativeOpenImagesDialog();
/// "Mesh (*.fbx, *.glb, …)" over the extensions, which are written without their dots.
FileFilter meshImportFilter(const std::vector<std::string>& extensions);
Path nativeOpenMeshDialog(const std::vector<std::string>& extensions);

/// Shows the file in the desktop's file manager. False when either is missing.
bool showInExplorer(const Path& path);
/// Opens the folder in the desktop's file manager. False when either is missing.
bool openFolder(const Path& folder);

} // namespace zq
