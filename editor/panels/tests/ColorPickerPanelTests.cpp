/*
 * Draws the colour picker panel on its own, without the rest of the interface, and clicks at the
 * boxes that the driver's last frame drew. The panel gets a real editor and coordinator; what a
 * click did is read from the coordinator's shared tool state, the stored last colour and the
 * pending signals. The stored colour and the arbiter pointer outlive a test, so both are put back.
 */
#include <gtest/gtest.h>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/IGuiSupport.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/Coordinator.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using namespace zgui;

// The order of the members matters: the stored colour is read before anything can change it, the
// session file exists before the coordinator that takes it, and the driver comes last because its
// callback draws the panel with the state.
struct ColorPickerPanel : ::testing::Test, morvane::test::EditorFixture {
    ColorPickerPanel() { editor.updateInstanceCache(); }
    ~ColorPickerPanel() override {
        settings::lastPickedSrgb.set(savedColor);
        sessionState.deleteFile();
    }

    // Throws instead of returning null, so a button that is not drawn fails the test at once. The
    // reference points into the driver's list of the frame drawn last.
    const DrawItem& buttonWith(SvgIcon icon) const {
        for (const DrawItem& item : driver.drawList().items)
            if (item.look.icon == icon) return item;
        throw std::runtime_error("no such button");
    }

    const color3 savedColor = settings::lastPickedSrgb.get();
    Path sessionState = Path::createTempFile("session", ".json").value();
    Coordinator coordinator{editor, false, sessionState};
    std::unique_ptr<IGuiSupport> panel = supportPanelFactory(SupportMenu::ColorPicker)();
    GuiAccessibleState state{.editor = &editor, .coordinator = &coordinator};
    zgui::test::GuiDriver driver{[this] { panel->gui(state); }};
};

TEST_F(ColorPickerPanel, PickingInTheAreaChangesTheBrushColourAndRemembersIt) {
    coordinator.toolShared().colorHsv = {.hue = 2 / 3.f, .saturation = 0.5f, .value = 0.5f};
    driver.frame();
    const std::vector<Rect2f> areas = driver.boxesOf(LookKind::ColorArea);
    ASSERT_EQ(areas.size(), 1u);
    // The far top corner is the most saturated and brightest.
    driver.click(areas[0].max - Vec2(1));
    // A hue of 2/3 is blue, so at full saturation and value the remembered colour must come near r
    // = 0, b = 1.
    const hsvcolor picked = coordinator.toolShared().colorHsv;
    EXPECT_NEAR(picked.saturation, 1, 0.02f);
    EXPECT_NEAR(picked.value, 1, 0.02f);
    EXPECT_FLOAT_EQ(picked.hue, 2 / 3.f);
    const color3 remembered = settings::lastPickedSrgb.get();
    EXPECT_NEAR(remembered.b, 1, 0.02f);
    EXPECT_NEAR(remembered.r, 0, 0.03f);
}

TEST_F(ColorPickerPanel, TheSwatchShowsTheBrushColourRingedAsTheChosenOne) {
    const color3 blue{0, 0, 1};
    coordinator.toolShared().setColorRgb(blue);
    driver.frame();
    const uint32_t packed = packBrushColor(blue);
    const auto swatch = std::ranges::find_if(driver.drawList().items, [&](const DrawItem& item) {
        return item.look.kind == LookKind::RoundedBox && item.background == packed;
    });
    ASSERT_NE(swatch, driver.drawList().items.end());
    // The gap between the border box and the padding box is the ring; without it both would start
    // at the same x.
    EXPECT_GT(swatch->paddingBox.min.x, swatch->borderBox.min.x);
}

TEST_F(ColorPickerPanel, TheSampleButtonWaitsOnlyWhileAColourIsBeingSampled) {
    InteractionArbiter arbiter;
    InteractionArbiter* const previous = std::exchange(g_arbiter, &arbiter);
    const auto pressSample = [&] {
        // Moves on the signal that an earlier press left pending, so that what is pending
        // afterwards comes from this press.
        g_signals.publish();
        driver.frame();
        driver.click(buttonWith(SvgIcon::Sample).contentBox.center());
        return g_signals.pending(Signal::ColorSample).has_value();
    };
    // The editor offers sampling in every frame; offered is not started.
    arbiter.setAwake(Interaction::ColorSample);
    EXPECT_TRUE(pressSample());
    arbiter.setAwake(Interaction::ColorSample);
    arbiter.activate(Interaction::ColorSample, {});
    EXPECT_TRUE(arbiter.isRunning(Interaction::ColorSample));
    EXPECT_FALSE(pressSample());
    g_signals.publish();
    // The global would otherwise keep pointing at a local that is about to go.
    g_arbiter = previous;
}

TEST_F(ColorPickerPanel, TheFillButtonWaitsForASelectedLayer) {
    const auto pressFill = [&] {
        editor.updateInstanceCache();
        driver.frame();
        driver.click(buttonWith(SvgIcon::ColorFill).contentBox.center());
        return g_signals.pending(Signal::ColorBucket).has_value();
    };
    editor.clearSelection(step());
    EXPECT_FALSE(pressFill());
    editor.selectAllInScope(step());
    editor.updateInstanceCache();
    ASSERT_GT(editor.feedback().selectedLayerCount, 0);
    EXPECT_TRUE(pressFill());
}

} // namespace
} // namespace zq
