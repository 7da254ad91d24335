#pragma once

// The process-wide export options that the export dialogs edit and scene exports start from, and their exchange with
// the user's settings.

#include "exchange/options/ExportOptions.h"
#include "exchange/options/ImportOptions.h"

namespace meshio {

/// The default options with the classic marching cubes. Main thread only.
ExportOptions& exportDefaults();

/// Takes eighteen fields from the settings; a stored number outside its enumeration falls back, and the adaptivity is
/// brought into 0..1. The decimation targets, the ratio and the SDF normals keep what the defaults hold.
void loadExportDefaultsFromSettings();
/// Writes the twenty-three persisted fields back; only changed values notify and mark the settings for saving.
void storeExportDefaultsToSettings();

void loadImportOptionsFromSettings(ImportOptions& options);
void storeImportOptionsToSettings(const ImportOptions& options);

/// Where asset exports go: the setting when it holds a path, else the default template.
morvane::Path assetExportPath();
void rememberLastExportPath(const morvane::Path& path);

} // namespace meshio
