/*
 * Carries export and import options between their working copies and the user's settings. The
 * export options live in one static object that `exportDefaults` hands out by reference; loading
 * overwrites fields in it, and storing walks a table that pairs each persisted field with its
 * setting. Import options belong to the caller and are passed in. Storing compares first, so
 * unchanged settings are not set again. Two further functions deal with export paths, which are
 * not part of the options.
 */
#include "editor/settings/ExportDefaults.h"

#include "editor/settings/ExchangeSettings.h"
#include "exchange/options/ExportPaths.h"

#include <algorithm>
#include <cmath>

namespace meshio {
namespace {

namespace settings = morvane::settings;

/// A stored number read as unsigned, so that a negative one is as out of range as a large one.
template <class Enum>
Enum storedChoice(int stored, Enum largest, Enum fallback) {
    // With `largest` numbered 2, a stored 2 is kept and 3 falls back; -1 becomes 4294967295 and
    // falls back as well.
    return uint32_t(stored) > uint32_t(largest) ? fallback : Enum(stored);
}

float clampedAdaptivity(float stored) {
    // `std::clamp` cannot order a NaN, so that case is taken out first. Otherwise 1.7 gives 1,
    // -0.2 gives 0, and infinities end at the nearer bound.
    return std::isnan(stored) ? 1.0f : std::clamp(stored, 0.0f, 1.0f);
}

/// Each persisted field with its setting, in the order the settings are declared.
void forEachPersistedField(auto&& visit) {
    // The settings differ in type, so `visit` has to be generic. This table serves storing only: a
    // new field that should also be restored needs its own line in
    // `loadExportDefaultsFromSettings`.
    visit(&ExportOptions::fileFormat, settings::exportFormat);
    visit(&ExportOptions::includeHidden, settings::exportIncludeHidden);
    visit(&ExportOptions::colorFormat, settings::exportColorFormat);
    visit(&ExportOptions::colorEncoding, settings::exportColorEncoding);
    visit(&ExportOptions::fixNormals, settings::exportFixNormals);
    visit(&ExportOptions::instancingMode, settings::exportInstancingMode);
    visit(&ExportOptions::flattenHierarchy, settings::exportFlattenHierarchy);
    visit(&ExportOptions::axisConvention, settings::exportAxisConvention);
    visit(&ExportOptions::unit, settings::exportUnit);
    visit(&ExportOptions::forceContentAtOrigin, settings::exportForceContentAtOrigin);
    visit(&ExportOptions::rawMeshLod, settings::exportRawMeshLod);
    visit(&ExportOptions::computeSdfNormals, settings::exportComputeSDFNormals);
    visit(&ExportOptions::topology, settings::exportTopology);
    visit(&ExportOptions::targetQuadCount, settings::exportTargetQuadCount);
    visit(&ExportOptions::targetTris, settings::exportTargetTris);
    visit(&ExportOptions::useRatio, settings::exportUseRatio);
    visit(&ExportOptions::targetRatio, settings::exportTargetRatio);
    visit(&ExportOptions::adaptiveAmount, settings::exportAdaptive);
    visit(&ExportOptions::globalAdaptivity, settings::exportSynchronizedPolicy);
    visit(&ExportOptions::enableUv, settings::exportEnableUvs);
    visit(&ExportOptions::enableUdims, settings::exportEnableUdims);
    visit(&ExportOptions::additionalUvTiles, settings::exportAdditionalUvTiles);
    visit(&ExportOptions::dumpSettingsAndStatsToFile, settings::exportDumpSettingsAndStatsToFile);
}

template <class Stored, class Value>
Stored toStored(const Value& value) {
    // The branch has to be `if constexpr`, because naming the underlying type of something that is
    // not an enumeration does not compile.
    if constexpr (std::is_enum_v<Value>)
        return Stored(static_cast<std::underlying_type_t<Value>>(value));
    else
        return Stored(value);
}

/// Sets the setting when it differs; a NaN never equals, so it is always written.
template <class Stored>
void storeIfChanged(morvane::UserProperty<Stored>& setting, const Stored& value) {
    if (!(setting.get() == value)) setting.set(value);
}

} // namespace

ExportOptions& exportDefaults() {
    // The lambda runs once, at the first call; later calls return the same object with whatever
    // edits it has received. The mesher is not among the persisted fields, so neither loading nor
    // storing touches it.
    static ExportOptions defaults = [] {
        ExportOptions options;
        options.mesher = Mesher::MarchingCubes;
        return options;
    }();
    return defaults;
}

void loadExportDefaultsFromSettings() {
    ExportOptions& o = exportDefaults();
    // `vdb` is named here as the highest number accepted, not as a preference; `usd` is what an
    // unusable number turns into. A format numbered above `vdb` would need this bound raised.
    o.fileFormat = storedChoice(settings::exportFormat.get(), FileFormat::vdb, FileFormat::usd);
    o.includeHidden = settings::exportIncludeHidden.get();
    o.colorFormat = ColorFormat(settings::exportColorFormat.get());
    o.colorEncoding = storedChoice(settings::exportColorEncoding.get(), ColorEncoding::SRGB, ColorEncoding::Linear);
    o.fixNormals = FixNormals(settings::exportFixNormals.get());
    o.instancingMode = InstancingMode(settings::exportInstancingMode.get());
    o.flattenHierarchy = settings::exportFlattenHierarchy.get();
    o.axisConvention = AxisConvention(settings::exportAxisConvention.get());
    o.unit = Unit(settings::exportUnit.get());
    o.forceContentAtOrigin = settings::exportForceContentAtOrigin.get();
    o.rawMeshLod = LOD(settings::exportRawMeshLod.get());
    o.topology = storedChoice(settings::exportTopology.get(), ExportTopology::RawMesh, ExportTopology::Triangles);
    // The corrected value is what the options hold, so the next store writes it back: a stored 1.7
    // is loaded as 1 and then saved as 1.
    o.adaptiveAmount = clampedAdaptivity(settings::exportAdaptive.get());
    o.globalAdaptivity = settings::exportSynchronizedPolicy.get();
    o.enableUv = settings::exportEnableUvs.get();
    o.enableUdims = settings::exportEnableUdims.get();
    o.additionalUvTiles = settings::exportAdditionalUvTiles.get();
    o.dumpSettingsAndStatsToFile = settings::exportDumpSettingsAndStatsToFile.get();
}

void storeExportDefaultsToSettings() {
    const ExportOptions& o = exportDefaults();
    // `Stored` is deduced from the setting, and `toStored` converts the field to it: the file
    // format goes from its enumeration to `int`, while `includeHidden` stays a `bool`.
    forEachPersistedField([&]<class Stored>(auto field, morvane::UserProperty<Stored>& setting) {
        storeIfChanged(setting, toStored<Stored>((o.*field).value()));
    });
}

// Overwrites the same nine fields that `storeImportOptionsToSettings` writes. A field added to one
// of the two has to be added to the other, or the user's choice is not carried over.
void loadImportOptionsFromSettings(ImportOptions& options) {
    options.axisConvention = AxisConvention(settings::importAxisConvention.get());
    options.unit = Unit(settings::importUnit.get());
    options.merge = settings::importMerge.get();
    options.colorSource = ColorFormat(settings::importColorSource.get());
    options.expectedColorEncoding = ColorEncoding(settings::importExpectedColorEncoding.get());
    options.subdivideAdaptive = settings::importSubdivideAdaptive.get();
    options.subdivideIterations = settings::importSubdivideIterations.get();
    options.subdivideDensity = settings::importSubdivideDensity.get();
    options.asMorvane = settings::importAsMorvane.get();
}

void storeImportOptionsToSettings(const ImportOptions& options) {
    // `storeIfChanged` deduces its type from both arguments, which must agree, so an enumerator is
    // turned into `int` first. Fields that already have their setting's type are passed directly.
    storeIfChanged(settings::importAxisConvention, toStored<int>(options.axisConvention));
    storeIfChanged(settings::importUnit, toStored<int>(options.unit));
    storeIfChanged(settings::importMerge, options.merge);
    storeIfChanged(settings::importColorSource, toStored<int>(options.colorSource));
    storeIfChanged(settings::importExpectedColorEncoding, toStored<int>(options.expectedColorEncoding));
    storeIfChanged(settings::importSubdivideAdaptive, options.subdivideAdaptive);
    storeIfChanged(settings::importSubdivideIterations, options.subdivideIterations);
    storeIfChanged(settings::importSubdivideDensity, options.subdivideDensity);
    storeIfChanged(settings::importAsMorvane, options.asMorvane);
}

morvane::Path assetExportPath() {
    // The `settings::` qualifier matters: the property and this function share a name.
    const std::string& stored = settings::assetExportPath.get();
    if (!stored.empty()) {
        const morvane::Path path(morvane::PathRoot::RawExternal, stored);
        // Text that is not empty can still yield a path without a relative part; that also leads
        // to the default below.
        if (!path.relative().empty()) return path;
    }
    return defaultAssetExportPath();
}

void rememberLastExportPath(const morvane::Path& path) {
    // Sets the value without comparing it first, unlike the option stores above.
    settings::lastExportPath.set(path.toString());
}

} // namespace meshio
