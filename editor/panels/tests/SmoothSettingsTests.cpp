/*
 * Drives the smooth tool's settings panel with simulated clicks and checks both what it shows and
 * what it changes. The fixture makes Smooth the current tool of a real coordinator, and the driver
 * draws guiSculptToolSettings over a state that points to that coordinator and the editor. A click
 * therefore has to reach the tool's own fields, which the test reads back directly.
 */
#include <gtest/gtest.h>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/tools/GuiSculptToolSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/surface/SmoothTool.h"
#include "engine/core/Translations.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

/// The smooth tool's own settings, over a real coordinator whose current tool it is.
struct SmoothSettings : ::testing::Test, morvane::test::EditorFixture {
    // The members below are already built when this body runs. The tool is switched first, then
    // one update follows with a binder and an arbiter that live only until the constructor ends.
    SmoothSettings() {
        coordinator.switchTool(editor, ToolType::Smooth);
        InputBinder binder;
        InteractionArbiter arbiter;
        coordinator.update(editor, {.input = binder, .arbiter = arbiter, .signals = g_signals, .camera = {}});
    }

    Coordinator coordinator{editor, false, Path(PathRoot::TempDirectory, "smooth_session_state.json")};
    // Holds plain pointers to the editor and the coordinator, so it must stay declared after the
    // coordinator. The driver comes last because its callback reads this state.
    GuiAccessibleState state{.feedback = &editor.feedback(), .editor = &editor, .coordinator = &coordinator};
    GuiDriver driver{[this] { guiSculptToolSettings(state); }};

    // The cast is valid only while Smooth is the current tool, which the test asserts before it
    // calls this.
    SmoothTool& smooth() { return static_cast<SmoothTool&>(coordinator.currentTool()); }
    // A reference to the stored mode of Smooth for mouse input, so each call sees the latest
    // value: 0 paces by distance, 1 by time.
    int32_t& pacing() { return *coordinator.strokeMode.entry(ToolType::Smooth, InputType::Mouse); }
};

TEST_F(SmoothSettings, ChooseWhatIsSmoothedAndPaceByDistanceOrTimeWithoutTheSurfaceToolsAlpha) {
    ASSERT_EQ(coordinator.currentToolName(), ToolType::Smooth);
    driver.frame();
    EXPECT_TRUE(driver.shows(wqt::lookup("Tool.Smooth.EffectHeading")));
    EXPECT_FALSE(driver.shows(wqt::lookup("Tool.Buildup.UseTexture"))) << "smoothing projects no alpha";

    // Two clicks change the effect, first on the surface-and-colour label and then on the
    // colour-only one.
    driver.click(wqt::lookup("Tool.Smooth.EffectSurfaceAndColor"));
    driver.click(wqt::lookup("Tool.Smooth.EffectColorOnly"));
    EXPECT_EQ(smooth().effect, SurfaceDeformation::SmoothEffect::Color);

    // Paced by distance the spacing shows; by time, the rate.
    ASSERT_EQ(pacing(), 0);
    EXPECT_TRUE(driver.shows(wqt::lookup("Setting.Spacing")));
    EXPECT_FALSE(driver.shows(wqt::lookup("Setting.Rate")));
    // Same two-step choice for the pacing. Afterwards spacing and rate must have swapped places,
    // so that only the setting in force is on show.
    driver.click(wqt::lookup("Tool.Smooth.ModeMovementBased"));
    driver.click(wqt::lookup("Tool.Smooth.RateMovementBased"));
    EXPECT_EQ(pacing(), 1);
    EXPECT_TRUE(driver.shows(wqt::lookup("Setting.Rate")));
    EXPECT_FALSE(driver.shows(wqt::lookup("Setting.Spacing")));
}

} // namespace
} // namespace zq
