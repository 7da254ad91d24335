#include <gtest/gtest.h>

#include <numbers>

#include "editor/feedback/GridRenderer.h"
#include "editor/feedback/GuideVisuals.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/testing/DrawTest.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/render/RenderFrameInfo.h"
#include "ui/theme/Theme.h"

namespace morvane {
namespace {

TEST(GuideVisuals, GuidesFadeInAnEighthOfASecondAndOutWhenNoLongerAskedFor) {
    const struct {
        float frameSeconds;
        int framesToFull;
    } rates[] = {{1 / 32.f, 4}, {1 / 128.f, 16}, {0.5f, 1}};
    for (const auto& [seconds, framesToFull] : rates) {
        GuideVisuals guides;
        for (int frame = 1; frame <= framesToFull; ++frame) {
            guides.request(GuideVisuals::Guide::Grid);
            guides.draw({.seconds = seconds}, {});
            EXPECT_FLOAT_EQ(guides.fade(GuideVisuals::Guide::Grid), std::min(1.f, frame * seconds * 8)) << seconds;
        }
        guides.draw({.seconds = seconds}, {});
        EXPECT_FLOAT_EQ(guides.fade(GuideVisuals::Guide::Grid), std::max(0.f, 1 - seconds * 8)) << seconds;
    }
}

TEST(GuideVisuals, AHighlightShowsForItsTimeAndThenFades) {
    GuideVisuals guides;
    guides.extend(GuideVisuals::Timer::ResolutionFlash, 0.125f);
    guides.extend(GuideVisuals::Timer::ResolutionFlash, 2);
    for (int frame = 0; frame < 8; ++frame)
        guides.draw({.seconds = 0.125f}, {});
    // Capped at a second: the timer ran out in the last frame, which still saw it running.
    EXPECT_FLOAT_EQ(guides.fade(GuideVisuals::Timer::ResolutionFlash), 1);
    guides.draw({.seconds = 0.0625f}, {});
    EXPECT_FLOAT_EQ(guides.fade(GuideVisuals::Timer::ResolutionFlash), 0.5f);
}

TEST(GuideVisuals, HighlightsReachTheRendererEasedAndGoOnceFaded) {
    GuideVisuals guides;
    guides.resolutionColour = 0xffeb8025;
    guides.resolutionKind = 3;
    guides.resolutionCells = {Quat(), {0.5f, 0, 0}, 1 / 256.f};
    guides.selectionColour = 0xff00ff00;
    guides.linkSymbol = 87;
    RenderFrameInfo render;
    render.wallpaperIcon = 11;
    const Pose worldFromScene{quatFromAxisAngle({0, 0, 1}, 0.5f), {1, 2, 3}, 2};

    // Nothing asked for: nothing is handed over, and the icon that a developer chose stays.
    guides.draw({.seconds = 1 / 32.f, .worldFromScene = worldFromScene}, {.render = &render});
    EXPECT_EQ(render.resolutionFlash.strength, 0);
    EXPECT_EQ(render.resolutionFlash.color, 0u);
    EXPECT_EQ(render.selectionFlash.strength, 0);
    EXPECT_EQ(render.wallpaperOpacity, 0);
    EXPECT_EQ(render.wallpaperIcon, 11);

    for (const GuideVisuals::Timer timer :
         {GuideVisuals::Timer::ResolutionFlash, GuideVisuals::Timer::SelectionFlash, GuideVisuals::Timer::LinkFlash})
        guides.extend(timer, 0.125f);
    // A quarter of the way in, eased by 3f² - 2f³ where the renderer washes the surfaces.
    guides.draw({.seconds = 1 / 32.f, .worldFromScene = worldFromScene}, {.render = &render});
    constexpr float kEased = 0.25f * 0.25f * (3 - 2 * 0.25f);
    EXPECT_FLOAT_EQ(render.resolutionFlash.strength, kEased);
    EXPECT_EQ(render.resolutionFlash.color, 0xffeb8025u);
    EXPECT_EQ(render.resolutionFlashKind, 3);
    EXPECT_FLOAT_EQ(render.selectionFlash.strength, kEased);
    EXPECT_EQ(render.selectionFlash.color, 0xff00ff00u);
    EXPECT_EQ(render.wallpaperIcon, 87);
    EXPECT_FLOAT_EQ(render.wallpaperOpacity, 0.25f);
    // The pose takes the world to the cells: a point half a unit along the scene's x lies at a cell corner, and one
    // cell further along is one unit further in the cells.
    const Pose cellsFromWorld = render.resolutionFlashPose;
    const auto expectCell = [&](Vec3 inScene, Vec3 cell) {
        const Vec3 found = cellsFromWorld.transformPoint(worldFromScene.transformPoint(inScene));
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(found[axis], cell[axis], 1e-3f) << axis;
    };
    expectCell({0.5f, 0, 0}, {});
    expectCell({0.5f + 1 / 256.f, 0, 2 / 256.f}, {1, 0, 2});

    // A kind that the renderer does not know goes as none.
    guides.resolutionKind = 7;
    guides.draw({.seconds = 1 / 32.f, .worldFromScene = worldFromScene}, {.render = &render});
    EXPECT_EQ(render.resolutionFlashKind, 0);

    // Their time ran out in the fourth frame, at full strength; an eighth of a second later every highlight is gone.
    for (int frame = 0; frame < 6; ++frame)
        guides.draw({.seconds = 1 / 32.f, .worldFromScene = worldFromScene}, {.render = &render});
    EXPECT_EQ(render.resolutionFlash.strength, 0);
    EXPECT_EQ(render.resolutionFlashKind, 0);
    EXPECT_EQ(render.selectionFlash.color, 0u);
    EXPECT_EQ(render.wallpaperOpacity, 0);
}

/// The lines of the symmetry glyphs, read back from the lists of a drawer without a device.
class GlyphDrawing : public testing::Test {
protected:
    /// One frame of 1/16 s, which brings a requested glyph in half way, about a layer turned to have its x along the
    /// scene's y, with a box 0.2 by 0.1 by 0.6 around (0, 0, 0.1) of its own.
    std::vector<Vec3> drawn(bool layerValid, int32_t source, std::initializer_list<GuideVisuals::Guide> requests) {
        draw.clear();
        guides.glyphPoseSource = source;
        for (const GuideVisuals::Guide guide : requests)
            guides.request(guide);
        GlyphRecord layer{.pose = {quatFromAxisAngle({0, 0, 1}, 0.5f * std::numbers::pi_v<float>), {1, 0, 0}, 1},
                          .box = {{-0.1f, -0.05f, -0.2f}, {0.1f, 0.05f, 0.4f}},
                          .mirrorAxis = 0,
                          .radialAxis = 2,
                          .valid = layerValid};
        GlyphRecord scope{.pose = Pose::fromPosition({0, 0, 5}), .box = Aabb3f::empty(), .valid = true};
        guides.draw({.seconds = 1 / 16.f, .glyphs = {layer, scope}, .gizmoScale = [](Vec3) { return kScale; }},
                    {.primitives = &draw});
        // The glyphs stand where the clay hides them: they draw as the gizmo does, seen through what covers them.
        std::vector<Vec3> points;
        for (const PrimitiveVertex& vertex : draw.lists().layer(DebugDrawPass::Gizmo).vertices)
            points.push_back(vertex.position);
        return points;
    }

