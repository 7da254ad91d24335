#include <gtest/gtest.h>

#include "editor/document/forms/FormAPI.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

#include <future>

namespace morvane::test {
namespace {

using namespace zq;

struct LayerWalkers : testing::Test, ToolsFixture {
    /// The walkers are called directly; the tool itself stays out of the way.
    LayerWalkers() { pointerInView = false; }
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

TEST_F(LayerWalkers, ASelectedLayerThatShowsTwiceTakesTheBrushOnlyThroughItsSelectedCopy) {
    // The layer shows as itself and mirrored across the scene's YZ plane; the mirrored copy is the selected one.
    const NodeRef twice = addSphere(Pose::fromPosition({0.3f, 0, 0}));
    graph.setRepetitions(twice, {.mirrorEnable = true});
    addSphere(Pose::fromPosition({0, 0, 0.5f}));
    select({twice});
    graph.setSelectIdx(twice, 1);
    std::vector<float> scales;
    frames(1);
    EXPECT_TRUE(toolShared().applyBrushToLayersSymmetric(
        editor, {}, {}, {}, [&](const LayerBrush& brush) { scales.push_back(brush.function.pose.scale); }));
    runtime.manager().waitUntilIdle();
    ASSERT_EQ(scales.size(), 1u);
    EXPECT_LT(scales[0], 0);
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
    pointerInView = true;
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

TEST_F(LayerWalkers, ASoftBrushShowsACoreInEachCopyDrawnInByItsSoftnessAndAHardOrAFullySoftOneShowsNone) {
    pointerInView = true;
    graph.setSymmetries(activeLayer(), {.mirrorEnable = true});
    // A tool with a hardness, its brush on the gizmo: it takes over at the end of the first frame and draws in the
    // next.
    g_signals.raise({Signal::ChangeTool, ToolName::Buildup});
    g_signals.raise({Signal::SetPlacementMode, PlacementMode::Gizmo});
    frames(2);
    ASSERT_EQ(toolName(), ToolName::Buildup);
    toolShared().sceneFromGizmo = Pose::fromPosition({0.3f, 0.1f, 0});
    const struct {
        float hardness;
        size_t shapes;
    } cases[] = {{0, 2}, {1, 2}, {0.25f, 4}, {0.5f, 4}};
    for (const auto& [hardness, shapes] : cases) {
        SCOPED_TRACE(hardness);
        coordinator->hardness.setForTool(toolName(), hardness);
        frames(1);
        const std::vector<ToolVisualInstance>& copies = coordinator->visuals().shapes;
        ASSERT_EQ(copies.size(), shapes);
        if (shapes == 2) {
            EXPECT_EQ(copies[0].inset, 0);
            continue;
        }
        // The cores come first, each copy drawn in by the softness times the first copy's smallest half extent; then
        // the shells at their whole size.
        const Vec3 half = (copies[2].boundMax - copies[2].boundMin) / 2;
        const float inset = (1 - hardness) * std::min({half.x, half.y, half.z});
        for (size_t core = 0; core < 2; ++core) {
            EXPECT_FLOAT_EQ(copies[core].inset, inset);
            EXPECT_EQ(copies[core + 2].inset, 0);
            EXPECT_NEAR(length(copies[core].boundMin - (copies[core + 2].boundMin + Vec3(inset))), 0, 1e-5f);
            EXPECT_NEAR(length(copies[core].boundMax - (copies[core + 2].boundMax - Vec3(inset))), 0, 1e-5f);
            EXPECT_EQ(copies[core].pose, copies[core + 2].pose);
        }
        EXPECT_EQ(copies[1].color.a, copies[0].color.a / 2);
    }
}

/// What the once-per-layer walker hands its callback for a brush at `at`.
std::vector<LayerBrush> walkOnce(ToolsFixture& fixture, Vec3 at) {
    fixture.frames(1);
    std::vector<LayerBrush> brushes;
    const Pose brush = Pose::fromPosition(at);
    EXPECT_TRUE(fixture.toolShared().applyBrushToLayersOnce(fixture.editor, {}, brush, brush,
                                                            [&](const LayerBrush& each) { brushes.push_back(each); }));
    fixture.runtime.manager().waitUntilIdle();
    return brushes;
}

TEST_F(LayerWalkers, OnceALayerTakesTheBrushThroughItsNearestCopyAndTheEarlierOfATie) {
    // One layer shows twice: as itself and mirrored across the scene's YZ plane. The document's first layer is empty
    // and has no box to be near.
    const NodeRef twice = addSphere({}, 0.05f);
    sculptSphere(step("Off the axis"), twice, {0.3f, 0, 0}, 0.1f);
    graph.setRepetitions(twice, {.mirrorEnable = true});
    const NodeRef other = addSphere(Pose::fromPosition({0, 0, 0.5f}));
    select({});
    const float voxels = stateOf(twice).resolution;
    const struct {
        float x;
        /// The sign of the brush's scale in the first layer's voxels: negative through the mirrored copy.
        float sign;
    } cases[] = {{0.3f, 1}, {-0.3f, -1}, {0, 1}};
    for (const auto& [x, sign] : cases) {
        const std::vector<LayerBrush> brushes = walkOnce(*this, {x, 0, 0});
        ASSERT_EQ(brushes.size(), 2u) << x;
        const auto of = [&](NodeRef layer) {
            return std::ranges::find_if(brushes,
                                        [&](const LayerBrush& each) { return each.layer.isSameHandle(layer); });
        };
        ASSERT_NE(of(other), brushes.end());
        ASSERT_NE(of(twice), brushes.end());
        EXPECT_EQ(std::copysign(1.0f, of(twice)->function.pose.scale), sign) << x;
        EXPECT_NEAR(of(twice)->function.pose.position.x, std::abs(x) * voxels, 1e-2f) << x;
    }
}

TEST_F(LayerWalkers, OnceOnlySelectedLayersThroughTheirSelectedCopyAndNoneThroughALinkOrWhileBusy) {
    const NodeRef first = addSphere(Pose::fromPosition({-0.5f, 0, 0}));
    graph.setSymmetries(first, {.mirrorEnable = true, .radialEnable = true, .radialCount = 4});
    const NodeRef second = addSphere(Pose::fromPosition({0.5f, 0, 0}));
    select({first});
    std::vector<LayerBrush> brushes = walkOnce(*this, {0.5f, 0, 0});
    ASSERT_EQ(brushes.size(), 1u);
    EXPECT_TRUE(brushes[0].layer.isSameHandle(first));
    // The symmetry goes on whole, for the operation to make its copies.
    EXPECT_EQ(brushes[0].symmetry, (Repetition{.mirrorEnable = true, .radialEnable = true, .radialCount = 4}));

    // A layer that shows only through a link is not cut through it.
    link(second, Pose::fromPosition({0.5f, 0, 0}));
    select({});
    brushes = walkOnce(*this, {0.5f, 0, 0});
    ASSERT_EQ(brushes.size(), 1u);
    EXPECT_TRUE(brushes[0].layer.isSameHandle(first));

    std::promise<void> release;
    runtime.manager().enqueue([wait = release.get_future().share()] { wait.wait(); });
    int calls = 0;
    EXPECT_FALSE(toolShared().applyBrushToLayersOnce(editor, {}, {}, {}, [&](const LayerBrush&) { ++calls; }));
    EXPECT_EQ(calls, 0);
    release.set_value();
    runtime.manager().waitUntilIdle();
}

} // namespace
} // namespace morvane::test
