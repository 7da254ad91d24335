#include <numbers>

#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/UiClippingSystem.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/math/Quat.h"
#include "engine/render/testing/SceneTest.h"
#include "ui/render/Portals.h"

namespace morvane::test {
namespace {

/// Packed sRGB, red in the low byte.
constexpr uint32_t kBlue = 0xFFFF0000, kPackedGreen = 0xFF00FF00;
const color4 kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kYellow{1, 1, 0, 1}, kHalfWhite{1, 1, 1, 0.5f};
/// The background, which nothing covers.
const PixelImage::Pixel kBlack{0, 0, 0, 0};

/// Panels in the main view of a scene, seen from 3 in front of the origin along -y. What stands on a panel is drawn
/// by the primitive drawer's room layer, whose parts carry the id of their panel.
class PortalsInScene : public SceneTest {
protected:
    PortalsInScene() {
        graph.addPlugin(portals);
        graph.addPlugin(draw);
        frame.toneMapEnabled = false;
        frame.bloomEnabled = false;
        frame.clearColor = {0, 0, 0, 1};
    }

    /// A blue panel 1 across in the x-z plane at `y`, facing the eye, with corners rounded by 0.1; or, about
    /// (x, z) = `centre`, as large as `half` gives.
    uint16_t addPanel(float y = 0, uint32_t color = kBlue, Vec2 centre = {}, Vec2 half = {0.5f, 0.5f}) {
        constexpr float kRounding = 0.1f;
        const Pose facing{quatFromAxisAngle({1, 0, 0}, std::numbers::pi_v<float> / 2), {centre.x, y, centre.y}, 1};
        return portals.addScenePortal({.transform = facing.toMatrix(),
                                       .innerHalfSize = half - Vec2(kRounding),
                                       .cornerRadius = kRounding,
                                       .color = color});
    }
    /// A rectangle of the x-z plane at `y` about (x, z) = `centre`.
    void addRectangle(Vec2 centre, Vec2 half, float y, color4 color, DebugDrawPass layer, uint16_t portalId = 0) {
        draw.portalId = portalId;
        const Vec3 a{centre.x - half.x, y, centre.y - half.y}, b{centre.x + half.x, y, centre.y - half.y};
        const Vec3 c{centre.x + half.x, y, centre.y + half.y}, d{centre.x - half.x, y, centre.y + half.y};
        draw.addTriangle(a, b, c, color, color, color, Mat4::identity(), layer);
        draw.addTriangle(a, c, d, color, color, color, Mat4::identity(), layer);
        draw.portalId = 0;
    }
    PixelImage renderFrame() {
        const PixelImage image = render();
        draw.clear();
        portals.clearFrame();
        return image;
    }

