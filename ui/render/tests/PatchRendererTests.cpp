#include <algorithm>
#include <array>
#include <cmath>

#include "engine/draw/testing/DrawTest.h"
#include "engine/math/Color.h"
#include "engine/math/Morton.h"
#include "engine/math/Scalar.h"
#include "tests/support/ExpectAssertion.h"
#include "ui/render/PatchRenderer.h"
#include "ui/render/PatchShapes.h"

namespace morvane {
namespace {

constexpr uint32_t kFace = 0xFF4080C0, kRim = 0xFF202020;

class Patches : public test::DrawTest {
protected:
    Patches() { patches.createPatchLibrary(); }

    Vec3 position(Patch patch, uint32_t x, uint32_t y) const {
        return patches.positions()[uint32_t(patch) * PatchRenderer::kVerticesPerPatch + mortonEncode2D(x, y)];
    }
    Vec3 normal(Patch patch, uint32_t x, uint32_t y) const {
        return patches.normals()[uint32_t(patch) * PatchRenderer::kVerticesPerPatch + mortonEncode2D(x, y)];
    }
    /// Where the instance's patch vertex lands in the element's frame.
    Vec3 placed(const PatchInstance& instance, uint32_t x, uint32_t y) const {
        return transformPoint(instance.model, position(Patch(instance.patchId), x, y));
    }
    const std::vector<PatchInstance>& overlay() const { return patches.instances(PatchRenderer::List::Overlay); }

