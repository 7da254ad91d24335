/*
 * Draws the buttons of the tool groups and, separately, the heading over the current tool's
 * settings, both from the groups that the coordinator holds. Neither function keeps state: the
 * heading looks up the current tool's group again on each call, and the palette asks the input
 * binder whether the headset is in use before it picks a layout. Containers are held in locals,
 * and what is added next lands in the one still open, so the order of declarations and scopes is
 * the layout.
 */
#include "editor/panels/GuiToolGroups.h"

#include <algorithm>

#include "editor/input/InputBinder.h"
#include "editor/panels/GuiPlacementMode.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/Coordinator.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zq {

using namespace zgui;

namespace {

/// The gap above the tool's name, along the panel.
constexpr float kHeaderGap = 6;
constexpr Insets kToolNameMargin = Insets::sides(16, 8, 16, 4);
constexpr Insets kToolTabsMargin = Insets::sides(16, 0, 16, 0);
constexpr Insets kDesktopBarMargin = Insets::all(8);
constexpr Insets kLegacyBarMargin = Insets::all(12);
/// In the headset the buttons, the line under them and the placement choice stand apart.
constexpr float kSpatialBarSpacing = 12;
constexpr Insets kSpatialBarPadding = Insets::all(8);
constexpr float kButtonColumnSpacing = 8;
constexpr int kButtonGridColumns = 3;

// The first group that lists `tool`, by its address in the coordinator's list, or null when none
// does.
const ToolGroup* groupOf(const Coordinator& coordinator, ToolName tool) {
    const auto& groups = coordinator.toolGroups();
    const auto found = std::ranges::find_if(
        groups, [&](const ToolGroup& group) { return std::ranges::find(group.tools, tool) != group.tools.end(); });
    return found == groups.end() ? nullptr : &*found;
}

} // namespace

void guiToolHeader(const Coordinator& coordinator) {
    const ToolGroup* group = groupOf(coordinator, coordinator.currentToolName());
    if (!group) return;
    gui().add(Spacer{.size = kHeaderGap});
    gui().addTitle(Heading{.label = coordinator.currentTool().nameKey(),
                           .zone = {.size = Size::Small, .margin = kToolNameMargin}});
    // Tools that the coordinator has no object for don't count: a group that lists three with one
    // built gives 1, and the name stands without tabs.
    const auto built = std::ranges::count_if(group->tools, [&](ToolName tool) { return coordinator.tool(tool); });
    if (built < 2) return;
    const auto tabs = gui().add(TabGroup{.zone = {.margin = kToolTabsMargin}});
    group->drawTabs(coordinator);
}

void guiToolGroups(const Coordinator& coordinator, bool columnLayout) {
    // Adds to whichever container is open at the call, so the layouts below can share it.
    const auto buttons = [&] {
        for (const ToolGroup& group : coordinator.toolGroups())
            group.drawButton(coordinator);
    };
    if (!inputBinder().isDown(NamedInput::SpatialInputInUse)) {
        const auto bar = gui().add(Col{.hugH = true, .hugV = true, .zone = {.margin = kDesktopBarMargin}});
        buttons();
        return;
    }
    const BrushState& brush = placementSettings(coordinator);
    const ToolName tool = coordinator.currentToolName();
    const Divider line{.zone = {.size = Size::Small}};
    // This palette stays a single column whatever `columnLayout` says.
    if (settings::vrLegacyPalette.get()) {
        const auto bar = gui().add(Col{.hugH = true, .hugV = true, .zone = {.margin = kLegacyBarMargin}});
        buttons();
        gui().add(line);
        const auto choices = gui().add(Col{.hugH = true, .hugV = true});
        _guiPlacementMode(brush, tool, true);
        return;
    }
    const auto bar = gui().add(Col{.spacing = kSpatialBarSpacing,
                                   .alignH = Align::Center,
                                   .hugH = true,
                                   .hugV = true,
                                   .zone = {.padding = kSpatialBarPadding}});
    if (columnLayout) {
        const auto area = gui().add(Col{.spacing = kButtonColumnSpacing, .hugH = true, .hugV = true});
        buttons();
    } else {
        const auto area = gui().add(Table{.columns = kButtonGridColumns});
        buttons();
    }
    gui().add(line);
    // Both branches give the same type, so one local can keep either container open for the
    // placement choice.
    const auto choices =
        columnLayout ? gui().add(Col{.hugH = true, .hugV = true}) : gui().add(Row{.hugH = true, .hugV = true});
    _guiPlacementMode(brush, tool, true);
}

} // namespace zq
