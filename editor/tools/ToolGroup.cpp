/*
 * Draws a group of the palette, either as one button for its shown tool or as a row of tabs. Both
 * look the tools up in the coordinator by name and skip a name that it has no tool for. Neither
 * switches tools itself: each widget carries a `ChangeTool` signal with the tool's name.
 */
#include "editor/input/InputBinder.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/Tool.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"

namespace zq {

using namespace zgui;

namespace {

/// The tooltip of a tool, with the key that switches to it.
Tooltip toolTooltip(const Tool& tool) {
    return {.title = tool.tooltipKey(), .shortcut = SignalPayload{Signal::ChangeToolViaHotkey, tool.toolName()}};
}

} // namespace

void ToolGroup::drawButton(const Coordinator& coordinator) const {
    const ToolName shown = shownTool();
    const Tool* tool = coordinator.tool(shown);
    if (!tool) return;
    // The headset's palette holds larger tool buttons than the desktop's bar, but its older layout keeps theirs.
    const bool large = inputBinder().isDown(NamedInput::SpatialInputInUse) && !settings::vrLegacyPalette.get();
    // The zone takes the group's id, not the tool's, so the button keeps its identity when another
    // tool of the group becomes the shown one.
    gui().add(ActionButton{.icon = SvgIcon(tool->iconId()),
                           .signal = SignalPayload{Signal::ChangeTool, shown},
                           .selected = shown == coordinator.currentToolName(),
                           .zone = {.id = ZoneId(id),
                                    .enabled = coordinator.toolAvailable(shown),
                                    .size = large ? Size::Large : Size::Medium,
                                    .tooltip = toolTooltip(*tool)}});
}

void ToolGroup::drawTabs(const Coordinator& coordinator) const {
    for (const ToolName name : tools) {
        const Tool* tool = coordinator.tool(name);
        if (!tool) continue;
        // Tabs of one group are laid out together, so each zone takes its id from its own tool.
        gui().add(Tab{.icon = SvgIcon(tool->iconId()),
                      .signal = SignalPayload{Signal::ChangeTool, name},
                      .selected = name == coordinator.currentToolName(),
                      .zone = {.id = ZoneId(tool->idHash()), .enabled = coordinator.toolAvailable(name)}}
                      .setTooltip(toolTooltip(*tool)));
    }
}

} // namespace zq