    PatchRenderer patches{device, &clipping};
};

void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST_F(Patches, TheLibraryHoldsItsFourteenSurfacesOnGridsInMortonOrder) {
    ASSERT_EQ(patches.patchCount(), kLibraryPatchCount);
    ASSERT_EQ(patches.positions().size(), kLibraryPatchCount * PatchRenderer::kVerticesPerPatch);
    ASSERT_EQ(patches.gridIndices().size(), 1350u);
    EXPECT_EQ(patches.gridIndices()[0], 0u);
    EXPECT_EQ(patches.gridIndices()[1], 1u);
    EXPECT_EQ(patches.gridIndices()[2], 3u);

    // The unit square faces +z, with its uv its position.
    expectNear(position(Patch::Square, 15, 15), {1, 1, 0});
    expectNear(position(Patch::Square, 5, 0), {1.0f / 3, 0, 0});
    expectNear(normal(Patch::Square, 7, 9), {0, 0, 1});
    const Vec2 uv = patches.uvs()[mortonEncode2D(3, 12)];
    EXPECT_FLOAT_EQ(uv.x, 3.0f / 15);
    EXPECT_FLOAT_EQ(uv.y, 12.0f / 15);
    // The corner fills meet in their apex, and their normals there come from the neighbouring line.
    expectNear(position(Patch::CornerFill, 0, 8), {0, 0, 0});
    expectNear(normal(Patch::CornerFill, 0, 8), {0, 0, 1});
    expectNear(position(Patch::CircularCornerFill, 15, 15), {0, 1, 0});
    // A fillet runs from radius 1 out to 2 and down to -1; narrowing by 16 keeps its fall but not its reach.
    expectNear(position(Patch::CornerFillet1, 15, 0), {2, 0, -1});
    expectNear(position(Patch::CornerFillet16, 15, 0), {1 + 1.0f / 16, 0, -1});
    expectNear(position(Patch::CornerFillet4, 0, 15), {0, 1, 0});
    // The straight fillets run along y from 1 to 0, with the profile across.
    expectNear(position(Patch::EdgeFillet, 0, 15), {2, 1, -1});
    expectNear(position(Patch::ShallowEdgeFillet, 15, 15), {1.25f, 0, -0.25f});
    // The hemisphere's pole is at v = 0, its rim at v = 1; the disc is flat; the cylinder spans z from -1 to 1.
    expectNear(position(Patch::Hemisphere, 4, 0), {0, 0, 1});
    EXPECT_NEAR(position(Patch::Hemisphere, 9, 15).z, 0, 1e-5f);
    expectNear(normal(Patch::Disc, 6, 6), {0, 0, 1});
    expectNear(position(Patch::Cylinder, 0, 15), {1, 0, 1});
    expectNear(normal(Patch::Cylinder, 0, 0), {1, 0, 0});
    for (const Vec3 n : patches.normals())
        EXPECT_NEAR(length(n), 1, 1e-4f);
}

TEST_F(Patches, InstancesGoToTheListOfTheirPassAndPortal) {
    struct Case {
        RenderPass pass;
        uint32_t portal;
        PatchRenderer::List list;
    };
    const Case cases[] = {{RenderPass::Overlay, 0, PatchRenderer::List::Overlay},
                          {RenderPass::Overlay, 5, PatchRenderer::List::OverlayInPortal},
                          {RenderPass::Portal, 0, PatchRenderer::List::Portal},
                          {RenderPass::Portal, 5, PatchRenderer::List::Portal},
                          {RenderPass::Logical, 3, PatchRenderer::List::Logical}};
    for (const Case& c : cases) {
        patches.clearFrame();
        patches.addInstance(c.pass, 2, c.portal, {0, 1, 1}, {0.25f, 0, 0, 0}, kFace, kRim, Mat4(), true, 7);
        const std::vector<PatchInstance>& list = patches.instances(c.list);
        ASSERT_EQ(list.size(), 1u) << int(c.pass) << " " << c.portal;
        EXPECT_EQ(list[0].flags, c.portal << 8 | 0xFF);
        EXPECT_EQ(list[0].clipIndex, 7u);
        EXPECT_EQ(list[0].shadingParameters[0], 0.25f);
    }
    patches.clearFrame();
    {
        const test::ExpectAssertion unsupported("Unsupported pass 0", 1);
        patches.addInstance(RenderPass::Opaque, 0, 0, {}, {}, kFace, kRim, Mat4(), false, kNoClipSpace);
    }
    EXPECT_EQ(patches.instances(PatchRenderer::List::Portal).size(), 1u);
}

TEST_F(Patches, RoundedBoxesSplitTheirRoundingBetweenFaceAndBevel) {
    // Without rounding: one square over the whole box.
    addRoundedBox(patches, {}, {30, 10}, 0, 4, 2, 1, 0, kRoundAll, kFace, kRim, false);
    ASSERT_EQ(overlay().size(), 1u);
    expectNear(placed(overlay()[0], 0, 0), {-30, -10, 0});
    expectNear(placed(overlay()[0], 15, 15), {30, 10, 0});
    patches.clearFrame();

    // Per half a centre, four bands, four straight fillets and four corners of two: 17.
    addRoundedBox(patches, {}, {30, 10}, 4, 4, 2, 1, 0, kRoundAll, kFace, kRim, false);
    ASSERT_EQ(overlay().size(), 34u);
    EXPECT_NEAR(placed(overlay()[0], 7, 7).z, 0.8f, 1e-5f);
    EXPECT_NEAR(placed(overlay()[17], 7, 7).z, -4.0f / 3, 1e-5f);
    // The rim reaches the box's outline: r + d of the front, 3.2 + 0.8, beyond the inner rectangle.
    float reach = 0;
    for (const PatchInstance& instance : std::span(overlay()).first(17)) {
        for (uint32_t x = 0; x < 16; ++x)
            for (uint32_t y = 0; y < 16; ++y)
                reach = std::max(reach, placed(instance, x, y).x);
    }
    EXPECT_NEAR(reach, 30, 1e-4f);
    patches.clearFrame();

    // Without rounded corners, a cut border is a share of the face across it; a ratio of 3 takes the last fillet.
    addRoundedBoxHalf(patches, {}, {30, 10}, 2, 1, 1, 4, kFace, kRim, 0, false);
    ASSERT_EQ(overlay().size(), 1u);
    EXPECT_NEAR(overlay()[0].shadingParameters[0], 4.0f / 20, 1e-6f);
    EXPECT_NEAR(overlay()[0].shadingParameters[1], 4.0f / 60, 1e-6f);
    patches.clearFrame();
    addRoundedBoxHalf(patches, {}, {30, 10}, 2, 3, 1, 0, kFace, kRim, kRoundAll, false);
    EXPECT_EQ(overlay().back().patchId, uint32_t(Patch::CornerFillet16));
}

TEST_F(Patches, APanelIsAFlatPlateWithRoundCornersInOneColourBehindEveryPortal) {
    addPanel(patches, {.portal = 5}, {30, 10}, 4, kFace);
    // A centre, and a side strip and a corner on each of the four sides.
    ASSERT_EQ(overlay().size(), 9u);
    EXPECT_EQ(std::ranges::count(overlay(), uint32_t(Patch::CornerFill), &PatchInstance::patchId), 4);
    Vec3 low(kInfinity), high(-kInfinity);
    for (const PatchInstance& instance : overlay()) {
        EXPECT_EQ(instance.flags >> 8, 0u);
        EXPECT_EQ(instance.colorA, kFace);
        EXPECT_EQ(instance.colorB, kFace);
        for (uint32_t x = 0; x < 16; ++x) {
            for (uint32_t y = 0; y < 16; ++y) {
                low = min(low, placed(instance, x, y));
                high = max(high, placed(instance, x, y));
            }
        }
    }
    expectNear(low, {-30, -10, 0}, 1e-3f);
    expectNear(high, {30, 10, 0}, 1e-3f);
    // The centre covers the inner rectangle, inside the corners' radius.
    expectNear(placed(overlay()[0], 0, 0), {-26, -6, 0});
    expectNear(placed(overlay()[0], 15, 15), {26, 6, 0});
}

TEST_F(Patches, ButtonsProgressBarsAndRodsKeepTheirPiecesWithinTheirSize) {
    // Not wider than high: a disc of end quarters in each half.
    addButton(patches, {}, {8, 10}, 1, kFace, kRim);
    ASSERT_EQ(overlay().size(), 16u);
    EXPECT_TRUE(std::ranges::none_of(overlay(), [](const PatchInstance& i) { return i.patchId == 0; }));
    patches.clearFrame();
    addButton(patches, {}, {40, 10}, 1, kFace, kRim);
    ASSERT_EQ(overlay().size(), 24u);
    float right = 0, top = 0;
    for (const PatchInstance& instance : overlay()) {
        for (uint32_t x = 0; x < 16; ++x) {
            for (uint32_t y = 0; y < 16; ++y) {
                right = std::max(right, placed(instance, x, y).x);
                top = std::max(top, placed(instance, x, y).y);
            }
        }
    }
    EXPECT_NEAR(right, 40, 1e-3f);
    EXPECT_NEAR(top, 10, 1e-3f);
    patches.clearFrame();

    struct Bar {
        float progress;
        size_t pieces;
    };
    for (const Bar bar : {Bar{0, 3}, Bar{1, 3}, Bar{0.5f, 6}}) {
        patches.clearFrame();
        addProgressBar(patches, {}, {50, 5}, bar.progress, kFace, kRim);
        ASSERT_EQ(overlay().size(), bar.pieces) << bar.progress;
        const uint32_t color = bar.progress == 1 ? kFace : kRim;
        EXPECT_EQ(overlay()[0].colorA, color);
    }
    // Half done: the filled body ends at x = 0, with a disc there.
    EXPECT_EQ(overlay().back().patchId, uint32_t(Patch::Disc));
    expectNear(placed(overlay().back(), 0, 0), {0, 0, 0});

    struct Rod {
        float to;
        size_t pieces;
    };
    for (const Rod rod : {Rod{10, 3}, Rod{-1, 2}, Rod{-2, 0}}) {
        patches.clearFrame();
        addRod(patches, RenderPass::Overlay, Mat4(), 0, kNoClipSpace, kFace, 0, rod.to, 2, 1);
        EXPECT_EQ(overlay().size(), rod.pieces) << rod.to;
    }
}

TEST_F(Patches, TheFlatScreenDrawsSmallCurvesCoarselyAndLargeOnesOnTheFullGrid) {
    // A button 24 high with rounding 4, one with rounding 70, and a progress bar 20 high.
    addRoundedBox(patches, {}, {36, 12}, 4, 4, 2, 1, 0, kRoundAll, kFace, kRim, false);
    addRoundedBox(patches, {}, {200, 150}, 70, 4, 2, 1, 0, kRoundAll, kFace, kRim, false);
    addProgressBar(patches, {}, {50, 10}, 0.5f, kFace, kRim);
    const std::vector<PatchInstance>& pieces = overlay();
    ASSERT_EQ(pieces.size(), 34u + 34u + 6u);
    const auto triangles = [&](size_t piece) { return patches.flatScreenTriangles(pieces[piece]).size() / 3; };
    const auto firstOf = [&](Patch patch, size_t from) {
        size_t i = from;
        while (pieces[i].patchId != uint32_t(patch))
            ++i;
        return i;
    };
    const size_t full = PatchRenderer::kGridIndexCount / 3;
    // Flat and straight pieces keep only their ends, and rims five segments. Corners of radius 3.2 turn in three
    // segments, which fall 0.11 pixels short of the arc; one would fall short by 0.94.
    EXPECT_EQ(triangles(firstOf(Patch::Square, 0)), 2u);
    EXPECT_EQ(triangles(firstOf(Patch::CornerFill, 0)), 6u);
    EXPECT_EQ(triangles(firstOf(Patch::CornerFillet4, 0)), 30u);
    EXPECT_EQ(triangles(firstOf(Patch::EdgeFillet, 0)), 10u);
    // The large box's corners keep their full arcs, and its wide rims their full profile.
    EXPECT_EQ(triangles(firstOf(Patch::Square, 34)), 2u);
    EXPECT_EQ(triangles(firstOf(Patch::CornerFill, 34)), 30u);
    EXPECT_EQ(triangles(firstOf(Patch::CornerFillet4, 34)), full);
    EXPECT_EQ(triangles(firstOf(Patch::EdgeFillet, 34)), 30u);
    // Round pieces keep their fifteen segments around.
    EXPECT_EQ(triangles(firstOf(Patch::Cylinder, 68)), 30u);
    EXPECT_EQ(triangles(firstOf(Patch::Disc, 68)), 30u);
    // From pole to rim, a cap of radius 10 takes three.
    EXPECT_EQ(triangles(firstOf(Patch::Hemisphere, 68)), 90u);
    // Without room for error, everything takes its full grid.
    patches.maxOutlineError = 0;
    for (size_t piece = 0; piece < pieces.size(); ++piece)
        EXPECT_EQ(triangles(piece), full);
}

TEST_F(Patches, TheSceneViewsDrawThePortalListAndLeaveTheFlatScreensListsAlone) {
    graph.addPlugin(patches);
    // A box standing up at the origin, facing the camera at (0, -4, 1.5) from a little above.
    const Pose facing{quatFromAxisAngle({1, 0, 0}, kPi / 2), {}, 1};
    const auto drawBox = [&](RenderPass pass) {
        addRoundedBox(patches, {.pass = pass, .pose = facing}, {1, 0.5f}, 0.2f, 4, 2, 1, 0, kRoundAll, kFace, kRim,
                      false);
    };
    const auto centre = [&](const test::PixelImage& image) {
        const Vec2 pixel = pixelOf({0, -0.04f, 0});
        return image.at(uint32_t(pixel.x), uint32_t(pixel.y));
    };
    drawBox(RenderPass::Portal);
    const auto face = centre(renderScene());
    test::savePng(image(), "Patches.RoundedBoxInTheScene");
    patches.clearFrame();
    // The face keeps the hue of its colour, red over blue; its lighting depends on the view.
    EXPECT_GT(face[3], 0.99f);
    EXPECT_GT(face[0], face[2]);
    EXPECT_NEAR(face[0] / face[2], srgbToLinear(0xC0 / 255.0f) / srgbToLinear(0x40 / 255.0f), 0.05f);

    drawBox(RenderPass::Overlay);
    EXPECT_EQ(centre(renderScene())[3], 0);
    patches.clearFrame();
}

TEST_F(Patches, BothEyesOfAHeadsetShowEveryInstanceThatOneEyeShows) {
    graph.addPlugin(patches);
    // Two eyes, each 0.2 to a side of the row's middle.
    const Vec3 left{-0.2f, -4, 0}, right{0.2f, -4, 0};
    // A row of boxes, so that every piece of the list, the first and the last alike, shows somewhere of its own.
    const auto drawBox = [&] {
        for (const float x : {-0.9f, -0.3f, 0.3f, 0.9f})
            addRoundedBox(patches,
                          {.pass = RenderPass::Portal, .pose = {quatFromAxisAngle({1, 0, 0}, kPi / 2), {x, 0, 0}, 1}},
                          {0.4f, 0.3f}, 0.1f, 4, 2, 1, 0, kRoundAll, kFace, kRim, false);
    };

    const EyeCoverage covered = coverageOfEyes(
        left, right, {}, Vec2u(128), drawBox, [&] { patches.clearFrame(); }, "Patches.RoundedBoxInBothEyes");
    ASSERT_GT(covered.alone, 1000u);
    for (uint32_t eye = 0; eye < 2; ++eye) {
        // The eyes stand mirrored about the row: each covers as much as the left eye alone.
        EXPECT_NEAR(double(covered.both[eye]), double(covered.alone), 0.01 * double(covered.alone)) << eye;
    }
}

} // namespace
} // namespace morvane