    static constexpr float kScale = 2;
    FontSystem fonts;
    PrimitiveDraw draw{fonts};
    GuideVisuals guides;
};

TEST_F(GlyphDrawing, TheMirrorFramesTheLayerInTheMirrorsPlaneAndShowsOnlyWhileThereIsALayer) {
    EXPECT_TRUE(drawn(false, 1, {GuideVisuals::Guide::MirrorGlyph}).empty());
    guides = {};
    const std::vector<Vec3> points = drawn(true, 1, {GuideVisuals::Guide::MirrorGlyph});
    ASSERT_FALSE(points.empty());
    // Half way in, the lines are half as thick: 0.0005 of the gizmo's scale at full.
    const float radius = 0.5f * 0.0005f * kScale;
    Aabb3f spread = Aabb3f::empty();
    for (const Vec3 point : points)
        spread.extend(Aabb3f::fromPoint(point));
    // The layer's x is the scene's y: the frame stands in the plane y = 0 through the layer's origin, around the box's
    // middle (1, 0, 0.1) in the scene, and reaches at least 0.085 of the gizmo's scale in the box's thin direction.
    EXPECT_NEAR(spread.min.y, -radius, 1e-4f);
    EXPECT_NEAR(spread.max.y, radius, 1e-4f);
    EXPECT_NEAR(spread.max.z, 0.1f + 0.3f + radius, 1e-3f);
    EXPECT_NEAR(spread.min.z, 0.1f - 0.3f - radius, 1e-3f);
    EXPECT_NEAR(spread.max.x, 1 + 0.085f * kScale + radius, 1e-3f);
    EXPECT_NEAR(spread.min.x, 1 - 0.085f * kScale - radius, 1e-3f);
    // Without a request it fades as it came: half way out is gone a sixteenth of a second later.
    EXPECT_TRUE(drawn(true, 1, {}).empty());
}

TEST_F(GlyphDrawing, TheRadialArrowLiesOnItsAxisAndReachesFurtherPastASquareMirrorFrame) {
    const struct {
        std::initializer_list<GuideVisuals::Guide> requests;
        float reach;
    } cases[] = {
        {{GuideVisuals::Guide::RadialGlyph}, std::numbers::sqrt2_v<float>},
        {{GuideVisuals::Guide::RadialGlyph, GuideVisuals::Guide::MirrorGlyph}, std::numbers::sqrt2_v<float> + 0.1f}};
    for (const auto& [requests, reach] : cases) {
        guides = {};
        // The scope's record, which shows whether or not there is a layer: at (0, 0, 5), its z the scene's.
        drawn(false, 0, requests);
        const std::vector<Vec3> points = drawn(false, 0, requests);
        float top = -kInfinity;
        for (const Vec3 point : points)
            top = std::max(top, point.z);
        const float unit = 0.25f * kScale;
        const float radius = zq::themeSize(zq::ThemeSizeToken::SymmetryRadialThickness) * 0.001f * kScale;
        EXPECT_NEAR(top, 5 + reach * unit + radius, 1e-3f) << requests.size();
    }
}

TEST(GuideVisuals, TheAxesStandAtTheirFrameAtTheGizmosSizeAndTheCursorsHideTheLayers) {
    using Guide = GuideVisuals::Guide;
    const Pose worldFromScene{quatFromAxisAngle({0, 0, 1}, 0.5f), {1, 2, 3}, 2};
    const Pose layer{quatFromAxisAngle({1, 0, 0}, 0.3f), {1, 0, 0}, 0.5f};
    const Pose cursor{quatFromAxisAngle({0, 1, 0}, -0.7f), {3, 0, 0}, 4};
    // The gizmo grows with the distance along the scene's x, so each frame shows at its own size.
    const auto gizmoScale = [](Vec3 inScene) { return 1 + inScene.x; };
    const struct {
        std::initializer_list<Guide> requests;
        const Pose* expected;
    } cases[] = {
        {{Guide::LayerAxes}, &layer}, {{Guide::CursorAxes}, &cursor}, {{Guide::LayerAxes, Guide::CursorAxes}, &cursor}};
    FontSystem fonts;
    PrimitiveDraw draw{fonts};
    for (const auto& [requests, expected] : cases) {
        GuideVisuals guides;
        guides.cursorPose = cursor;
        const GuideVisuals::Frame frame{.seconds = 1 / 16.f,
                                        .worldFromScene = worldFromScene,
                                        .glyphs = {GlyphRecord{.pose = layer, .valid = true}, GlyphRecord{}},
                                        .gizmoScale = gizmoScale};
        draw.clear();
        for (const Guide guide : requests)
            guides.request(guide);
        guides.draw(frame, {.primitives = &draw});

        // Half way in: the axes are a quarter of the gizmo's scale long, their radius half of 0.0011 of it.
        const float scale = gizmoScale(expected->position);
        const float length = 0.25f * scale, radius = 0.5f * 0.0011f * scale;
        const Pose axesFromWorld = (worldFromScene * Pose{expected->rotation, expected->position, 1}).inverse();
        Aabb3f spread = Aabb3f::empty();
        for (const PrimitiveVertex& vertex : draw.lists().layer(DebugDrawPass::Gizmo).vertices)
            spread.extend(Aabb3f::fromPoint(axesFromWorld.transformPoint(vertex.position)));
        ASSERT_FALSE(spread.isEmpty()) << requests.size();
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(spread.max[axis], length + radius, 1e-4f) << requests.size() << " " << axis;
            EXPECT_NEAR(spread.min[axis], -radius, 1e-4f) << requests.size() << " " << axis;
        }

        draw.clear();
        guides.draw(frame, {.primitives = &draw});
        EXPECT_TRUE(draw.lists().layer(DebugDrawPass::Gizmo).vertices.empty()) << "faded out";
    }
}

TEST(GuideVisuals, TheLayersAxesNeedALayer) {
    FontSystem fonts;
    PrimitiveDraw draw{fonts};
    GuideVisuals guides;
    guides.request(GuideVisuals::Guide::LayerAxes);
    guides.draw({.seconds = 1 / 16.f, .glyphs = {GlyphRecord{.valid = false}, GlyphRecord{.valid = true}}},
                {.primitives = &draw});
    EXPECT_TRUE(draw.lists().layer(DebugDrawPass::Gizmo).vertices.empty());
}

TEST(GuideVisuals, TheOriginsTicksShowOnlyForTheirDisplayAndMarkUnitsAndHalvesLongest) {
    FontSystem fonts;
    PrimitiveDraw draw{fonts};
    const auto drawnWith = [&](zq::GridDisplay display) {
        GuideVisuals guides;
        draw.clear();
        guides.request(GuideVisuals::Guide::Grid);
        guides.draw({.seconds = 1, .grid = display}, {.primitives = &draw});
        return draw.lists().layer(DebugDrawPass::Opaque).vertices;
    };
    // The infinite grid is the renderer's: the ticks belong to the origin's display alone.
    EXPECT_TRUE(drawnWith(zq::GridDisplay::None).empty());
    EXPECT_TRUE(drawnWith(zq::GridDisplay::InfiniteGrid).empty());
    const std::vector<PrimitiveVertex> ticks = drawnWith(zq::GridDisplay::OriginOnly);
    ASSERT_FALSE(ticks.empty());

    // How far across its axis the tick at `along` reaches, and how far the other way the one on the other axis does.
    const auto reachAcross = [&](float along) {
        Vec2 reach(0);
        for (const PrimitiveVertex& vertex : ticks) {
            if (std::abs(vertex.position.x - along) < 0.003f) reach.x = std::max(reach.x, std::abs(vertex.position.y));
            if (std::abs(vertex.position.y - along) < 0.003f) reach.y = std::max(reach.y, std::abs(vertex.position.x));
        }
        return reach;
    };
    constexpr float kRadius = 0.0015f;
    const struct {
        float along, halfLength;
    } cases[] = {{1, 0.01f},         {2, 0.01f},       {-1, 0.01f},      {-2, 0.01f},
                 {0.5f, 0.005f},     {1.5f, 0.005f},   {-0.5f, 0.005f},  {0.125f, 0.0025f},
                 {-1.875f, 0.0025f}, {0.25f, 0.0025f}, {-0.75f, 0.0025f}};
    for (const auto& [along, halfLength] : cases) {
        const Vec2 reach = reachAcross(along);
        EXPECT_NEAR(reach.x, halfLength + kRadius, 1e-4f) << along;
        EXPECT_NEAR(reach.y, halfLength + kRadius, 1e-4f) << along;
    }
    // Nothing past the sixteenth eighth, and at the origin only its sphere.
    EXPECT_EQ(reachAcross(2.125f), Vec2(0));
    float originReach = 0;
    for (const PrimitiveVertex& vertex : ticks)
        if (std::abs(vertex.position.x) < 0.05f && std::abs(vertex.position.y) < 0.05f)
            originReach = std::max(originReach, length(vertex.position));
    EXPECT_NEAR(originReach, 0.003f, 1e-4f);
}

class GuideGrid : public test::DrawTest {
protected:
    void frameWith(zq::GridDisplay display, float seconds) {
        draw.clear();
        guides.request(GuideVisuals::Guide::Grid);
        guides.draw({.seconds = seconds, .grid = display}, {.primitives = &draw, .grid = &grid});
    }

