// The move tool's settings in the open column of the tool options.

#include "editor/tools/Coordinator.h"
#include "editor/tools/move/MoveTool.h"
#include "ui/widgets/ZoneGui.h"
#include "ui/widgets/basic/PopoverParts.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {
namespace {

using namespace zgui;

/// The tooltip card of the symmetry setting, narrower than the editor's other cards.
constexpr float kSymmetryTooltipWidth = 192;

} // namespace

// A grab at the gizmo, on the surface or along a guide never holds the symmetry, so the setting shows only where a
// grab is free.
void MoveTool::layoutSettingsUI(Coordinator& coordinator) {
    if (m_brush.placementMode(coordinator.inputType() == InputType::Spatial) != PlacementMode::Free) return;
    gui().add(Checkbox{.label = "Palette.Tool.PreserveSymmetry",
                       .value = &preserveSymmetry,
                       .zone = {.tooltip = Tooltip{.body = [] {
                                    guiTitledTooltipBody("Palette.Tool.PreserveSymmetry",
                                                         "Palette.Tool.PreserveSymmetry.Tooltip", kSymmetryTooltipWidth,
                                                         kTooltipCardPadding);
                                }}}});
}

} // namespace zq
