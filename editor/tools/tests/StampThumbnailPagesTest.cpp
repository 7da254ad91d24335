#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "editor/tools/stamps/VolumeShapeTreeCache.h"
#include "editor/tools/testing/FreshUserState.h"
#include "engine/core/async/PolledExecutor.h"
#include "engine/draw/testing/DrawTest.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/stamps/StampFile.h"
#include "sculpt/stamps/StampImport.h"
#include "tests/support/LogCapture.h"
#include "ui/render/StampRenderer.h"

namespace morvane::test {
namespace {

using namespace zq;

constexpr int kStampCount = 20;

/// Twenty stamps in the user's folder, named in order: a ball for an even number, a slab for an odd one.
void writeStamps() {
    const SdFunction shapes[] = {SdFunction::makeSphere(1), SdFunction::makeCuboid(Vec3(1, 1, 0.6f))};
    for (int kind = 0; kind < 2; ++kind) {
        auto grid = std::make_unique<StampDenseGrid>();
        grid->allocate();
        ASSERT_TRUE(grid->rebuildFromSdf(shapes[kind]).ok());
        ASSERT_TRUE(
            writeStampFile(*grid, makeThumbnail(*grid), kUserStampDirectory / fmt::format("{:02}.zeltstamp", kind))
                .ok());
    }
    for (int stamp = 2; stamp < kStampCount; ++stamp)
        std::filesystem::copy_file((kUserStampDirectory / fmt::format("{:02}.zeltstamp", stamp % 2)).toString(),
                                   (kUserStampDirectory / fmt::format("{:02}.zeltstamp", stamp)).toString());
}

class StampThumbnailPages : public FreshUserState, public DrawTest {
protected:
    StampThumbnailPages() {
        graph.addPlugin(renderer);
        // The tile's cube, two units wide, faces the camera along +y.
        lookAt({0, -4, 0});
    }

    void settle() {
        for (int frame = 0; frame < 8 && (folders->isBusy() || executor.drain()); ++frame) {
            folders->update();
            executor.drain();
        }
        folders->update();
    }
    /// Whether the tile of `slot` covers the point of its cube, from -1 to 1 on each axis.
    bool covers(uint32_t slot, Vec3 point) {
        renderer.thumbnails3d = {{.pose = Pose{Quat(), Vec3(-1), 2}, .color = 0xFFFFFFFF, .atlasSlot = slot}};
        const PixelImage image = renderScene();
        const Vec2 pixel = pixelOf(point);
        return image.at(uint32_t(pixel.x), uint32_t(pixel.y))[3] > 0;
    }
    /// A ball covers a point above its middle that a slab misses, and misses a point near a corner that a slab covers.
    std::string silhouette(uint32_t slot) {
        const bool top = covers(slot, {0, 0, 0.8f}), corner = covers(slot, {0.93f, 0, 0.55f});
        if (top && !corner) return "ball";
        if (!top && corner) return "slab";
        return top ? "both" : "none";
    }

    PolledExecutor executor;
    StampRenderer renderer{device};
    std::optional<VolumeShapeTreeCache> folders;
};

TEST_F(StampThumbnailPages, TwentyStampsShowOnTwoPagesWithTheirOwnSilhouettes) {
    writeStamps();
    folders.emplace(executor);
    folders->setStampRenderer(&renderer);
    settle();
    std::vector<std::string> user;
    for (const VolumeShapeItem& item : folders->items())
        if (item.m_path.isWithin(kUserStampDirectory)) user.push_back(item.m_path.stem());
    ASSERT_EQ(user.size(), size_t(kStampCount));
    // The shipped library's folder comes first, then the user's stamps in the order of their names.
    const int first = int(folders->items().size()) - kStampCount;
    ASSERT_EQ(user.front(), "00");

    const int pageStarts[] = {first, first + VolumeShapeTreeCache::kThumbnailsPerPage};
    for (const int start : pageStarts) {
        folders->updateVisibleRange(start);
        settle();
        ASSERT_TRUE(renderer.atlas) << start;
        const int shown = std::min<int>(VolumeShapeTreeCache::kThumbnailsPerPage, int(folders->items().size()) - start);
        for (int slot = 0; slot < shown; slot += 3) {
            const int stamp = start - first + slot;
            EXPECT_EQ(silhouette(uint32_t(slot)), stamp % 2 ? "slab" : "ball") << "stamp " << stamp;
        }
        if (shown < VolumeShapeTreeCache::kThumbnailsPerPage) EXPECT_EQ(silhouette(uint32_t(shown)), "none");
    }
}

TEST_F(StampThumbnailPages, AStampWhoseThumbnailCannotBeReadIsToldApart) {
    writeStamps();
    const Path damaged = kUserStampDirectory / "03.zeltstamp";
    std::filesystem::resize_file(damaged.toString(), 40);
    folders.emplace(executor);
    folders->setStampRenderer(&renderer);
    settle();
    const int first = int(folders->items().size()) - kStampCount;
    const LogCapture log;
    folders->updateVisibleRange(first);
    settle();
    ASSERT_TRUE(renderer.atlas);
    EXPECT_EQ(silhouette(3), "none");
    // The path, then the reader's reason on the line after it.
    const std::vector<std::string> lines = log.lines();
    const auto failed = std::ranges::find(lines, fmt::format("[W]: Failed to load thumbnail at {}", damaged));
    ASSERT_NE(failed, lines.end());
    ASSERT_NE(failed + 1, lines.end());
    EXPECT_TRUE(failed[1].starts_with("[W]: Error: ") && failed[1].size() > 12) << failed[1];
    EXPECT_EQ(log.count("Failed to load thumbnail at"), 1);
    for (int stamp = 0; stamp < VolumeShapeTreeCache::kThumbnailsPerPage; ++stamp)
        EXPECT_EQ(folders->isThumbnailUnreadable(folders->items()[size_t(first + stamp)].m_path), stamp == 3)
            << "stamp " << stamp;
}

/// Runs each job at once and keeps it, and so its promise, until it goes: a pool thread that has delivered a result and
/// has not yet let go of its job, as a busy machine leaves it.
class HoldingExecutor final : public Executor {
public:
    void add(Function<void()> job) override {
        job();
        m_held.push_back(std::move(job));
    }

private:
    std::vector<Function<void()>> m_held;
};

TEST_F(StampThumbnailPages, TheAtlasOfAJobThatHasDeliveredGoesWithTheCacheWhileItsThreadHoldsTheJob) {
    writeStamps();
    HoldingExecutor pool;
    device.flush();
    const uint64_t before = device.deviceLocalBytesInUse();
    folders.emplace(pool);
    folders->setStampRenderer(&renderer);
    // The listing arrives, and the job of the first page's atlas delivers before the cache takes it.
    folders->update();
    folders->update();
    ASSERT_TRUE(folders->isRunning());
    ASSERT_FALSE(renderer.atlas);
    // The program ends here: the device must not find the atlas alive after the cache has gone.
    folders.reset();
    device.flush();
    EXPECT_EQ(device.deviceLocalBytesInUse(), before);
}

} // namespace
} // namespace morvane::test
