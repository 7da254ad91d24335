/*
 * Draws the settings panel of the flatten tool through a GuiDriver and checks which controls it
 * shows and that its two plane switches reach the tool. The coordinator behind it is a real one,
 * so a click travels through the panel's state to the current tool, where the test reads the flag.
 */
#include <gtest/gtest.h>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/tools/GuiSculptToolSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/surface/FlattenTool.h"
#include "engine/core/Translations.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

/// The flatten tool's own settings, over a real coordinator whose current tool it is.
struct FlattenSettings : ::testing::Test, morvane::test::EditorFixture {
    FlattenSettings() {
        coordinator.switchTool(editor, ToolType::Flatten);
        InputBinder binder;
        InteractionArbiter arbiter;
        coordinator.update(editor, {.input = binder, .arbiter = arbiter, .signals = g_signals, .camera = {}});
    }

    Coordinator coordinator{editor, false, Path(PathRoot::TempDirectory, "flatten_session_state.json")};
    GuiAccessibleState state{.feedback = &editor.feedback(), .editor = &editor, .coordinator = &coordinator};
    // The state points at the coordinator and the driver draws from the state, so the three
    // members must be declared in this order.
    GuiDriver driver{[this] { guiSculptToolSettings(state); }};

    // The cast is unchecked and holds only while Flatten is the current tool, which the test
    // asserts first.
    FlattenTool& flatten() { return static_cast<FlattenTool&>(coordinator.currentTool()); }
};

TEST_F(FlattenSettings, LockAndShowThePlaneAndSetItsReachWithoutTheSurfaceToolsAlpha) {
    ASSERT_EQ(coordinator.currentToolName(), ToolType::Flatten);
    driver.frame();
    for (const char* label : {"Tool.Smooth.Mode", "Tool.Flatten.VisualizeFlatteningPlane", "Tool.Flatten.AreaRadius",
                              "Tool.Flatten.NormalRadius"})
        EXPECT_TRUE(driver.shows(wqt::lookup(label))) << label;
    EXPECT_FALSE(driver.shows(wqt::lookup("Tool.Buildup.UseTexture"))) << "flattening projects no alpha";

    // Each flag is asserted before its click, so the check afterwards proves a change: lockPlane
    // from off to on, visualizePlane from on to off.
    ASSERT_FALSE(flatten().lockPlane);
    driver.click(wqt::lookup("Tool.Flatten.LockFlatteningPlane"));
    driver.frame();
    EXPECT_TRUE(flatten().lockPlane);
    ASSERT_TRUE(flatten().visualizePlane);
    driver.click(wqt::lookup("Tool.Flatten.VisualizeFlatteningPlane"));
    driver.frame();
    EXPECT_FALSE(flatten().visualizePlane);
}

} // namespace
} // namespace zq
