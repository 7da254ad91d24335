/*
 * Draws slab handles and preview lines into an image and judges them by single pixels, by buffer
 * size and by how much each eye sees of them. The fixture registers both renderers with the graph,
 * so a test queues instances or vertices, places the camera and renders. Pixels to read are found
 * by projecting world points with pixelOf, which relies on the camera still standing where the
 * picture was taken. Tests that draw several scenes clear the queues in between, so that nothing
 * carries over.
 */
#include "editor/feedback/GizmoRenderer.h"
#include "engine/draw/testing/DrawTest.h"
#include "sculpt/kernels/SdFunction.h"

namespace morvane {
namespace {

// Packed with red in the lowest byte and alpha in the highest, so 0xFF0000FF reads back as {1, 0,
// 0, 1}.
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

    // The wall covers only x above 0.6. Seen from y = -4, the ray to x = 0.8 crosses the wall's
    // front plane y = -1 at 0.8 * 3 / 3.58, about 0.67, and is blocked; the ray to x = 0.4 crosses
    // at about 0.34 and passes. The third point lies left of both the slab's bound, which begins
    // at x = 0.1, and the wall.
    const Vec2 front = pixelOf({0.4f, -0.42f, 0}), behind = pixelOf({0.8f, -0.42f, 0}),
               outside = pixelOf({-0.2f, 0, 0});
    EXPECT_TRUE(test::pixelNear(image.at(uint32_t(front.x), uint32_t(front.y)), {1, 0, 0, 1}, 0.02f));
    // The second colour at a third of its strength over the black wall.
    EXPECT_TRUE(test::pixelNear(image.at(uint32_t(behind.x), uint32_t(behind.y)), {0, 0, 0.35f, 1}, 0.03f));
    EXPECT_TRUE(test::pixelNear(image.at(uint32_t(outside.x), uint32_t(outside.y)), {0, 0, 0, 0}));
}

TEST_F(Gizmos, EachViewDrawsTheFarthestHandleFirstSoThatTheNearerShowsOverItBehindTheScene) {
    // Two handles one behind the other between two black walls, each wall hiding both from the eye on its side.
    const SdShape slab{SdFuncType::HandleSlab, {0.4f, 0.4f, 0.4f, 0.05f, 0.02f}, {Vec3(-0.5f), Vec3(0.5f)}};
    const auto faintColourAtTheMiddle = [&](Vec3 eye, const char* name) {
        gizmo.addInstance(Pose::fromPosition({0, 0, 0}), int32_t(slab.func), slab.params, slab.bound(), kRed, kBlue);
        // The colours are swapped against the first handle, so the faint hidden colour tells which
        // of the two lies on top: blue for the first, red for this one.
        gizmo.addInstance(Pose::fromPosition({0, 1.2f, 0}), int32_t(slab.func), slab.params, slab.bound(), kBlue, kRed);
        draw.addBox({{-3, -1.1f, -3}, {3, -1, 3}}, {}, {0, 0, 0, 1}, DebugDrawPass::Opaque);
        draw.addBox({{-3, 2.2f, -3}, {3, 2.3f, 3}}, {}, {0, 0, 0, 1}, DebugDrawPass::Opaque);
        lookAt(eye, {0, 0.6f, 0});
        const test::PixelImage image = renderScene();
        test::savePng(this->image(), name);
        gizmo.clearFrame();
        draw.clear();
        const Vec2 middle = pixelOf({0, 0.6f, 0});
        return image.at(uint32_t(middle.x), uint32_t(middle.y));
    };
    // From in front the first handle is the nearer, and its faint blue lies over the second's red; from behind, the
    // other way round.
    const auto fromFront = faintColourAtTheMiddle({0, -4, 0}, "Gizmo.BehindAWallFromTheFront");
    EXPECT_GT(fromFront[2], fromFront[0] + 0.05f);
    EXPECT_GT(fromFront[0], 0.05f) << "the farther shows through";
    // The eye is mirrored about y = 0.6, so the handles' distances of 4 and 5.2 trade places while
    // the order of adding stays the same. Drawing in that order would fail one of the two views.
    const auto fromBehind = faintColourAtTheMiddle({0, 5.2f, 0}, "Gizmo.BehindAWallFromBehind");
    EXPECT_GT(fromBehind[0], fromBehind[2] + 0.05f);
}

TEST_F(Gizmos, PreviewLinesGoThroughABufferThatNeverShrinks) {
    lookAt({0, -4, 0});
    preview.vertices.resize(40000, {{-1, 0, 0}, kRed});
    std::vector<Renderable*> renderables;
    preview.collectRenderables(frame, renderables);
    // A vertex takes 16 bytes, three floats and a packed colour: 40000 * 16 = 640000. The two
    // vertices drawn next need only 32, yet the size must stay.
    EXPECT_EQ(preview.bufferSize(), 640000u);
    preview.clearFrame();
    preview.vertices = {{{-1, 0, 0.2f}, kRed}, {{1, 0, 0.2f}, kRed}};
    const test::PixelImage image = renderScene();
    EXPECT_EQ(preview.bufferSize(), 640000u);
    const Vec2 middle = pixelOf({0, 0, 0.2f});
    float red = 0;
    // The line is thin and its projected row is cut to a whole number, so the rows above and below
    // count too.
    for (int dy = -1; dy <= 1; ++dy)
        red = std::max(red, image.at(uint32_t(middle.x), uint32_t(int(middle.y) + dy))[0]);
    EXPECT_GT(red, 0.9f);
}

TEST_F(Gizmos, EachEyeOfAHeadsetSeesTheHandlesAndLinesAndHiddenOverlaysLeaveOnlyTheLines) {
    const SdShape slab{SdFuncType::HandleSlab, {0.4f, 0.4f, 0.4f, 0.05f, 0.02f}, {Vec3(-0.5f), Vec3(0.5f)}};
    const auto addSlab = [&] {
        gizmo.addInstance(Pose::fromPosition({0.6f, 0, 0}), int32_t(slab.func), slab.params, slab.bound(), kRed, kBlue);
    };
    // Assigning instead of appending leaves exactly two vertices, however often this is called.
    const auto addLine = [&] { preview.vertices = {{{-1, 0, -0.4f}, kRed}, {{0, 0, -0.4f}, kRed}}; };
    const auto clear = [&] {
        gizmo.clearFrame();
        preview.clearFrame();
    };
    // The eyes stand mirrored about what they look at: each covers as much as the left eye alone.
    const struct {
        std::function<void()> add;
        Vec3 middle;
        const char* name;
    } cases[] = {{addSlab, {0.6f, 0, 0}, "Gizmo.BothEyes"}, {addLine, {-0.5f, 0, -0.4f}, "Gizmo.PreviewBothEyes"}};
    for (const auto& [add, middle, name] : cases) {
        SCOPED_TRACE(name);
        const EyeCoverage covered = coverageOfEyes(middle + Vec3(-0.2f, -3, 0), middle + Vec3(0.2f, -3, 0), middle,
                                                   Vec2u(64), add, clear, name);
        // The tolerance below is a share of this count. Without a lower limit, three empty
        // pictures would agree at zero and pass.
        ASSERT_GT(covered.alone, 10u);
        for (uint32_t eye = 0; eye < 2; ++eye)
            EXPECT_NEAR(double(covered.both[eye]), double(covered.alone), 0.05 * double(covered.alone)) << eye;
    }

    // With the editor's overlays hidden the handles go, and the preview's lines stay.
    lookAt({0, -4, 0});
    frame.hideEditorOverlays = true;
    addSlab();
    addLine();
    const test::PixelImage image = renderScene();
    frame.hideEditorOverlays = false;
    // The first point is on the slab's near side, where it would show red if it were drawn; the
    // second is half way along the line from x = -1 to 0.
    const Vec2 handle = pixelOf({0.6f, -0.42f, 0}), line = pixelOf({-0.5f, 0, -0.4f});
    EXPECT_TRUE(test::pixelNear(image.at(uint32_t(handle.x), uint32_t(handle.y)), {0, 0, 0, 0}));
    float red = 0;
    for (int dy = -1; dy <= 1; ++dy)
        red = std::max(red, image.at(uint32_t(line.x), uint32_t(int(line.y) + dy))[0]);
    EXPECT_GT(red, 0.9f);
}

} // namespace
} // namespace morvane
