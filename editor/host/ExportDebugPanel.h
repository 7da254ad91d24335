#pragma once

#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"
#include "engine/core/Result.h"

namespace zq {

/// Where "Save Preset" writes the default export options.
Path exportDebugPresetPath();
/// Writes the default export options as a preset file, indented by four spaces. The options stay as they are.
Result saveExportDebugPreset(const Path& file);

/// The "Mesh IO" developer window: the import dialog's adaptive subdivision, which its next import uses, then the
/// export section below.
void guiMeshIoDebugPanel();
/// The export options that the dialogs do not show: the presets, the mesher and its parameters, the decimation's
/// normal weight and normals. They edit the default export options, which the scene export uses.
void guiExportDebugPanel();

} // namespace zq
