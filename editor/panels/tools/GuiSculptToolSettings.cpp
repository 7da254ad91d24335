#include "editor/panels/tools/GuiSculptToolSettings.h"

#include "editor/panels/GuiAccessibleState.h"
#include "editor/tools/Coordinator.h"
#include "ui/widgets/ZoneGui.h"
#include "ui/widgets/basic/Containers.h"

namespace zq {

using namespace zgui;

void guiSculptToolSettings(const GuiAccessibleState& state) {
    if (!state.coordinator) return;
    Coordinator& coordinator = *state.coordinator;
    // The column of the brush's settings around it has the side margins already: the tool's own line up with them.
    const auto column = gui().add(Col{.spacing = 8, .hugV = true, .zone = {.padding = Insets::symmetric(0, 8)}});
    coordinator.currentTool().layoutSettingsUI(coordinator);
}

} // namespace zq
