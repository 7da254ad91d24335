/*
 * Gives other code access to the stored choices, whose working copies are the object behind
 * `exportDefaults` and the caller's `ImportOptions`. Load functions copy settings into those, and
 * store functions write back what differs, so setting a value here does not alter options that are
 * already loaded. The overwrite choices, the preset, the tooltip and the paths stay outside that
 * exchange.
 */
#pragma once

// The user's last choices for export and import. An `int` that names a choice holds the number of its enumerator.

#include "engine/reflect/Property.h"

#include <string>

namespace morvane::settings {

extern UserProperty<bool> exportOverwriteAsk;
/// When the user is not asked: 0 overwrites existing files, 1 writes a new version beside them.
extern UserProperty<int> exportOverwriteMode;
extern UserProperty<std::string> exportSelectedPreset;
extern UserProperty<bool> exportEstimatorTooltip;
extern UserProperty<std::string> lastExportedDir;
// Written by `rememberLastExportPath` as the text of the path.
extern UserProperty<std::string> lastExportPath;
extern UserProperty<std::string> assetExportPath;

extern UserProperty<int> exportFormat;
extern UserProperty<bool> exportIncludeHidden;
// Holds a `ColorFormat`, as does `importColorSource` despite its different name.
extern UserProperty<int> exportColorFormat;
extern UserProperty<int> exportColorEncoding;
extern UserProperty<int> exportFixNormals;
extern UserProperty<int> exportInstancingMode;
extern UserProperty<bool> exportFlattenHierarchy;
extern UserProperty<int> exportAxisConvention;
extern UserProperty<int> exportUnit;
extern UserProperty<bool> exportForceContentAtOrigin;
extern UserProperty<int> exportRawMeshLod;
extern UserProperty<bool> exportComputeSDFNormals;
extern UserProperty<int> exportTopology;
extern UserProperty<unsigned> exportTargetQuadCount;
extern UserProperty<unsigned> exportTargetTris;
extern UserProperty<bool> exportUseRatio;
extern UserProperty<float> exportTargetRatio;
extern UserProperty<float> exportAdaptive;
// The counterpart of `ExportOptions::globalAdaptivity`.
extern UserProperty<bool> exportSynchronizedPolicy;
extern UserProperty<bool> exportEnableUvs;
extern UserProperty<bool> exportEnableUdims;
extern UserProperty<int> exportAdditionalUvTiles;
extern UserProperty<bool> exportDumpSettingsAndStatsToFile;

extern UserProperty<int> importAxisConvention;
extern UserProperty<int> importUnit;
extern UserProperty<bool> importMerge;
extern UserProperty<int> importColorSource;
extern UserProperty<int> importExpectedColorEncoding;
extern UserProperty<bool> importSubdivideAdaptive;
extern UserProperty<int> importSubdivideIterations;
extern UserProperty<float> importSubdivideDensity;
extern UserProperty<bool> importAsMorvane;

} // namespace morvane::settings
