/*
 * Defines the remembered export and import choices with the values that hold until the user makes
 * others. Choices among enumerators are kept as plain `int`, so renumbering an enumeration changes
 * what an already stored number means.
 */
#include "editor/settings/ExchangeSettings.h"

namespace morvane::settings {

UserProperty<bool> exportOverwriteAsk{"settings.exportOverwriteAsk", true};
UserProperty<int> exportOverwriteMode{"export.overwriteMode", 0};
UserProperty<std::string> exportSelectedPreset{"export.selectedPreset", ""};
UserProperty<bool> exportEstimatorTooltip{"export.estimatorTooltip", true};
UserProperty<std::string> lastExportedDir{"export.lastExportedDir", ""};
UserProperty<std::string> lastExportPath{"export.lastExportPath", ""};
UserProperty<std::string> assetExportPath{"export.assetExportPath", ""};

// Read as a `FileFormat`; a number above that of `FileFormat::vdb`, or a negative one, is loaded
// as `usd`.
UserProperty<int> exportFormat{"export.format", 9};
UserProperty<bool> exportIncludeHidden{"export.includeHidden", true};
UserProperty<int> exportColorFormat{"export.colorFormat", 1};
UserProperty<int> exportColorEncoding{"export.colorEncoding", 1};
UserProperty<int> exportFixNormals{"export.fixNormals", 1};
UserProperty<int> exportInstancingMode{"export.instancingMode", 0};
// The key's ending differs from the variable's name. The value is stored under the key, so the
// variable can be renamed freely but the key cannot.
UserProperty<bool> exportFlattenHierarchy{"export.flattenHierarchy2", false};
UserProperty<int> exportAxisConvention{"export.axisConvention", 2};
UserProperty<int> exportUnit{"export.unit", 3};
UserProperty<bool> exportForceContentAtOrigin{"export.forceContentAtOrigin", false};
UserProperty<int> exportRawMeshLod{"export.rawMeshLod", 4};
UserProperty<bool> exportComputeSDFNormals{"export.computeSDFNormals", true};
UserProperty<int> exportTopology{"export.topology", 0};
// This target, the next three settings and `exportComputeSDFNormals` are written by
// `storeExportDefaultsToSettings`, but `loadExportDefaultsFromSettings` does not read them.
UserProperty<unsigned> exportTargetQuadCount{"export.targetQuadCount", 60'000};
UserProperty<unsigned> exportTargetTris{"export.targetTris", 60'000};
UserProperty<bool> exportUseRatio{"export.useRatio", false};
UserProperty<float> exportTargetRatio{"export.targetRatio", 0.8f};
// Brought into 0..1 on loading: a stored 1.7 becomes 1.
UserProperty<float> exportAdaptive{"export.adaptive2", 0.4f};
UserProperty<bool> exportSynchronizedPolicy{"export.synchronizedPolicy", false};
UserProperty<bool> exportEnableUvs{"export.enableUvs", false};
UserProperty<bool> exportEnableUdims{"export.enableUdims", false};
UserProperty<int> exportAdditionalUvTiles{"export.additionalUvTiles", 0};
UserProperty<bool> exportDumpSettingsAndStatsToFile{"export.dumpSettingsAndStatsToFile", false};

// Import has its own axis and unit settings, of the same enumerations as the export ones, so
// changing one side leaves the other alone.
UserProperty<int> importAxisConvention{"import.axisConvention", 0};
UserProperty<int> importUnit{"import.unit", 3};
UserProperty<bool> importMerge{"import.merge", true};
UserProperty<int> importColorSource{"import.colorSource", 0};
UserProperty<int> importExpectedColorEncoding{"import.expectedColorEncoding", 0};
UserProperty<bool> importSubdivideAdaptive{"import.subdivideAdaptive", false};
UserProperty<int> importSubdivideIterations{"import.subdivideIterations", 0};
UserProperty<float> importSubdivideDensity{"import.subdivideDensity2", 512.0f};
UserProperty<bool> importAsMorvane{"import.asMorvane", false};

} // namespace morvane::settings