    FontSystem fonts;
    UiClippingSystem clipping;
    PrimitiveDraw draw{fonts, &clipping, &device};
    Portals portals{device};
};

TEST_F(PortalsInScene, WhatAPanelHoldsShowsOnlyInsideItOverItsBackground) {
    // A red band wider than the panel stands on it, a little behind its portal, as what a panel holds does.
    ASSERT_EQ(addPanel(), 1);
    addRectangle({0, 0}, {0.8f, 0.2f}, 0.05f, kRed, DebugDrawPass::Room, 1);
    const PixelImage image = renderFrame();
    EXPECT_TRUE(pixelNear(pixelAt(image, pixelOf({0, 0.05f, 0})), {1, 0, 0, 1}));
    EXPECT_TRUE(pixelNear(pixelAt(image, pixelOf({0.3f, 0.05f, 0})), {1, 0, 0, 1}));
    EXPECT_TRUE(pixelNear(pixelAt(image, pixelOf({0.7f, 0.05f, 0})), kBlack)) << "beyond the panel's edge";
    EXPECT_TRUE(pixelNear(pixelAt(image, pixelOf({0, 0, 0.35f})), {0, 0, 1, 1})) << "the background";
    EXPECT_TRUE(pixelNear(pixelAt(image, pixelOf({0.8f, 0, 0.8f})), kBlack));
}

TEST_F(PortalsInScene, ASculptBeforeAPanelHidesItAndThePanelHidesWhatStandsBehindIt) {
    addPanel();
    // Green before the panel's left half; yellow behind its right half, and a translucent veil behind it all, drawn
    // after the panels.
    addRectangle({-0.5f, 0}, {0.4f, 0.6f}, -0.5f, kGreen, DebugDrawPass::Opaque);
    addRectangle({0.5f, 0}, {0.4f, 0.6f}, 0.5f, kYellow, DebugDrawPass::Opaque);
    addRectangle({0, 0}, {2, 2}, 1, kHalfWhite, DebugDrawPass::Alpha);
    const PixelImage image = renderFrame();
    EXPECT_TRUE(pixelNear(pixelAt(image, pixelOf({-0.25f, 0, 0})), {0, 1, 0, 1})) << "the sculpt before the panel";
    EXPECT_TRUE(pixelNear(pixelAt(image, pixelOf({0.25f, 0, 0})), {0, 0, 1, 1})) << "the panel before the rest";
    const PixelImage::Pixel veiled = pixelAt(image, pixelOf({0.8f, 0, 0.8f}));
    EXPECT_GT(veiled[0], 0.3f) << "the veil beside the panel";
}

TEST_F(PortalsInScene, WhereTwoPanelsOverlapTheNearerShowsWhatItHoldsWhicheverCameFirst) {
    // The nearer panel comes first in the list, as a menu opened before a dialog that floats behind it would.
    ASSERT_EQ(addPanel(-0.3f), 1);
    ASSERT_EQ(addPanel(0.3f, kPackedGreen), 2);
    addRectangle({0, 0}, {0.2f, 0.2f}, -0.25f, kRed, DebugDrawPass::Room, 1);
    addRectangle({0, 0.3f}, {0.2f, 0.05f}, 0.35f, kYellow, DebugDrawPass::Room, 2);
    const PixelImage image = renderFrame();
    EXPECT_TRUE(pixelNear(pixelAt(image, pixelOf({0, -0.25f, 0})), {1, 0, 0, 1})) << "what the nearer holds";
    EXPECT_TRUE(pixelNear(pixelAt(image, pixelOf({0, 0.35f, 0.3f})), {0, 0, 1, 1})) << "the farther's, behind it";
}

TEST_F(PortalsInScene, ASmallPanelJustBeforeALargeOneShowsWhatItHoldsAlsoFarFromTheLargeOnesMiddle) {
    // A tooltip over the corner of the panel that it belongs to: its middle lies farther from the eye than the large
    // panel's, though it stands in front of it.
    const Vec2 corner{0.35f, 0.35f};
    ASSERT_EQ(addPanel(), 1);
    ASSERT_EQ(addPanel(-0.01f, kPackedGreen, corner, {0.12f, 0.12f}), 2);
    ASSERT_GT(length(Vec3(corner.x, -0.01f, corner.y) - Vec3(0, -3, 0)), 3.0f);
    addRectangle(corner, {0.05f, 0.05f}, -0.005f, kRed, DebugDrawPass::Room, 2);
    const PixelImage image = renderFrame();
    EXPECT_TRUE(pixelNear(pixelAt(image, pixelOf({corner.x, -0.005f, corner.y})), {1, 0, 0, 1}))
        << "what the small panel holds";
    // The varnish lies over the background.
    const PixelImage::Pixel background = pixelAt(image, pixelOf({corner.x + 0.09f, -0.01f, corner.y}));
    EXPECT_GT(background[1], 0.9f) << "the small panel's background";
    EXPECT_LT(std::max(background[0], background[2]), 0.1f) << "the small panel's background";
    EXPECT_TRUE(pixelNear(pixelAt(image, pixelOf({0, 0, 0})), {0, 0, 1, 1})) << "the large panel's, beside it";
}

TEST_F(PortalsInScene, BothEyesOfAHeadsetShowAPanel) {
    // Two eyes side by side in one view, each 0.2 to a side of the panel's middle.
    resize(256, 128);
    const auto eyeAt = [](float x) {
        const Vec3 eye{x, -3, 0};
        const Vec3 forward = normalize(-eye);
        const Vec3 side = normalize(cross(forward, Vec3::unitZ()));
        return makePerspectiveCamera({quatFromBasis(side, forward, cross(side, forward)), eye, 1},
                                     std::numbers::pi_v<float> / 4, 1);
    };
    const ViewCamera left = eyeAt(-0.2f), right = eyeAt(0.2f);
    const std::vector<ViewEye> eyes = {{PixelRect::ofSize(128, 128), left}, {{128, 0, 256, 128}, right}};
    frame.camera = left;
    addPanel();
    view->setCameras(output.get(), eyes, makeCullCameraOfEyes(left, right), eyes.front());
    graph.drawViews({view}, frame);
    graph.endFrame();
    const PixelImage image = readPixels(*output->colorTexture());
    for (uint32_t eye = 0; eye < 2; ++eye)
        EXPECT_TRUE(pixelNear(image.at(64 + 128 * eye, 64), {0, 0, 1, 1})) << eye;
}

TEST_F(PortalsInScene, AFrameWithoutPanelsDrawsNoPortal) {
    std::vector<Renderable*> collected;
    portals.collectRenderables(frame, collected);
    EXPECT_TRUE(collected.empty());
    addPanel();
    portals.collectRenderables(frame, collected);
    EXPECT_EQ(collected.size(), 1u);
    renderFrame();

    // What stands in the room on no panel still draws, with no background about it.
    addRectangle({0, 0}, {0.1f, 0.1f}, 0, kRed, DebugDrawPass::Room);
    const PixelImage image = renderFrame();
    EXPECT_TRUE(pixelNear(pixelAt(image, pixelOf({0, 0, 0})), {1, 0, 0, 1}));
    EXPECT_TRUE(pixelNear(pixelAt(image, pixelOf({0, 0, 0.3f})), kBlack));
}

TEST_F(PortalsInScene, PanelsAreNumberedFromOneUntilTheIdsRunOut) {
    for (size_t id = 1; id <= Portals::kMaxPortals; ++id)
        ASSERT_EQ(addPanel(), id);
    EXPECT_EQ(addPanel(), 0);
    EXPECT_EQ(portals.portals3d.size(), Portals::kMaxPortals);
    portals.clearFrame();
}

} // namespace
} // namespace morvane::test
