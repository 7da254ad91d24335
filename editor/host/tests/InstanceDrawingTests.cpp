#include <gtest/gtest.h>

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/host/InstanceDrawing.h"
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
    // A warp that the preview shows on the selected layer, in the scene; the renderer takes it in the world.
    MovePreview preview;
    preview.state.ToolInnerOuterRadius = {0.1f, 0.2f};
    const int32_t shown = editor.instanceCache().instancesOf(left)[0];
    preview.addRange(shown, 1)[0] = {Pose::fromPosition({-0.5f, 0, 0}), Pose::fromPosition({-0.4f, 0, 0})};
    drawInstances(editor, scene, true, preview, layers);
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
    drawInstances(editor, scene, false, MovePreview{}, layers);
    ASSERT_EQ(layers.size(), 2u);
    for (const SculptLayerInstance& layer : layers) {
        EXPECT_FALSE(layer.flags & HighlightFlags::Selected);
        EXPECT_EQ((layer.flags & HighlightFlags::InScope) != 0, layer.layer == fixture.graph.getForm(left)->layer);
    }
}

} // namespace
} // namespace zq
