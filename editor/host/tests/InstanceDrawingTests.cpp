#include <gtest/gtest.h>

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/host/InstanceDrawing.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/MovePreview.h"
#include "engine/render/HighlightFlags.h"

namespace zq {
namespace {

TEST(InstanceDrawing, EachVisibleOccurrenceOfALayerIsDrawnWithItsMaterialAndHighlights) {
    test::EditorFixture fixture;
    Editor& editor = fixture.editor;
    const NodeRef left = fixture.addSphere(Pose::fromPosition({-0.5f, 0, 0}));
    fixture.addSphere(Pose::fromPosition({0.5f, 0, 0}));
    const NodeRef hidden = fixture.addSphere(Pose::fromPosition({0, 1, 0}));
    fixture.select({hidden});
    editor.hideSelection(fixture.step());
    fixture.select({left});
    fixture.settle();

    const Pose scene = Pose::fromPosition({0, 0, 2});
    std::vector<SculptLayerInstance> layers;
    SculptOverlapPairs overlaps;
    // A warp that the preview shows on the selected layer, in the scene; the renderer takes it in the world.
    MovePreview preview;
    preview.state.ToolInnerOuterRadius = {0.1f, 0.2f};
    const int32_t shown = editor.instanceCache().instancesOf(left)[0];
    preview.addRange(shown, 1)[0] = {Pose::fromPosition({-0.5f, 0, 0}), Pose::fromPosition({-0.4f, 0, 0})};
    drawInstances(editor, scene, true, preview, layers, overlaps);
    // The hidden one is not drawn.
    ASSERT_EQ(layers.size(), 2u);
    int selected = 0;
    for (const SculptLayerInstance& layer : layers) {
        EXPECT_NE(layer.layer, fixture.graph.getForm(hidden)->layer);
        ASSERT_TRUE(layer.material);
        EXPECT_EQ(layer.scenePose.position.z, 2);
        EXPECT_TRUE(layer.flags & HighlightFlags::InScope);
        selected += (layer.flags & HighlightFlags::Selected) != 0;
        EXPECT_EQ(layer.deformation != nullptr, layer.objectIndex == uint32_t(shown));
    }
    EXPECT_EQ(selected, 1);
    const auto warped =
        std::ranges::find_if(layers, [](const SculptLayerInstance& layer) { return layer.deformation != nullptr; });
    ASSERT_NE(warped, layers.end());
    ASSERT_EQ(warped->deformation->Deformers.size(), 1u);
    EXPECT_EQ(warped->deformation->Deformers[0].endPose.position, Vec3(-0.4f, 0, 2));
    EXPECT_EQ(warped->deformation->ToolInnerOuterRadius, Vec2(0.1f, 0.2f));

    // Without the move tool the selection shows nothing of its own, and what is not selected is greyed out.
    drawInstances(editor, scene, false, MovePreview{}, layers, overlaps);
    ASSERT_EQ(layers.size(), 2u);
    for (const SculptLayerInstance& layer : layers) {
        EXPECT_FALSE(layer.flags & HighlightFlags::Selected);
        EXPECT_EQ((layer.flags & HighlightFlags::InScope) != 0, layer.layer == fixture.graph.getForm(left)->layer);
    }
}

TEST(InstanceDrawing, TheLiveBooleanPreviewPairsMarkedLayersWithWhatTheyOverlap) {
    test::EditorFixture fixture;
    Editor& editor = fixture.editor;
    const NodeRef target = fixture.addSphere();
    const NodeRef cutter = fixture.addSphere(Pose::fromPosition({0.3f, 0, 0}));
    const NodeRef far = fixture.addSphere(Pose::fromPosition({3, 0, 0}));
    const NodeRef intersector = fixture.addSphere(Pose::fromPosition({-0.1f, 0, 0}));
    fixture.graph.setBoolean(cutter, 2);
    fixture.graph.setBoolean(far, 2);
    fixture.graph.setBoolean(intersector, 3);
    fixture.settle();
    settings::experimentalLiveBoolPreview.set(true);

    std::vector<SculptLayerInstance> layers;
    SculptOverlapPairs overlaps;
    const auto recordOf = [&](NodeRef node) {
        const auto found = std::ranges::find(layers, fixture.graph.getForm(node)->layer, &SculptLayerInstance::layer);
        return static_cast<uint32_t>(found - layers.begin());
    };
    drawInstances(editor, {}, true, MovePreview{}, layers, overlaps);
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_TRUE(layers[recordOf(cutter)].flags & HighlightFlags::SubtractPreview);
    EXPECT_TRUE(layers[recordOf(intersector)].flags & HighlightFlags::IntersectPreview);
    EXPECT_FALSE(layers[recordOf(target)].flags & (HighlightFlags::SubtractPreview | HighlightFlags::IntersectPreview));
    // The far one overlaps nothing; the two marked ones near the target overlap it and each other.
    using Pair = SculptOverlapPairs::Pair;
    std::vector<Pair> withTarget = overlaps.booleanWithTarget;
    std::ranges::sort(withTarget);
    std::vector<Pair> expected{{recordOf(cutter), recordOf(target)}, {recordOf(intersector), recordOf(target)}};
    std::ranges::sort(expected);
    EXPECT_EQ(withTarget, expected);
    ASSERT_EQ(overlaps.booleanWithBoolean.size(), 1u);
    const auto [first, second] = overlaps.booleanWithBoolean.front();
    EXPECT_EQ(std::minmax(first, second), std::minmax(recordOf(cutter), recordOf(intersector)));

    // Marked layers show the colour of their operation, with the preview or without.
    const struct {
        NodeRef node;
        SculptInstanceTint tint;
    } tints[] = {{target, SculptInstanceTint::None},
                 {cutter, SculptInstanceTint::Red},
                 {intersector, SculptInstanceTint::Magenta}};
    for (const auto& [node, tint] : tints)
        EXPECT_EQ(layers[recordOf(node)].tint, tint);

    // Only with the move tool.
    drawInstances(editor, {}, false, MovePreview{}, layers, overlaps);
    for (const auto& [node, tint] : tints)
        EXPECT_EQ(layers[recordOf(node)].tint, tint);
    EXPECT_TRUE(overlaps.empty());
    for (const SculptLayerInstance& layer : layers)
        EXPECT_FALSE(layer.flags & (HighlightFlags::SubtractPreview | HighlightFlags::IntersectPreview));
    settings::experimentalLiveBoolPreview.set(false);
    drawInstances(editor, {}, true, MovePreview{}, layers, overlaps);
    EXPECT_TRUE(overlaps.empty());
}

} // namespace
} // namespace zq
