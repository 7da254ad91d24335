#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "editor/document/graph/NodeRef.h"
#include "editor/export/ExportEstimates.h"
#include "engine/core/LocId.h"
#include "engine/core/Namespaces.h"
#include "exchange/options/ExportOptions.h"
#include "ui/widgets/ZoneParams.h"

namespace zq {

struct GuiAccessibleState;

/// What an asset's export would write, for each instance of the scene and everything below it.
struct AssetEstimate {
    enum class State { Computed, VolumeFormat, GlobalAdaptivity };

    State state = State::Computed;
    meshio::ExportTopology topology = meshio::ExportTopology::Triangles;
    /// The asset's target polygon count.
    uint32_t target = 0;
    std::vector<uint32_t> perEntry;
    exporter::ExportPolygonCounts counts;
    NodeRef node;
    std::string name;
};

/// By the asset node's slot and generation.
using AssetEstimates = std::map<std::pair<uint32_t, uint32_t>, AssetEstimate>;

/// Once the document has changed and is idle, estimates every chosen asset again in the background; a generation is
/// published whole when its last job ends. True while one runs. Main thread.
bool generateExportEstimates(const GuiAccessibleState& state);
/// The estimates of the last generation that ended.
const AssetEstimates& publishedExportEstimates();
/// Forgets what was published, when the set of assets changed.
void discardExportEstimates();

/// "~1.5k Triangles" for instance `entry`, or why there is no count.
LocString exportEstimateText(const AssetEstimate& estimate, int32_t entry);
/// The rows of the export tooltip for instance `entry`: each asset's estimate of it. Nothing for -1.
void guiExportEstimateRows(const GuiAccessibleState& state, int32_t entry);

/// The Export mode's menu for the selection: its name, its estimate, its export detail and its resolution.
void guiExportContextMenu(const GuiAccessibleState& state);
/// The hover tooltip of the Export mode's view: the name and estimate of what the pointer is over, or of the selection.
std::optional<zgui::Tooltip> GuiExportTooltip(const GuiAccessibleState& state);

} // namespace zq
