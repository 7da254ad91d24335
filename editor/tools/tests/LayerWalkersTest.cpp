#include <gtest/gtest.h>

#include "editor/document/forms/FormAPI.h"
#include "editor/tools/tests/ToolsFixture.h"

namespace morvane::test {
namespace {

using namespace zq;

struct LayerWalkers : testing::Test, ToolsFixture {
    /// The layers that each walker's callback is handed, once for each brush.
    std::pair<std::vector<NodeRef>, std::vector<NodeRef>> walk() {
        std::vector<NodeRef> expanded, symmetric;
        frames(1);
        EXPECT_TRUE(toolShared().applyBrushToLayersExpanded(
            editor, {}, {}, {}, [&](const LayerBrush& brush) { expanded.push_back(brush.layer); }));
        // Each walk asks for the surfaces that it touched, and the next waits until the sculpt thread is idle.
        runtime.manager().waitUntilIdle();
        EXPECT_TRUE(toolShared().applyBrushToLayersSymmetric(
            editor, {}, {}, {}, [&](const LayerBrush& brush) { symmetric.push_back(brush.layer); }));
        return {expanded, symmetric};
    }
};

TEST_F(LayerWalkers, SymmetryIsExpandedIntoShapesOrHandedOnWhole) {
    const NodeRef layer = activeLayer();
    graph.setSymmetries(layer, {.mirrorEnable = true, .radialEnable = true, .radialCount = 4});
    const auto [expanded, symmetric] = walk();
    EXPECT_EQ(expanded, std::vector<NodeRef>(8, layer));
    EXPECT_EQ(symmetric, std::vector<NodeRef>{layer});
}

TEST_F(LayerWalkers, OnlyTheSelectedLayersWhileAnyIsAndNeverAHiddenOne) {
    const NodeRef first = activeLayer();
    const NodeRef second = addSphere(Pose::fromPosition({0.5f, 0, 0}));
    const NodeRef hidden = addSphere(Pose::fromPosition({-0.5f, 0, 0}));
    {
        auto group = step("Hide");
        select({hidden});
        editor.hideSelection(group);
    }
    select({second});
    EXPECT_EQ(walk().second, std::vector<NodeRef>{second});
    select({});
    EXPECT_EQ(walk().second, (std::vector<NodeRef>{first, second}));
}

TEST_F(LayerWalkers, AScaledInstanceGetsTheBrushAtItsOwnSize) {
    auto group = step("Scale");
    editor.setSceneFromNode(activeLayer(), Pose::fromScale(2));
    frames(1);
    float radius = 0;
    toolShared().applyBrushToLayersSymmetric(editor, {}, {}, {}, [&](const LayerBrush& brush) {
        radius = brush.function.pose.scale * brush.function.function.bound().max.x;
    });
    // Half of the brush's 1/16 in the scene, at 512 voxels per unit of the layer.
    EXPECT_NEAR(radius, 0.0625f / 2 * Editor::kDefaultResolution, 1e-3f);
}

TEST_F(LayerWalkers, TheCursorShowsEveryCopyOfTheLayersSymmetryFainterThanTheFirst) {
    graph.setSymmetries(activeLayer(), {.mirrorEnable = true, .radialEnable = true, .radialCount = 6});
    toolShared().sceneFromGizmo = Pose::fromPosition({0.3f, 0.1f, 0});
    frames(1);
    const std::vector<ToolVisualInstance>& copies = coordinator->visuals().shapes;
    ASSERT_EQ(copies.size(), 12u);
    EXPECT_EQ(copies[1].color.a, copies[0].color.a / 2);
    // With radial copies about z, the mirror's plane is normal to x.
    EXPECT_EQ(copies[6].pose.position.x, -0.3f);
    EXPECT_LT(copies[6].pose.scale, 0);
}

} // namespace
} // namespace morvane::test
