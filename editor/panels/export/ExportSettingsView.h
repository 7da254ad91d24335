#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editor/editing/nodes/Assets.h"
#include "engine/core/LocId.h"
#include "engine/core/Namespaces.h"
#include "exchange/options/ExportOptions.h"

namespace zq {

struct GuiAccessibleState;

/// The range of the target polygon count: what the slider offers and where it stands.
struct PolygonCounts {
    uint64_t min = 0, value = 0, max = 0;
    /// The polygons that a share is of: the triangles counted, or the quads that they make, half a quad included.
    double reference = 0;
    /// At least one mesh or layer was counted.
    bool hasContent = false;
};

/// One set of options that the settings view edits: the process-wide defaults, or an asset's stored options.
struct AssetExportRecord {
    std::optional<PolygonCounts> counts;
    bool usesSceneDefaults = true;
    assets::AssetEntry asset;
    /// `options` holds a copy of the asset's stored options.
    bool loaded = false;
    meshio::ExportOptions options = unsetExportOptions();

    /// The options that controls read and write: the defaults, or the copy of the asset's options.
    meshio::ExportOptions& target();
    /// Counts what this target would export, for the target polygon count row.
    void computeCounts(const GuiAccessibleState& state);

    static meshio::ExportOptions unsetExportOptions();
};

/// The body of the scene export dialog and of the asset export settings: presets, format, topology, UVs and options,
/// for one target or for several assets at once. Built for each frame.
struct ExportSettingsView {
    bool multi = false;
    /// The settings of the Export mode while assets are not chosen: options that the controls show are written as
    /// shown, the asset's own file name is edited, and a volume format offers no target.
    bool legacy = false;
    LocString title;
    std::vector<AssetExportRecord> records;
    AssetExportRecord single;
    std::string sceneName;
    std::string assetName;
    std::optional<PolygonCounts> totals;

    void draw(const GuiAccessibleState& state);

    /// Every record's target, or the single one.
    std::vector<meshio::ExportOptions*> targets();
    /// Writes what the records changed back into their assets, as one undo step. False when nothing was written.
    bool commit(const GuiAccessibleState& state);

private:
    void drawFileNameRow(const GuiAccessibleState& state);
    void validateFileName();
    void guiExportFileName();
    void guiExportPresets();
    void guiExportFormat();
    void guiExportTopology(const GuiAccessibleState& state);
    /// The target polygon count's row, its range following the polygons that the export holds; `typeChanged` when the
    /// count and the percentage were swapped this frame.
    void guiExportTargetPolyCount(const GuiAccessibleState& state, bool typeChanged);
    /// The legacy settings' target as a share of the polygons there are.
    void drawLegacyShareRow(bool typeChanged);
    void guiExportUvMapping(const GuiAccessibleState& state);
    void guiExportOptions();
};

/// The bounds of the target polygon count for a triangle count: Quads offer at most half the triangles (and at most a
/// million), triangles the whole count (at most five million with UVs). The current target is clamped into them.
PolygonCounts polygonCountsFor(uint64_t triangles, const meshio::ExportOptions& options);

/// The asset export settings of the Export mode: the options of the chosen assets, each change one undo step.
void guiAssetExportSettings(const GuiAccessibleState& state);
/// Whether there are settings to show: the multi-asset mode, some chosen asset and no open export dialog.
bool hasAssetExportSettings(const GuiAccessibleState& state);

/// The export settings of the Export mode when assets are not chosen for export: the options of the one selected
/// asset, each change one undo step "Asset export settings change", or else the process-wide defaults, which the
/// `export.*` settings then hold. Ends with a row that resets them.
void guiExportSettingsLegacy(const GuiAccessibleState& state);
/// Whether those settings are shown: assets are not chosen for export and no export dialog is open.
bool hasLegacyExportSettings(const GuiAccessibleState& state);
/// The target polygon count that those settings start each run with while they edit the defaults.
inline constexpr uint32_t kLegacyTargetCount = 60'000;

} // namespace zq
