/*
 * Draws the project statistics panel over an editor fixture and reads its figures back from the
 * draw list as the strings a user sees. The panel gets the editor and the frame time through the
 * driver's callback, so a change shows only once driver.frame() has drawn again. Scene edits go
 * through settle() before that frame.
 */
#include <gtest/gtest.h>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/stats/GuiSupportProjectStats.h"
#include "engine/core/Translations.h"
#include "engine/reflect/FeatureFlags.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::DrawItem;

struct ProjectStatsPanel : ::testing::Test, morvane::test::EditorFixture {
    GuiSupportProjectStats panel;
    float averageFrameSeconds = 1.0f / 60;
    // Declared after the panel and the frame time because its callback reads both, and the driver
    // draws a frame while it is being made.
    zgui::test::GuiDriver driver{
        [this] { panel.gui(GuiAccessibleState{.editor = &editor, .averageFrameSeconds = averageFrameSeconds}); }};

    ProjectStatsPanel() { settle(); }
    // The flag is shared by the whole process, so a test that turns it off must not leave it off
    // for the next.
    ~ProjectStatsPanel() override { feature::desktopFrameRateThrottle.set(true); }

    /// The figure on the row of the label: the last text to its right.
    std::string valueOf(std::string_view labelId) const {
        const DrawItem* label = driver.find(wqt::lookup(labelId));
        if (!label) return {};
        const DrawItem* value = nullptr;
        const float middle = label->borderBox.center().y;
        // A text belongs to the row when its box spans the label's vertical middle; of several,
        // the one starting furthest right wins.
        for (const DrawItem& item : driver.drawList().items)
            if (item.look.kind == zgui::LookKind::Text && *item.text.text.text() &&
                item.borderBox.min.x > label->borderBox.max.x && item.borderBox.min.y < middle &&
                item.borderBox.max.y > middle && (!value || item.borderBox.min.x > value->borderBox.min.x))
                value = &item;
        return value ? value->text.text.text() : std::string();
    }
};

TEST_F(ProjectStatsPanel, TheFrameTimeShowsWholeMillisecondsInGroups) {
    // Fractions are cut off, not rounded: 1/60 s is 16.67 ms and shows 16, and 1.2345 s is 1234.5
    // ms and shows 1,234.
    const struct {
        float seconds;
        const char* shown;
    } cases[] = {{1.0f / 60, "16ms"}, {0.0015f, "1ms"}, {1.2345f, "1,234ms"}, {0, "0ms"}};
    for (const auto& [seconds, shown] : cases) {
        averageFrameSeconds = seconds;
        driver.frame();
        EXPECT_EQ(valueOf("Label.FrameTime"), shown) << seconds;
    }
}

TEST_F(ProjectStatsPanel, TheSceneCountsFollowTheDocument) {
    driver.frame();
    EXPECT_EQ(valueOf("Label.Groups"), "0");
    EXPECT_EQ(valueOf("Label.UniqueMorvaneLayers"), "0");

    const NodeRef first = addSphere(Pose::fromPosition({-0.3f, 0, 0}));
    const NodeRef second = addSphere(Pose::fromPosition({0.3f, 0, 0}));
    group({first, second});
    addSphere();
    settle();
    driver.frame();
    // One group of two spheres and a loose third give one group and three unique layers.
    EXPECT_EQ(valueOf("Label.Groups"), "1");
    EXPECT_EQ(valueOf("Label.UniqueMorvaneLayers"), "3");
    // As the instance cache counted in the editor's last frame.
    ASSERT_GT(editor.instanceCache().count(), 0);
    EXPECT_EQ(valueOf("Label.TotalLayers"), std::to_string(editor.instanceCache().count()));
}

TEST_F(ProjectStatsPanel, TheFrameRateLimitShowsOnlyWhileItsFeatureIsOn) {
    driver.frame();
    EXPECT_TRUE(driver.shows(wqt::lookup("Setting.DesktopFrameRateThrottleEnable")));
    feature::desktopFrameRateThrottle.set(false);
    driver.frame();
    EXPECT_FALSE(driver.shows(wqt::lookup("Setting.DesktopFrameRateThrottleEnable")));
    EXPECT_EQ(valueOf("Label.FrameTime"), "16ms");
}

} // namespace
} // namespace zq