    PrimitiveDraw draw{fonts};
    GridRenderer grid{device};
    GuideVisuals guides;
};

TEST_F(GuideGrid, TheInfiniteGridGoesAtOnceForAnotherDisplayWhileTheTicksFadeWithTheGuide) {
    frameWith(zq::GridDisplay::InfiniteGrid, 1 / 16.f);
    EXPECT_FLOAT_EQ(grid.opacity, 0.5f);
    frameWith(zq::GridDisplay::InfiniteGrid, 1 / 16.f);
    EXPECT_FLOAT_EQ(grid.opacity, 1);
    // Still asked for, but no longer the infinite grid: the renderer's grid goes in the same frame.
    frameWith(zq::GridDisplay::None, 1 / 16.f);
    EXPECT_EQ(grid.opacity, 0);
    EXPECT_TRUE(draw.lists().layer(DebugDrawPass::Opaque).vertices.empty());
    frameWith(zq::GridDisplay::OriginOnly, 1 / 16.f);
    EXPECT_EQ(grid.opacity, 0);
    EXPECT_FALSE(draw.lists().layer(DebugDrawPass::Opaque).vertices.empty());

    // Once it is no longer asked for, the infinite grid fades out, and is off once faded rather than at its last
    // opacity above zero.
    frameWith(zq::GridDisplay::InfiniteGrid, 1 / 16.f);
    EXPECT_FLOAT_EQ(grid.opacity, 1);
    for (const float expected : {0.5f, 0.f}) {
        guides.draw({.seconds = 1 / 16.f, .grid = zq::GridDisplay::InfiniteGrid}, {.grid = &grid});
        EXPECT_FLOAT_EQ(grid.opacity, expected);
    }
}

TEST(GuideVisuals, AMarkerFadesInWhileRegisteredAndIsForgottenOnceFadedOut) {
    GuideVisuals guides;
    const uint64_t key = markerKey("Pivot");
    // Twice as fast as the guides: a quarter in each frame of 1/64 s.
    for (const float expected : {0.25f, 0.5f, 0.75f}) {
        guides.registerMarker(key, {Quat(), {1, 2, 3}, 0.01f}, {0, 1, 1, 1});
        guides.draw({.seconds = 1 / 64.f}, {});
        ASSERT_TRUE(guides.markerFade(key));
        EXPECT_FLOAT_EQ(*guides.markerFade(key), expected);
    }
    for (const float expected : {0.5f, 0.25f}) {
        guides.draw({.seconds = 1 / 64.f}, {});
        ASSERT_TRUE(guides.markerFade(key));
        EXPECT_FLOAT_EQ(*guides.markerFade(key), expected);
    }
    guides.draw({.seconds = 1 / 64.f}, {});
    EXPECT_FALSE(guides.markerFade(key));
}

TEST(GuideVisuals, MarkerKeysHashTheirNamesBelowTheirNumber) {
    EXPECT_EQ(markerKey(""), 5381u);
    EXPECT_EQ(markerKey("a"), 5381u * 33 + 'a');
    EXPECT_EQ(markerKey("a", 2), (uint64_t{2} << 32) | (5381u * 33 + 'a'));
    // Characters count as signed bytes.
    EXPECT_EQ(markerKey("\xff"), uint32_t(5381u * 33 - 1));
}

} // namespace
} // namespace morvane
