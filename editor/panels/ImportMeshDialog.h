#pragma once

#include "editor/panels/GuiAccessibleState.h"
#include "exchange/options/ImportOptions.h"

namespace zq {

/// Acts on the import dialog's published action of this frame: Confirm starts importing the options' file into
/// Model nodes, Reset restores the default options.
void applyImportMeshDialogAction(const GuiAccessibleState& state, meshio::ImportOptions& options);

} // namespace zq
