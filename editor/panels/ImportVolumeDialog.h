#pragma once

#include "editor/panels/GuiAccessibleState.h"
#include "exchange/options/ImportOptions.h"

namespace zq {

/// The choices that the volume import dialog starts with: no file, metres, Y up, and the default fallback colour.
meshio::ImportMorvaneOptions initialVolumeImportOptions();

/// Acts on the volume import dialog's published action of this frame: choosing a file, Confirm, which starts turning
/// the file's level sets into a new group of layers on the sculpt thread, and Reset. Main thread.
void applyImportMorvaneDialogAction(const GuiAccessibleState& state, meshio::ImportMorvaneOptions& options);

} // namespace zq
