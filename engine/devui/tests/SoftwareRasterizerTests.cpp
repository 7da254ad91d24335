/*
 * Checks a CPU triangle rasterizer at two levels. The first tests pass triangles through a helper
 * that gathers all fragments and batch sizes, then check coverage, facing, weights and rejected
 * triangles without a device. The last test turns a square by setting its frame counter, looks at
 * pixels of the image in memory, then draws it in a window and reads its texture back.
 */
#include <gmock/gmock.h>

#include <map>
#include <set>

#include "engine/devui/raster/SoftwareRasterizer.h"
#include "engine/devui/raster/SoftwareRasterizerTest.h"
#include "engine/devui/tests/WindowShot.h"

namespace morvane::test {
namespace {

constexpr RasterViewport kViewport{0, 0, 512, 512};

struct Collected {
    std::vector<RasterFragment> fragments;
    std::vector<size_t> batches;
};

Collected rasterize(const std::vector<std::array<Vec3, 3>>& triangles, RasterViewport viewport = kViewport) {
    Collected collected;
    rasterizeTriangles(
        int(triangles.size()), viewport, [&](int triangle) { return triangles[triangle]; },
        [&](std::span<const RasterFragment> batch) {
            collected.batches.push_back(batch.size());
            // Batches are appended in the order they arrive, so fragments of different triangles
            // can be told apart only by position.
            collected.fragments.insert(collected.fragments.end(), batch.begin(), batch.end());
        });
    return collected;
}

TEST(SoftwareRasterizer, TwoTrianglesOfASquareCoverEachOfItsPixelsOnceInOneFullBatch) {
    // The triangles share the edge from `b` to `c`, where a loose fill rule would draw pixels
    // twice or leave gaps.
    const Vec3 a{128, 128, 0.5f}, b{128, 384, 0.5f}, c{384, 128, 0.5f}, d{384, 384, 0.5f};
    const Collected square = rasterize({{a, b, c}, {c, b, d}});
    EXPECT_THAT(square.batches, testing::ElementsAre(kRasterBatchSize));
    std::set<std::pair<int, int>> pixels;
    for (const RasterFragment& fragment : square.fragments) {
        // `second` is false when the pixel is already in the set, so a pixel covered twice fails
        // here.
        EXPECT_TRUE(pixels.emplace(fragment.x, fragment.y).second) << fragment.x << ", " << fragment.y;
        // The square is half open: 128 is covered and 384 is not, which gives 256 pixels a side.
        EXPECT_GE(fragment.x, 128);
        EXPECT_LT(fragment.x, 384);
        EXPECT_GE(fragment.y, 128);
        EXPECT_LT(fragment.y, 384);
        EXPECT_NEAR(fragment.weights[0] + fragment.weights[1] + fragment.weights[2], 1.0f, 1e-5f);
    }
}

TEST(SoftwareRasterizer, AClockwiseTriangleCoversWhatItsTwinDoesFlaggedBackFacing) {
    const Vec3 p0{10.3f, 20.7f, 1}, p1{200.5f, 40.25f, 2}, p2{60, 300.5f, 3};
    const Collected forward = rasterize({{p0, p1, p2}});
    // Swapping two vertices reverses the winding and keeps the shape.
    const Collected backward = rasterize({{p0, p2, p1}});
    ASSERT_EQ(forward.fragments.size(), backward.fragments.size());
    ASSERT_FALSE(forward.fragments.empty());
    const bool forwardFacing = forward.fragments[0].frontFacing;
    for (size_t i = 0; i < forward.fragments.size(); ++i) {
        const RasterFragment &f = forward.fragments[i], &g = backward.fragments[i];
        // Comparing by index also requires both windings to give their pixels in the same order.
        ASSERT_EQ(std::pair(f.x, f.y), std::pair(g.x, g.y));
        EXPECT_NE(f.frontFacing, g.frontFacing);
        EXPECT_EQ(f.frontFacing, forwardFacing);
        // The weights follow the vertices as given.
        EXPECT_NEAR(f.weights[1], g.weights[2], 1e-5f);
        EXPECT_NEAR(f.z, g.z, 1e-4f);
    }
}

TEST(SoftwareRasterizer, DegenerateAndDistantTrianglesGiveNothing) {
    const Vec3 p{10, 10, 1};
    // The three points lie on the line x = y, so the triangle has no area.
    EXPECT_TRUE(rasterize({{p, Vec3{20, 20, 1}, Vec3{30, 30, 1}}}).fragments.empty());
    EXPECT_TRUE(rasterize({{Vec3{0, 0, -1}, Vec3{100, 0, -1}, Vec3{0, 100, -1}}}).fragments.empty()) << "behind";
    EXPECT_TRUE(rasterize({{Vec3{0, 0, 600}, Vec3{100, 0, 600}, Vec3{0, 100, 600}}}).fragments.empty()) << "beyond";
    EXPECT_TRUE(rasterize({{Vec3{600, 0, 1}, Vec3{700, 0, 1}, Vec3{600, 100, 1}}}).fragments.empty()) << "outside";
}

class SoftwareRasterizerWindow : public WindowShot {};

TEST_F(SoftwareRasterizerWindow, TheSquareTurnsAQuarterIn180FramesAndIsBackInPlaceAt720) {
    SoftwareRasterizerTest test(device);
    // Each colour's channel is the byte of the pixel's value that it sets; black adds alpha only.
    const auto pixel = [&](int x, int y) { return test.image()[size_t(y) * 512 + size_t(x)] & 0xFFFFFF; };
    // A quarter turn takes 180 frames. The probe lies two pixels inside the corner, and turning it
    // mirrors a coordinate within 0 to 511: 511 - 130 = 381.
    const struct {
        uint32_t frame;
        std::pair<int, int> firstCorner;
    } cases[] = {{0, {130, 130}}, {180, {381, 130}}, {360, {381, 381}}, {720, {130, 130}}};
    // The first vertex is opaque blue.
    for (const auto& [frame, firstCorner] : cases) {
        // `rasterize` advances the counter by one, so it is set one frame early. For frame 0 the
        // unsigned sum wraps round to 719, and the step to 720 is a whole turn.
        test.setFrameCounter(frame - 1 + 720 * (frame == 0));
        test.rasterize();
        EXPECT_EQ(test.frameCounter() % 720, frame % 720);
        const uint32_t blue = pixel(firstCorner.first, firstCorner.second);
        EXPECT_GT((blue >> 16) & 0xFF, 0xE0u) << frame;
        EXPECT_LT(blue & 0xFFFF, 0x2020u) << frame;
        // This pixel is about 220 from the centre, while the corners reach only 181, so it stays
        // empty at every angle.
        EXPECT_EQ(pixel(100, 100), 0u) << frame;
    }
    // The step to frame 90 makes an eighth of a turn.
    test.setFrameCounter(89);
    test.rasterize();
    // 175 above the centre is within the diamond's reach of 181, but beyond the upright square's
    // 128.
    EXPECT_NE(pixel(256, 256 - 175), 0u) << "a diamond reaches up";
    EXPECT_EQ(pixel(130, 130), 0u) << "and leaves the old corner";
    frames([&] { drawSoftwareRasterizerTest(test); });
    save("software-rasterizer");
    const PixelImage image = readPixels(test.texture());
    EXPECT_TRUE(pixelNear(image.at(10, 10), {0, 0, 0, 1}));
}

} // namespace
} // namespace morvane::test
