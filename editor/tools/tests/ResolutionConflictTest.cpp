#include <gtest/gtest.h>

#include "editor/tools/tests/ToolsFixture.h"
#include "sculpt/volume/SculptState.h"
#include "ui/widgets/notices/ArbiterBlockAllDialog.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace morvane::test {
namespace {

using namespace zq;

/// One layer that shows at scale 1 and, through a link, at scale 2, beside a layer that shows once; both selected.
/// The scene's modal layer is drawn as the dialog host draws it, in a window of its own.
struct ResolutionConflict : testing::Test, ToolsFixture {
    NodeRef twice = addSphere({}, 0.2f);
    NodeRef once = addSphere(Pose::fromPosition({0, 0, 0.6f}), 0.1f);
    std::optional<zgui::test::GuiDriver> driver;

    ResolutionConflict() {
        const NodeRef first = link(twice, Pose::fromPosition({-0.5f, 0, 0}));
        NodeRef second;
        {
            auto undoStep = step("Second link");
            second = graph.duplicate(first);
            editor.setSceneFromNode(second, {Quat(), {0.8f, 0, 0}, 2});
        }
        select({first, second, once});
        frames(1);
        // The dialog's window holds the clock from here on.
        clock.reset();
        driver.emplace([] { ArbiterBlockAllDialog::instance()._add(); });
        toolShared().sampledResolution = 100;
        next();
    }
    zgui::test::GuiDriver& dialog() { return *driver; }
    /// A frame of the editor, in which the coordinator arms the question, then one of the dialog, which shows it.
    void next() {
        frames(1);
        dialog().frame();
    }
    void choose(std::string_view label) {
        ASSERT_TRUE(dialog().shows(label));
        dialog().input.pointer = dialog().boxOf(label).center();
        next();
        dialog().input.primary = {.pressed = true, .held = true};
        next();
        dialog().input.primary = {.released = true};
        next();
        runInput();
    }
};

TEST_F(ResolutionConflict, TheQuestionWaitsAndLeavingThemAloneChangesOnlyTheLayerThatShowsOnce) {
    for (int frame = 0; frame < 3; ++frame)
        next();
    EXPECT_TRUE(dialog().shows("Layers at several scales"));
    EXPECT_EQ(stateOf(twice).resolution, kResolution);
    EXPECT_EQ(stateOf(once).resolution, kResolution);
    choose("Leave Them");
    EXPECT_NEAR(stateOf(once).resolution, 100, 1e-3);
    EXPECT_EQ(stateOf(twice).resolution, kResolution);
    EXPECT_FALSE(toolShared().sampledResolution);
    next();
    EXPECT_FALSE(dialog().shows("Layers at several scales"));
}

TEST_F(ResolutionConflict, TheLargestScaleGivesTheDoubledCopyTheSampledResolution) {
    choose("Use the Largest");
    EXPECT_NEAR(stateOf(twice).resolution, 200, 1e-3);
    EXPECT_NEAR(stateOf(once).resolution, 100, 1e-3);
}

TEST_F(ResolutionConflict, CancelDropsTheSampleAndChangesNothing) {
    choose("Cancel");
    EXPECT_FALSE(toolShared().sampledResolution);
    EXPECT_EQ(stateOf(twice).resolution, kResolution);
    EXPECT_EQ(stateOf(once).resolution, kResolution);
    next();
    EXPECT_FALSE(dialog().shows("Layers at several scales"));
}

} // namespace
} // namespace morvane::test
