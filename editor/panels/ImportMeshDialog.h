#pragma once

#include "editor/panels/GuiAccessibleState.h"
#include "exchange/options/ImportOptions.h"

namespace zq {

/// The options that the import dialog shows, read from the settings on first use; the dialog stores them back in
/// every frame in which it is drawn. Main thread.
meshio::ImportOptions& importDialogOptions();
/// Forgets the file and the choices of this run, which the dialog otherwise keeps from one opening to the next: it
/// opens next as at the start of a run, with the choices that the settings hold then. Main thread, while it is closed.
void restartImportDialog();

/// Acts on the import dialog's published action of this frame: Confirm starts importing the options' file into
/// Model nodes, Reset restores the default options.
void applyImportMeshDialogAction(const GuiAccessibleState& state, meshio::ImportOptions& options);

} // namespace zq
