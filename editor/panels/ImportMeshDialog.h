#pragma once

#include "editor/panels/GuiAccessibleState.h"
#include "exchange/options/ImportOptions.h"

namespace zq {

/// The options that the import dialog shows, read from the settings on first use; the dialog stores them back in
/// every frame in which it is drawn. Main thread.
meshio::ImportOptions& importDialogOptions();

/// Acts on the import dialog's published action of this frame: Confirm starts importing the options' file into
/// Model nodes, Reset restores the default options.
void applyImportMeshDialogAction(const GuiAccessibleState& state, meshio::ImportOptions& options);

} // namespace zq
