#include "editor/feedback/GizmoRenderer.h"
#include "engine/draw/testing/DrawTest.h"
#include "sculpt/kernels/SdFunction.h"

namespace morvane {
namespace {

constexpr uint32_t kRed = 0xFF0000FF, kBlue = 0xFFFF0000;

class Gizmos : public test::DrawTest {
protected:
    Gizmos() {
        graph.addPlugin(gizmo);
        graph.addPlugin(preview);
    }

    GizmoRenderer gizmo{device};
    PrimitivePreview preview{device};
};

TEST_F(Gizmos, HandlesStandWhereTheirShapeIsAndShowFaintlyBehindTheScene) {
    lookAt({0, -4, 0});
    // A slab handle, half of it behind a wall.
    const SdShape slab{SdFuncType::HandleSlab, {0.4f, 0.4f, 0.4f, 0.05f, 0.02f}, {Vec3(-0.5f), Vec3(0.5f)}};
    gizmo.addInstance(Pose::fromPosition({0.6f, 0, 0}), int32_t(slab.func), slab.params, slab.bound(), kRed, kBlue);
    draw.addBox({{0.6f, -1, -2}, {3, -0.9f, 2}}, {}, {0, 0, 0, 1}, DebugDrawPass::Opaque);
    const test::PixelImage image = renderScene();
    test::savePng(this->image(), "Gizmo.Slab");

    const Vec2 front = pixelOf({0.4f, -0.42f, 0}), behind = pixelOf({0.8f, -0.42f, 0}),
               outside = pixelOf({-0.2f, 0, 0});
    EXPECT_TRUE(test::pixelNear(image.at(uint32_t(front.x), uint32_t(front.y)), {1, 0, 0, 1}, 0.02f));
    // The second colour at a third of its strength over the black wall.
    EXPECT_TRUE(test::pixelNear(image.at(uint32_t(behind.x), uint32_t(behind.y)), {0, 0, 0.35f, 1}, 0.03f));
    EXPECT_TRUE(test::pixelNear(image.at(uint32_t(outside.x), uint32_t(outside.y)), {0, 0, 0, 0}));
}

TEST_F(Gizmos, PreviewLinesGoThroughABufferThatNeverShrinks) {
    lookAt({0, -4, 0});
    preview.vertices.resize(40000, {{-1, 0, 0}, kRed});
    std::vector<Renderable*> renderables;
    preview.collectRenderables(frame, renderables);
    EXPECT_EQ(preview.bufferSize(), 640000u);
    preview.clearFrame();
    preview.vertices = {{{-1, 0, 0.2f}, kRed}, {{1, 0, 0.2f}, kRed}};
    const test::PixelImage image = renderScene();
    EXPECT_EQ(preview.bufferSize(), 640000u);
    const Vec2 middle = pixelOf({0, 0, 0.2f});
    float red = 0;
    for (int dy = -1; dy <= 1; ++dy)
        red = std::max(red, image.at(uint32_t(middle.x), uint32_t(int(middle.y) + dy))[0]);
    EXPECT_GT(red, 0.9f);
}

} // namespace
} // namespace morvane
