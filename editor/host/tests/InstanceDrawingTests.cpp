#include <gtest/gtest.h>

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/host/InstanceDrawing.h"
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
    drawInstances(editor, scene, true, layers);
    // The hidden one is not drawn.
    ASSERT_EQ(layers.size(), 2u);
    int selected = 0;
    for (const SculptLayerInstance& layer : layers) {
        EXPECT_NE(layer.layer, fixture.graph.getForm(hidden)->layer);
        ASSERT_TRUE(layer.material);
        EXPECT_EQ(layer.scenePose.position.z, 2);
        EXPECT_TRUE(layer.flags & HighlightFlags::InScope);
        selected += (layer.flags & HighlightFlags::Selected) != 0;
    }
    EXPECT_EQ(selected, 1);

    // Without the move tool the selection shows nothing of its own, and what is not selected is greyed out.
    drawInstances(editor, scene, false, layers);
    ASSERT_EQ(layers.size(), 2u);
    for (const SculptLayerInstance& layer : layers) {
        EXPECT_FALSE(layer.flags & HighlightFlags::Selected);
        EXPECT_EQ((layer.flags & HighlightFlags::InScope) != 0, layer.layer == fixture.graph.getForm(left)->layer);
    }
}

} // namespace
} // namespace zq
