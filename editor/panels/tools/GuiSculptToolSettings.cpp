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
    const auto column = gui().add(Col{.spacing = 8, .hugV = true, .zone = {.padding = Insets::symmetric(16, 8)}});
    coordinator.currentTool().layoutSettingsUI(coordinator);
}

} // namespace zq
