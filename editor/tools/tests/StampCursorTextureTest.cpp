/*
 * Follows a stamp's dense grid to the texture that the cursor draws. One test checks the box of
 * cells the texture covers; the other two write a grid to a stamp file, select it in a
 * `StampCache` and call `update()` until the cache is no longer busy. The cache and the
 * `ToolVisual` it was given must then agree: both hold the same texture, or neither holds one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "editor/feedback/ToolVisual.h"
#include "editor/tools/stamps/StampCache.h"
#include "editor/tools/stamps/VolumeShapeTreeCache.h"
#include "engine/draw/testing/DrawTest.h"
#include "engine/gpu/Texture.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/stamps/StampFile.h"
#include "sculpt/stamps/StampImport.h"
#include "tests/support/LogCapture.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace morvane::test {
namespace {

using namespace zq;

TEST(StampTextureBox, CoversTheInsideCellsAndOneMoreWithinTheGrid) {
    auto grid = std::make_unique<StampDenseGrid>();
    grid->allocate();
    // A grid that has only been allocated has no inside cell, so its box is empty.
    EXPECT_TRUE(stampTextureBox(*grid).isEmpty());
    for (const Vec3i cell : {Vec3i(10, 30, 50), Vec3i(20, 40, 60), Vec3i(15, 35, 55)})
        grid->grid.values[DenseGrid::indexOf(cell)] = -1;
    // The box holds the smallest and largest inside cell on each axis, widened by one: x runs from
    // 10 - 1 = 9 to 20 + 1 = 21. The third cell lies between the other two and changes nothing.
    EXPECT_EQ(stampTextureBox(*grid), Aabb3i(Vec3i(9, 29, 49), Vec3i(21, 41, 61)));
    // Cells at the grid's edge take no texels beyond it.
    grid->grid.values[DenseGrid::indexOf({0, 255, 40})] = 0;
    // A value of exactly 0 counts as inside. The new cell would widen x to -1 and y to 256, which
    // are held to 0 and 255, while z has room and goes to 40 - 1 = 39.
    EXPECT_EQ(stampTextureBox(*grid), Aabb3i(Vec3i(0, 29, 39), Vec3i(21, 255, 61)));
}

class StampCursorTexture : public DrawTest {
protected:
    ToolVisual visual{device};
};

TEST_F(StampCursorTexture, AStampReadOnThePoolGetsItsTextureAndTheVisualShowsIt) {
    auto grid = std::make_unique<StampDenseGrid>();
    grid->allocate();
    ASSERT_TRUE(grid->rebuildFromSdf(SdFunction::makeSphere(1)).ok());
    const Path file = kUserStampDirectory / "ball.zeltstamp";
    ASSERT_TRUE(writeStampFile(*grid, makeThumbnail(*grid), file).ok());

    StampCache cache;
    cache.setToolVisual(&visual, &device);
    cache.selectStamp(file);
    // The deadline keeps a load that never finishes from hanging the test run.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         cache.isBusy() && std::chrono::steady_clock::now() < deadline;) {
        cache.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(cache.activePath(), file);
    const StampTexture& texture = cache.activeTexture();
    ASSERT_TRUE(texture.texture);
    // The ball's inside spans cells 64 to 191, give or take the surface's cell, and one cell more on each side.
    EXPECT_EQ(texture.box, stampTextureBox(*cache.activeGrid()));
    EXPECT_NEAR(texture.box.min.x, 63, 1);
    EXPECT_NEAR(texture.box.max.x, 192, 1);
    // Both corners of the box belong to it, hence the one added: from 63 to 192 makes 130 texels.
    const Vec3i size = texture.box.max - texture.box.min + Vec3i(1);
    EXPECT_EQ(texture.texture->desc().width, uint32_t(size.x));
    EXPECT_EQ(texture.texture->desc().depth, uint32_t(size.z));
    EXPECT_EQ(visual.denseVoxelGrid.texture, texture.texture);

    // A primitive shape picked instead takes the stamp away from the cursor too.
    cache.clearActive();
    EXPECT_FALSE(visual.denseVoxelGrid.texture);
}

TEST_F(StampCursorTexture, AStampWithoutAnyInsideGetsNoTextureAndIsNotPicked) {
    auto ball = std::make_unique<StampDenseGrid>();
    ball->allocate();
    ASSERT_TRUE(ball->rebuildFromSdf(SdFunction::makeSphere(1)).ok());
    const Path ballFile = kUserStampDirectory / "whole.zeltstamp";
    ASSERT_TRUE(writeStampFile(*ball, makeThumbnail(*ball), ballFile).ok());
    // Every cell outside: a valid stamp file whose shape has no cell to draw.
    auto empty = std::make_unique<StampDenseGrid>();
    empty->allocate();
    const Path emptyFile = kUserStampDirectory / "hollow.zeltstamp";
    ASSERT_TRUE(writeStampFile(*empty, makeThumbnail(*empty), emptyFile).ok());

    StampCache cache;
    cache.setToolVisual(&visual, &device);
    // Returns without a word when the deadline passes, so the checks after each call have to show
    // that the load came through.
    const auto settle = [&cache] {
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
             cache.isBusy() && std::chrono::steady_clock::now() < deadline;) {
            cache.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    // The ball goes first so that the cache and the visual have a texture to lose; without it the
    // last two checks would hold from the start.
    cache.selectStamp(ballFile);
    settle();
    ASSERT_EQ(cache.activePath(), ballFile);
    ASSERT_TRUE(cache.activeTexture().texture);

    const LogCapture log(LogLevel::Warning);
    // The toaster is shared by the whole program, so toasts from earlier are cleared before
    // looking for this one.
    GuiToaster::instance().clear();
    cache.selectStamp(emptyFile);
    settle();
    EXPECT_EQ(log.count("Failed to create the stamp GPU texture."), 1);
    const auto& toasts = GuiToaster::instance().queue();
    EXPECT_TRUE(std::ranges::any_of(
        toasts, [](const auto& toast) { return toast.text.is("Palette.Tool.Stamps.ToastFailedLoadStamp"); }));
    // The cursor does not go on showing the stamp that was picked before.
    EXPECT_EQ(cache.activePath(), emptyFile);
    // The path has moved on to the file that failed, but no texture comes with it.
    EXPECT_FALSE(cache.activeTexture().texture);
    EXPECT_FALSE(visual.denseVoxelGrid.texture);
}

} // namespace
} // namespace morvane::test
