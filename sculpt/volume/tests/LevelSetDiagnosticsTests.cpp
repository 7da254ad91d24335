#include <gmock/gmock.h>

#include <array>
#include <set>

#include "engine/reflect/RTTIRegistry.h"
#include "engine/reflect/YAMLArchiveReader.h"
#include "engine/reflect/YAMLArchiveWriter.h"
#include "sculpt/volume/LevelSetDebuggerState.h"
#include "sculpt/volume/LevelSetDiagnostics.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "sculpt/volume/testing/SculptRuntime.h"

namespace morvane::test {
namespace {

TEST(LevelSetChecks, ASphereHasNoValueOutsideTheBandAndNoJump) {
    SculptLevelSet levelSet = makeLevelSet(nullptr);
    addShape(levelSet, analyticSphere(20));
    const DistanceStatistics counts = levelSet.distanceStatistics();
    EXPECT_GT(counts.total, 0u);
    EXPECT_EQ(counts.total % 512, 0u);
    EXPECT_EQ(std::tuple(counts.nan, counts.infinite, counts.untruncated), std::tuple(0u, 0u, 0u));
    EXPECT_TRUE(levelSet.checkConsistency());
    EXPECT_THAT(levelSet.findDiscontinuities(1.1f), testing::IsEmpty());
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
    for (const Discontinuity& pair : levelSet.findDiscontinuities(1.1f)) {
        const bool outward = pair.neighbour.x >= 16 || pair.neighbour.y >= 8 || pair.neighbour.z >= 8;
        if (!outward) found.insert(key(pair));
    }
    EXPECT_EQ(found, wanted);

    for (const Discontinuity& pair : levelSet.findDiscontinuities(1.6f)) {
        const bool outward = pair.neighbour.x >= 16 || pair.neighbour.y >= 8 || pair.neighbour.z >= 8;
        // 2.0 beside 0.25 differs by 1.75.
        EXPECT_TRUE(outward) << pair.voxel.x << " " << pair.voxel.y << " " << pair.voxel.z;
    }
    EXPECT_THAT(levelSet.findDiscontinuities(1.8f), testing::IsEmpty());
}

/// The list follows the walk: voxel by voxel, z outermost and x innermost, each against its +x, +y and +z neighbour in
/// that order. A missing neighbour block reads 2.0.
TEST(LevelSetChecks, DiscontinuitiesAreListedVoxelByVoxelWithTheirThreeNeighboursInTurn) {
    SculptLevelSet levelSet = makeLevelSet(nullptr);
    SDFBlockData data{.key = blockKeyOf({0, 0, 0})};
    for (int index = 0; index < kVoxelsPerBlock; ++index)
        data.distances[size_t(index)] = float(index % 3) * 0.6f - 0.5f;
    data.updateRange();
    levelSet.setBlockContents(data);

    const float threshold = 1.1f;
    const auto distanceAt = [&](const Vec3i& voxel) { return levelSet.blocks().distance(voxel); };
    std::vector<std::array<int, 6>> wanted;
    for (int z = 0; z < kBlockSize; ++z)
        for (int y = 0; y < kBlockSize; ++y)
            for (int x = 0; x < kBlockSize; ++x)
                for (const Vec3i step : {Vec3i(1, 0, 0), Vec3i(0, 1, 0), Vec3i(0, 0, 1)}) {
                    const Vec3i voxel(x, y, z);
                    const Vec3i next = voxel + step;
                    if (std::abs(distanceAt(voxel) - distanceAt(next)) > threshold)
                        wanted.push_back({voxel.x, voxel.y, voxel.z, next.x, next.y, next.z});
                }
    std::vector<std::array<int, 6>> found;
    for (const Discontinuity& pair : levelSet.findDiscontinuities(threshold))
        found.push_back(
            {pair.voxel.x, pair.voxel.y, pair.voxel.z, pair.neighbour.x, pair.neighbour.y, pair.neighbour.z});
    // Jumps inside the block along every axis, and against the missing blocks beyond its far faces.
    ASSERT_GT(wanted.size(), 3u * 64);
    EXPECT_EQ(found, wanted);
}

/// One block of 1.5 beside nothing along +x, which reads 2.0, but for one voxel of its last column. A step of 1.1
/// already fails the check, which needs less; it is not yet a jump for a search at 1.1, which needs more.
TEST(LevelSetChecks, AStepOfExactlyTheToleranceFailsTheCheckButIsNoJumpAtIt) {
    const struct {
        float lastColumn;
        bool consistent;
        size_t jumps;
    } cases[] = {{0.91f, true, 0}, {0.9f, false, 0}, {0.89f, false, 1}};
    for (const auto& [lastColumn, consistent, jumps] : cases) {
        SculptLevelSet levelSet = makeLevelSet(nullptr);
        SDFBlockData data{.key = blockKeyOf({0, 0, 0})};
        data.distances.fill(1.5f);
        data.distances[voxelIndex({7, 4, 4})] = lastColumn;
        data.updateRange();
        levelSet.setBlockContents(data);
        EXPECT_EQ(levelSet.checkConsistency(), consistent) << lastColumn;
        // 1.5 against its neighbours and against the missing blocks is half a voxel, and 0.9 against 1.5 is 0.6.
        EXPECT_EQ(levelSet.findDiscontinuities(1.1f).size(), jumps) << lastColumn;
    }

    // A flat outside block matches the missing blocks around it.
    SculptLevelSet flat = makeLevelSet(nullptr);
    SDFBlockData outside{.key = blockKeyOf({0, 0, 0})};
    outside.distances.fill(kOutsideDistance);
    outside.updateRange();
    flat.setBlockContents(outside);
    EXPECT_TRUE(flat.checkConsistency());
}

TEST(LevelSetDebuggerState, IsCreatedByItsStoredNameAndWritesItsAttributesInOrder) {
    const RTTIClass* type = RTTIRegistry::instance().findByName("LevelSetDebuggerState");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->parent(), &RTTIObject::rttiClass());
    EXPECT_EQ(type->labelPattern(), "{name}");
    const std::unique_ptr<RTTIObject> created = type->create();
    ASSERT_NE(created, nullptr);
    ASSERT_EQ(&created->getRTTIClass(), type);

    YAMLArchiveWriter writer(YamlMode::Object);
    writer.writeObject(created.get());
    EXPECT_EQ(writer.finish(),
              "LevelSetDebuggerState:\n"
              "    Active: false\n    VisualizationMode: 3\n    GridMode: 1\n    IsocontoursMode: 0\n"
              "    PrintMode: 0\n    ColorScheme: 0\n    PlaneSlice: 1\n    OffsetZ: 0\n"
              "    MinX: -512\n    MaxX: 512\n    MinY: -512\n    MaxY: 512\n");
    for (const RTTIAttribute* attribute : type->attributes())
        EXPECT_EQ(attribute->hasAnyFlag(AttributeFlag::Component), attribute->name() == "MaxY") << attribute->name();

    YAMLArchiveReader reader("LevelSetDebuggerState:\n  Active: true\n  PlaneSlice: 3\n  MaxY: 64\n", YamlMode::Object);
    std::unique_ptr<RTTIObject> read;
    ASSERT_TRUE(reader.readPolymorphic(RTTIObject::rttiClass(), read));
    ASSERT_NE(read, nullptr);
    const auto& state = static_cast<const LevelSetDebuggerState&>(*read);
    EXPECT_EQ(std::tuple(state.active, state.planeSlice, state.maxY, state.visualizationMode),
              std::tuple(true, 3, 64, 3));
}

} // namespace
} // namespace morvane::test
