#include <gtest/gtest.h>

#include "editor/editing/Editor.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/export/ExportEstimateRows.h"
#include "engine/core/Translations.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

/// Two named cameras under the root, the first inside a named group, and what the Export mode's menu and tooltip
/// show of them.
struct ExportMenu : ::testing::Test, morvane::test::EditorFixture {
    ExportMenu() {
        graph.setName(chair, LocId::format("Zq.Name_s", "Chair"));
        graph.setName(lamp, LocId::format("Zq.Name_s", "Lamp"));
        graph.setName(room, LocId::format("Zq.Name_s", "Room"));
        editor.clearSelection({});
        editor.updateInstanceCache();
    }

    void hover(NodeRef node) {
        for (const NodeRef each : {room, lamp})
            graph.setHovered(each, each == node ? HoverMode::Hit : HoverMode::None);
        editor.updateInstanceCache();
    }
    /// The names that the tooltip's body shows, or nothing when there is no tooltip.
    std::optional<std::string> tooltipName() {
        const std::optional<zgui::Tooltip> tooltip = GuiExportTooltip(state);
        if (!tooltip) return std::nullopt;
        std::string shown;
        GuiDriver driver{[&] { tooltip->body(); }};
        for (const std::string name : {"Chair", "Lamp", "Room"})
            if (driver.shows(name)) shown += shown.empty() ? name : " " + name;
        return shown;
    }
    /// The menu's title.
    std::string menuTitle() {
        GuiDriver driver{[&] { guiExportContextMenu(state); }, {400, 600}};
        for (const std::string name : {"Chair", "Lamp", "Room", "---"})
            if (driver.shows(name)) return name;
        return {};
    }

    NodeRef chair = graph.createNode(NodeType::Camera, graph.root());
    NodeRef lamp = graph.createNode(NodeType::Camera, graph.root());
    NodeRef room = group({chair});
    GuiAccessibleState state{.feedback = &editor.feedback(), .editor = &editor, .mode = AppMode::Export};
};

TEST_F(ExportMenu, TheMenuIsTitledWithTheTopmostSelectedNodeOrDashesWithoutOne) {
    EXPECT_EQ(menuTitle(), "---");
    select({room});
    editor.updateInstanceCache();
    // The chair, inside the selected group, is marked as selected with it: the group titles the menu.
    EXPECT_EQ(menuTitle(), "Room");
    select({lamp});
    editor.updateInstanceCache();
    EXPECT_EQ(menuTitle(), "Lamp");
}

TEST_F(ExportMenu, TheTooltipShowsWhatIsHoveredOverWhatIsSelectedAndNothingWhileAnExclusiveGroupIsOpen) {
    EXPECT_EQ(tooltipName(), std::nullopt) << "nothing hovered or selected";
    select({lamp});
    editor.updateInstanceCache();
    EXPECT_EQ(tooltipName(), "Lamp");
    hover(room);
    EXPECT_EQ(tooltipName(), "Room");
    hover({});
    EXPECT_EQ(tooltipName(), "Lamp");
    {
        std::optional<EditorXaGroup> exclusive = step("Held", TransactionFlag::Exclusive);
        ASSERT_TRUE(exclusive);
        EXPECT_EQ(tooltipName(), std::nullopt);
        exclusive->rollback();
    }
    EXPECT_EQ(tooltipName(), "Lamp");
}

} // namespace
} // namespace zq
