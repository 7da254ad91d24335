/*
 * Finds the brush settings that hold the placement mode and draws one button for each mode. The
 * settings are only read here: a press goes to setPlacementMode as a request.
 */
#include "editor/panels/GuiPlacementMode.h"

#include "editor/tools/Coordinator.h"
#include "editor/tools/brush/BrushState.h"
#include "ui/widgets/basic/Buttons.h"

namespace zq {

using namespace zgui;

const BrushState& placementSettings(const Coordinator& coordinator) {
    const std::optional<BrushState*> own = coordinator.currentTool().brushState();
    // The tool may give no optional or one that holds a null pointer; both lead to the shared
    // settings.
    return own && *own ? **own : coordinator.toolShared().sharedBrushState;
}

void _guiPlacementMode(const BrushState& brush, ToolName tool, bool spatial) {
    struct Choice {
        PlacementMode mode;
        SvgIcon icon;
        const char* tooltip;
        bool enabled;
    };
    // A hand holds the brush only in the headset; the move tool has no brush to put on surfaces.
    const Choice choices[] = {
        {PlacementMode::Free, SvgIcon::Hand, "Tt.PlacementFree", spatial},
        {PlacementMode::Gizmo, SvgIcon::Gizmo, "Tt.PlacementGizmo", true},
        {PlacementMode::Surface, SvgIcon::ConstraintSurface, "Tt.PlacementSurface", tool != ToolName::Move},
    };
    const PlacementMode current = brush.placementMode(spatial);
    PlacementMode requested = current;
    for (const Choice& choice : choices) {
        // The loop adds its buttons from one line, so the mode is added to the id to keep them
        // apart.
        if (gui().add(ActionButton{.icon = choice.icon,
                                   .selected = current == choice.mode,
                                   .quiet = true,
                                   .zone = {.id = ZoneGui::idOf() + uint64_t(choice.mode), .enabled = choice.enabled}}
                          .setTooltip(Tooltip{.title = choice.tooltip, .placement = Placement::Above})))
            requested = choice.mode;
    }
    // Reached in every frame: without a press, `requested` is still the current mode.
    setPlacementMode(brush, spatial, requested);
}

} // namespace zq
