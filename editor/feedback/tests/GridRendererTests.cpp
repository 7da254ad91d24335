/*
 * Checks the ground grid first through the uniforms it computes for a viewing distance and a scene
 * box, then through rendered pixels. The grid takes its view from feed, which copies the frame's
 * camera, so feed has to follow lookAt and come before renderScene. Line and base colours are
 * written straight into the uniforms where a test needs a known contrast.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "editor/feedback/GridRenderer.h"
#include "engine/draw/testing/DrawTest.h"

namespace morvane {
namespace {

class Grid : public test::DrawTest {
protected:
    Grid() { graph.addPlugin(grid); }

    /// Where the camera looks from, as the view matrix that the grid is given.
    void feed() { grid.setView(frame.camera.viewPose.toMatrix()); }

    /// Of the red channel, around where a point appears: lines are about a pixel wide.
    static float brightest(const test::PixelImage& image, Vec2 pixel) {
        // The neighbours are not clamped to the image, so the point has to lie at least one pixel
        // inside its border.
        float value = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                value = std::max(value, image.at(uint32_t(int(pixel.x) + dx), uint32_t(int(pixel.y) + dy))[0]);
        return value;
    }

    GridRenderer grid{device};
};

TEST_F(Grid, TheLevelsFollowTheDistanceInDecades) {
    const struct {
        float distance;
        Vec4 levels;
        float coarseWidth;
    } cases[] = {
        {15, {0.1f, 0.01f, 1, 0.2848f}, 0.003877f},
        {100, {0.01f, 0.01f, 1, 1}, 0.0015f},
        {0.5f, {10, 1, 0.65096f, 1}, 0.010936f},
    };
    // The first two levels are lines per unit at the decades below and above the distance: 15 lies
    // between 10 and 100, giving 0.1 and 0.01, while 100 is a decade itself and gives 0.01 twice.
    // The coarse width runs from 0.0015 to 0.015 with the fraction of the distance's log10: for 15
    // that is 0.176, and 0.0015 + 0.0135 * 0.176 is about 0.003877.
    for (const auto& [distance, levels, coarseWidth] : cases) {
        grid.setLevelDistance(distance);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(grid.uniforms.levels[i], levels[i], 1e-3f * std::abs(levels[i])) << distance << " " << i;
        EXPECT_NEAR(grid.uniforms.lineWidths.z, coarseWidth, 1e-5f) << distance;
        EXPECT_EQ(grid.uniforms.lineWidths.x, 0.015f);
    }
    // A viewer on the plane gets the finest levels that a float holds, not infinities.
    grid.setLevelDistance(0);
    EXPECT_TRUE(std::isfinite(grid.uniforms.levels.x) && std::isfinite(grid.uniforms.levels.y));
}

TEST_F(Grid, TheExtentReachesPastTheSceneInHalfDecades) {
    grid.fitExtent({});
    EXPECT_EQ(grid.uniforms.extent, Vec4(0, 0, 1, 1.5f));
    // The box reaches 2 from the origin in the plane, and the next half decade is the root of 10,
    // about 3.16. Its height of 7 must not count, as that would need 10.
    grid.fitExtent({{-1, 0, 5}, {2, 0, 7}});
    EXPECT_NEAR(grid.uniforms.extent.z, std::sqrt(10.0f), 1e-4f);
    EXPECT_NEAR(grid.uniforms.extent.w, 1.2f * std::sqrt(10.0f), 1e-4f);
}

TEST_F(Grid, LinesLieOnTheCellBordersOfTheGroundPlane) {
    resize(320, 200);
    // White lines over a transparent base make the red channel high on a line and near zero inside
    // a cell.
    grid.uniforms.lineColor = {1, 1, 1, 1};
    grid.uniforms.baseColor = {0, 0, 0, 0};
    grid.fitExtent({{-3, -3, 0}, {3, 3, 0}});
    // From 0.4 above the plane the lines are a tenth of a unit apart; from 2 above, a unit.
    const struct {
        float height;
        float spacing;
    } cases[] = {{0.4f, 0.1f}, {2, 1}};
    for (const auto& [height, spacing] : cases) {
        lookAt({0, -2.5f * height, height}, {3.5f * spacing, 0, 0});
        feed();
        const test::PixelImage image = renderScene();
        test::savePng(this->image(), fmt::format("Grid.Lines{}", height));
        // Coordinates are in cells: (3, 0.5) and (3.5, 0) each lie on one line, half way between
        // the crossing ones, and (3.5, 0.5) is the middle of a cell.
        const auto at = [&](float x, float y) { return brightest(image, pixelOf(Vec3(x, y, 0) * spacing)); };
        EXPECT_GT(at(3, 0.5f), 0.5f) << height;
        EXPECT_GT(at(3.5f, 0), 0.5f) << height;
        EXPECT_LT(at(3.5f, 0.5f), 0.1f) << height;
        EXPECT_LT(at(2.5f, -0.5f), 0.1f) << height;
        // The rays above the horizon meet no plane.
        EXPECT_EQ(image.at(160, 0)[3], 0) << height;
        // Half the height picks the level: 0.2 falls in the decade from 0.1, so the lines are 0.1
        // apart, and 1 gives lines a unit apart.
        EXPECT_NEAR(grid.levelDistance(), height / 2, 1e-3f);
    }
}

TEST_F(Grid, ItIsHiddenBehindTheSceneAndWhenTheFrameHidesOverlays) {
    lookAt({0, -3, 2});
    feed();
    draw.addBox({{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0.4f}}, {}, {0, 0, 1, 1}, DebugDrawPass::Opaque);
    test::PixelImage image = renderScene();
    test::savePng(this->image(), "Grid.Hidden");
    // Just above the ground on the box's near side. The box is pure blue, so any red here would be
    // grid showing through.
    const Vec2 front = pixelOf({0, -0.5f, 0.01f});
    EXPECT_NEAR(image.at(uint32_t(front.x), uint32_t(front.y))[0], 0, 0.01f);

    const Vec2 line = pixelOf({0, -1, 0});
    EXPECT_GT(brightest(image, line), 0.3f);
    frame.hideEditorOverlays = true;
    image = renderScene();
    EXPECT_EQ(brightest(image, line), 0);

    // The flag is taken back first, so that the empty list below can only come from the zero
    // opacity.
    frame.hideEditorOverlays = false;
    grid.opacity = 0;
    std::vector<Renderable*> renderables;
    grid.collectRenderables(frame, renderables);
    EXPECT_TRUE(renderables.empty());
}

TEST_F(Grid, TheBrushCursorStandsOnTheGrid) {
    resize(480, 300);
    lookAt({1.2f, -3, 1.6f}, {0, 0, 0.3f});
    feed();
    grid.uniforms.lineColor = {0.6f, 0.6f, 0.6f, 1};
    grid.uniforms.baseColor = {0.05f, 0.05f, 0.05f, 0.6f};
    grid.fitExtent({{-2, -2, 0}, {2, 2, 0}});
    // Centred at half a unit with a radius of half a unit, the sphere touches the plane at the
    // origin and has its top at z = 1.
    draw.addWireSphere({0, 0, 0.5f}, 0.5f, {}, {1, 0.6f, 0.1f, 1});
    draw.addCircle({0, 0, 0.0f}, {0, 0, 1}, 0.5f, {1, 0.6f, 0.1f, 1});
    draw.addLine({0, 0, 0}, {0, 0, 1.2f}, {}, {1, 1, 1, 1}, {1, 1, 1, 1}, DebugDrawPass::Gizmo);
    const test::PixelImage image = renderScene();
    test::savePng(this->image(), "Grid.BrushCursor");
    // The top of the wire sphere is drawn in its colour.
    const Vec2 top = pixelOf({0, 0, 1});
    bool found = false;
    // One matching row is enough, since the white line runs through the same point. The picture is
    // compared in linear values, where the green of 0.6 is about 0.32.
    for (int dy = -2; dy <= 2; ++dy)
        found |= test::pixelNear(image.at(uint32_t(top.x), uint32_t(int(top.y) + dy)),
                                 {1, srgbToLinear(0.6f), srgbToLinear(0.1f), 1}, 0.05f);
    EXPECT_TRUE(found);
}

} // namespace
} // namespace morvane
