/*
 * Saves a level set holding a single block as a stack of grey slices over a larger box, then
 * decodes each file and checks one pixel inside the block and one beyond it.
 */
#include <gmock/gmock.h>

#include "engine/core/Path.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/image/ImageFile.h"
#include "sculpt/convert/PngStack.h"
#include "sculpt/volume/testing/SculptRuntime.h"

namespace morvane::test {
namespace {

TEST(PngStack, EverySliceOfTheBoxIsAFileWithMissingBlocksWhite) {
    // The slices are sampled and written on the pool's workers.
    const RealtimePoolScope pool;
    SculptLevelSet levelSet = makeLevelSet(nullptr);
    SDFBlockData data{.key = blockKeyOf({0, 0, 0})};
    data.distances.fill(0);
    // The one voxel below zero differs in x, y and z, so its black pixel in slice 3 also shows
    // that no axes are swapped.
    data.distances[voxelIndex({1, 2, 3})] = -2;
    data.updateRange();
    levelSet.setBlockContents(data);

    const Path folder(PathRoot::TempDirectory, "png-stack-test");
    ASSERT_TRUE(savePngStack(levelSet.blocks(), {0, 0, 0}, {16, 8, 16}, folder, "slice_{:0>4}.png"));
    for (int z = 0; z < 16; ++z) {
        const Path file = folder / fmt::format("slice_{:04}.png", z);
        const auto bytes = file.readAll();
        ASSERT_TRUE(bytes) << file.toString();
        const Image image = decodeImage(std::as_bytes(std::span(*bytes)), ImageChannels::Grey);
        ASSERT_EQ(image.width(), 16u);
        ASSERT_EQ(image.height(), 8u);
        // Pixels lie row by row, 16 to a row: x 1, y 2 is at 2 * 16 + 1 = 33.
        const auto grey = image.channels<uint8_t>();
        // Inside the block the distances are 0, beyond it the missing blocks read as far outside.
        EXPECT_EQ(grey[0 * 16 + 9], 255) << z;
        EXPECT_EQ(grey[2 * 16 + 1], z == 3 ? 0 : z < 8 ? 127 : 255) << z;
    }
    // The box's upper corner is exclusive, so the last slice is 15.
    EXPECT_FALSE((folder / "slice_0016.png").exists());
    folder.deleteDirectory();
}

} // namespace
} // namespace morvane::test
