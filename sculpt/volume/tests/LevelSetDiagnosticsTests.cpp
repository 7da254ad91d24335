#include <gmock/gmock.h>

#include <set>

#include "sculpt/volume/LevelSetDiagnostics.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "sculpt/volume/testing/SculptRuntime.h"

namespace morvane::test {
namespace {

TEST(LevelSetChecks, ASphereHasNoValueOutsideTheBandAndNoJump) {
    SculptLevelSet levelSet = makeLevelSet(nullptr);
    addShape(levelSet, analyticSphere(20));
    const DistanceStatistics counts = distanceStatistics(levelSet);
    EXPECT_GT(counts.total, 0u);
    EXPECT_EQ(counts.total % 512, 0u);
    EXPECT_EQ(std::tuple(counts.nan, counts.infinite, counts.untruncated), std::tuple(0u, 0u, 0u));
    EXPECT_TRUE(checkConsistency(levelSet));
    EXPECT_THAT(findDiscontinuities(levelSet, 1.1f), testing::IsEmpty());
}

/// Two allocated blocks side by side along x, of 0.25 but for one column of the first block that stands 1.5 higher
/// at its inner side, so that it jumps against its +x neighbours inside the block and nowhere else.
TEST(LevelSetChecks, JumpsOfOneAndAHalfAreListedAtTheDefaultToleranceAndNotAbove) {
    SculptLevelSet levelSet = makeLevelSet(nullptr);
    for (const int x : {0, 8}) {
        SDFBlockData data{.key = blockKeyOf({x, 0, 0})};
        data.distances.fill(0.25f);
        if (x == 0) {
            for (int z = 0; z < 8; ++z)
                data.distances[voxelIndex({3, 5, z})] = 1.75f;
        }
        data.updateRange();
        levelSet.setBlockContents(data);
    }
    const auto key = [](const Discontinuity& pair) {
        return std::tuple(pair.voxel.x, pair.voxel.y, pair.voxel.z, pair.neighbour.x, pair.neighbour.y,
                          pair.neighbour.z);
    };
    std::set<decltype(key(Discontinuity{}))> wanted;
    for (int z = 0; z < 8; ++z) {
        // The raised voxel against the next one along +x and +y, and the voxels before it against it.
        wanted.insert(key({{3, 5, z}, {4, 5, z}}));
        wanted.insert(key({{3, 5, z}, {3, 6, z}}));
        wanted.insert(key({{2, 5, z}, {3, 5, z}}));
        wanted.insert(key({{3, 4, z}, {3, 5, z}}));
    }
    // Along the column itself every step is 0; the outer faces meet unallocated blocks, 2.0 against 0.25.
    std::set<decltype(key(Discontinuity{}))> found;
    for (const Discontinuity& pair : findDiscontinuities(levelSet, 1.1f)) {
        const bool outward = pair.neighbour.x >= 16 || pair.neighbour.y >= 8 || pair.neighbour.z >= 8;
        if (!outward) found.insert(key(pair));
    }
    EXPECT_EQ(found, wanted);

    for (const Discontinuity& pair : findDiscontinuities(levelSet, 1.6f)) {
        const bool outward = pair.neighbour.x >= 16 || pair.neighbour.y >= 8 || pair.neighbour.z >= 8;
        // 2.0 beside 0.25 differs by 1.75.
        EXPECT_TRUE(outward) << pair.voxel.x << " " << pair.voxel.y << " " << pair.voxel.z;
    }
    EXPECT_THAT(findDiscontinuities(levelSet, 1.8f), testing::IsEmpty());
}

} // namespace
} // namespace morvane::test
