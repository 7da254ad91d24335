#include <array>
#include <cmath>

#include "engine/draw/testing/DrawTest.h"
#include "engine/gpu/Texture.h"
#include "ui/render/StampRenderer.h"

namespace morvane {
namespace {

constexpr uint32_t kTile = StampThumbnailAtlas::kTile;
constexpr float kSphereRadius = 20;

/// A sphere in the middle of a tile, in distances of a sixteenth of a cell.
std::vector<int16_t> sphereGrid() {
    std::vector<int16_t> grid(size_t(kTile) * kTile * kTile);
    for (uint32_t z = 0; z < kTile; ++z)
        for (uint32_t y = 0; y < kTile; ++y)
            for (uint32_t x = 0; x < kTile; ++x) {
                const float distance = length(Vec3(float(x), float(y), float(z)) + Vec3(0.5f - 32)) - kSphereRadius;
                grid[(z * kTile + y) * kTile + x] = int16_t(std::clamp(distance * 16, -32000.0f, 32000.0f));
            }
    return grid;
}

TEST(StampAtlas, ASlotOwnsOneTileOfEverySlice) {
    StampThumbnailAtlas atlas;
    std::vector<int16_t> grid(size_t(kTile) * kTile * kTile, 7);
    grid[0] = 1;
    copyStampIntoAtlas(atlas, 5, grid);
    const std::span<const int16_t> texels = atlas.texels();
    constexpr uint32_t kSide = StampThumbnailAtlas::kSide;
    // Slot 5 starts at column 64, row 64.
    EXPECT_EQ(texels[64 * kSide + 64], 1);
    EXPECT_EQ(texels[(3 * kSide + 64 + 10) * kSide + 64 + 20], 7);
    EXPECT_EQ(texels[63 * kSide + 64], StampThumbnailAtlas::kEmptyDistance);
    EXPECT_EQ(texels[64 * kSide + 128], StampThumbnailAtlas::kEmptyDistance);
    copyStampIntoAtlas(atlas, 15, grid);
    EXPECT_EQ(texels[192 * kSide + 192], 1);
}

class StampThumbnails : public test::DrawTest {
protected:
    StampThumbnails() { graph.addPlugin(stamps); }

    StampRenderer stamps{device};
};

TEST_F(StampThumbnails, ASphereStampInSlotFiveShowsADiscAndAnEmptySlotNothing) {
    StampThumbnailAtlas atlas;
    copyStampIntoAtlas(atlas, 5, sphereGrid());
    stamps.atlas = StampRenderer::uploadThumbnailAtlas(device, atlas);
    // The tile's unit cube spans -1 to 1 on every axis.
    const Pose cube{Quat(), Vec3(-1), 2};
    stamps.thumbnails3d = {{.pose = cube, .color = 0xFFFFFFFF, .atlasSlot = 5}};
    lookAt({0, -4, 0});
    test::PixelImage image = renderScene();
    test::savePng(this->image(), "StampThumbnail.Sphere");

    // The disc's radius is that of the sphere: 20 of 64 cells of a cube two units wide.
    const float radius = 2 * kSphereRadius / float(kTile);
    for (float r : {0.0f, 0.5f * radius, 0.85f * radius})
        EXPECT_GT(image.at(uint32_t(pixelOf({r, 0, 0}).x), uint32_t(pixelOf({r, 0, 0}).y))[0], 0.2f) << r;
    for (float r : {1.2f * radius, 1.6f * radius})
        EXPECT_EQ(image.at(uint32_t(pixelOf({r, 0, 0}).x), uint32_t(pixelOf({r, 0, 0}).y))[3], 0) << r;

    stamps.thumbnails3d = {{.pose = cube, .color = 0xFFFFFFFF, .atlasSlot = 4}};
    image = renderScene();
    for (const auto& pixel : image.pixels)
        EXPECT_EQ(pixel[3], 0);
}

TEST_F(StampThumbnails, AStampSeenFromItsFrontShowsItsFormAndNotAFlatSilhouette) {
    StampThumbnailAtlas atlas;
    copyStampIntoAtlas(atlas, 0, sphereGrid());
    stamps.atlas = StampRenderer::uploadThumbnailAtlas(device, atlas);
    // The tile's +z is the stamp's up and -y its front, from where the eye looks.
    stamps.thumbnails3d = {{.pose = Pose{Quat(), Vec3(-1), 2}, .color = 0xFFFFFFFF, .atlasSlot = 0}};
    lookAt({0, -4, 0});
    const test::PixelImage image = renderScene();
    test::savePng(this->image(), "StampThumbnail.Lit");
    const auto brightness = [&](Vec3 point) {
        const Vec2 pixel = pixelOf(point);
        return image.at(uint32_t(pixel.x), uint32_t(pixel.y))[0];
    };
    // Points of the ball's face as far from its middle, one towards its upper left and one towards its lower right:
    // lit from the eye alone they would be alike.
    const float offset = 0.4f * 2 * kSphereRadius / float(kTile);
    const float upperLeft = brightness({-offset, 0, offset}), lowerRight = brightness({offset, 0, -offset});
    EXPECT_GT(upperLeft, 1.5f * lowerRight) << upperLeft << " against " << lowerRight;
}

TEST_F(StampThumbnails, BothEyesOfAHeadsetShowAPreviewAsOneEyeDoes) {
    StampThumbnailAtlas atlas;
    copyStampIntoAtlas(atlas, 5, sphereGrid());
    stamps.atlas = StampRenderer::uploadThumbnailAtlas(device, atlas);
    const std::vector<StampThumbnailInstance> previews = {
        {.pose = {Quat(), Vec3(-1), 2}, .color = 0xFFFFFFFF, .atlasSlot = 5}};
    constexpr uint32_t kEye = 64;
    // Two eyes, each 0.2 to a side of the preview.
    const Vec3 left{-0.2f, -4, 0}, right{0.2f, -4, 0};
    const EyeCoverage covered = coverageOfEyes(
        left, right, {}, Vec2u(kEye), [&] { stamps.thumbnails3d = previews; }, {}, "StampThumbnail.BothEyes");
    ASSERT_GT(covered.alone, 100u);
    // The eyes stand mirrored about the preview: each covers as much as the left eye alone.
    for (uint32_t eye = 0; eye < 2; ++eye)
        EXPECT_NEAR(double(covered.both[eye]), double(covered.alone), 0.02 * double(covered.alone)) << eye;
}

} // namespace
} // namespace morvane
