#pragma once

#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"
#include "engine/core/Result.h"

namespace zq {

/// Where "Save Preset" writes the default export options.
Path exportDebugPresetPath();
/// Writes the default export options as a preset file, indented by four spaces. The options stay as they are.
Result saveExportDebugPreset(const Path& file);

/// The "Mesh IO" developer window: the import dialog's adaptive subdivision, then the export options that the dialogs
/// do not show: the mesher and its parameters, the decimation's normal weight and normals. It edits the import
/// dialog's options, which its next import uses, and the default export options, which the scene export uses.
void guiMeshIoDebugPanel();

} // namespace zq
