/*
 * Checks the path a shape takes into a stamp grid: from a distance function or a compact level set
 * into dense cells, then through a stamp file and back. Expected values are worked out by hand
 * from the placement rule, which puts the largest extent of the bound between cells 64 and 191.
 * The sphere grid is built once and shared read-only, while tests that write to a grid allocate
 * their own. Refused input is tested as well, including that a failed rebuild leaves the cells as
 * they were.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/core/File.h"
#include "engine/core/Path.h"
#include "sculpt/convert/CompactLevelSet.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/stamps/StampFile.h"
#include "sculpt/stamps/StampImport.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

constexpr int kSize = DenseGrid::kStampSize;
constexpr float kFar = std::numeric_limits<float>::max();

/// A unit sphere rasterised once, as a full grid takes a second or more to evaluate.
const StampDenseGrid& unitSphereStamp() {
    // The static is filled by the first caller, so a failed rebuild is reported in whichever test
    // asks for the sphere first. It is const because later tests read the same cells.
    static const std::unique_ptr<StampDenseGrid> stamp = [] {
        auto grid = std::make_unique<StampDenseGrid>();
        grid->allocate();
        EXPECT_TRUE(grid->rebuildFromSdf(SdFunction::makeSphere(1)).ok());
        return grid;
    }();
    return *stamp;
}

TEST(StampImport, AUnitSphereFillsTheMiddleAndSurvivesAFile) {
    const StampDenseGrid& stamp = unitSphereStamp();
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("stamp-import-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const Path path = Path::external((folder / "sphere.zeltstamp").string());
    ASSERT_TRUE(writeStampFile(stamp, makeThumbnail(stamp), path).ok());
    // The file is decoded in full before the folder goes, and the folder goes before the result is
    // checked, so a failed decode leaves nothing on disk.
    auto read = decompressStamp(*path.open(OpenMode::Read));
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(read.ok());
    const StampDenseGrid& back = *read.value();

    // Cell 64 lies on the bound's minimum corner and cell 191 on its maximum: the centre is cell 127.5, the radius
    // 63.5 cells.
    const Vec3 centre(127.5f);
    constexpr float radius = 63.5f;
    float worstBand = 0;
    for (int z = 0; z < kSize; ++z)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const uint32_t index = DenseGrid::indexOf({x, y, z});
                // Distances are in cells, not in units of the shape. For cell (190, 127, 127) the
                // offset is (62.5, -0.5, -0.5), which gives about 62.504 - 63.5 = -0.996, just
                // inside.
                const float exact = length(Vec3(Vec3i{x, y, z}) - centre) - radius;
                ASSERT_NEAR(stamp.grid.values[index], exact, 1e-3f) << x << " " << y << " " << z;
                ASSERT_EQ(stamp.colors[index], kStampFunctionColor);
                // The sign decides what is inside, so it must survive the file in every cell, even
                // where the distance itself is not compared.
                ASSERT_EQ(std::signbit(back.grid.values[index]), std::signbit(exact)) << x << " " << y << " " << z;
                // Cells with the end codes 0 and 255 are left out of the error. Only distances
                // with a code in between must come back to within 0.008 of a cell.
                const uint8_t code = encodeStampDistance(exact);
                if (code > 0 && code < 255) worstBand = std::max(worstBand, std::abs(back.grid.values[index] - exact));
            }
    EXPECT_LT(worstBand, 0.008f);
    // The cells nearest the centre lie half a cell from it on every axis.
    EXPECT_NEAR(stamp.grid.minValue, std::sqrt(0.75f) - radius, 1e-3f);
    // The farthest cells are the corners of the grid, 127.5 cells from the centre on each axis:
    // 127.5 * sqrt(3) - 63.5 is about 157.3.
    EXPECT_NEAR(stamp.grid.maxValue, length(centre) - radius, 0.5f);
}

TEST(StampImport, TheBoundsLargestExtentSpansTheMiddleCentredOnEveryAxis) {
    const auto cube = stampPlacementFor({Vec3(-1), Vec3(1)});
    ASSERT_TRUE(cube);
    // Cells 64 and 191 are 127 steps apart, so an extent of 2 gives cells of 2 / 127, about
    // 0.0157.
    EXPECT_FLOAT_EQ(cube->cellSize, 2.0f / 127);
    EXPECT_NEAR(cube->pointOf(Vec3i(64)).x, -1, 1e-6f);
    EXPECT_NEAR(cube->pointOf(Vec3i(191)).y, 1, 1e-6f);
    // Cell 0 lies 64 cells before the minimum corner, at about -1 - 1.008 = -2.008.
    EXPECT_NEAR(cube->pointOf(Vec3i(0)).z, -1 - 64 * 2.0f / 127, 1e-5f);

    // A slab thin in z sits centred on z, with the x extent setting the cell size.
    const auto slab = stampPlacementFor({Vec3(-2, -1, 0.5f), Vec3(2, 1, 1.5f)});
    ASSERT_TRUE(slab);
    EXPECT_FLOAT_EQ(slab->cellSize, 4.0f / 127);
    EXPECT_NEAR((slab->pointOf(Vec3i(64)).z + slab->pointOf(Vec3i(191)).z) / 2, 1, 1e-5f);
    // The y extent is only 2, but the middle spans 4 on every axis. Centred on y = 0 it starts at
    // -2, although the slab itself starts at -1.
    EXPECT_NEAR(slab->pointOf(Vec3i(64)).y, -2, 1e-5f);
}

TEST(StampImport, AShapeWithoutExtentIsRefusedAndTheGridIsLeftAlone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In turn: an empty box, a single point, a maximum that is not a number and an infinite
    // minimum. None of them yields a finite cell size above zero.
    const Aabb3f bounds[] = {Aabb3f::empty(),
                             {Vec3(1), Vec3(1)},
                             {Vec3(0), Vec3(nan)},
                             {Vec3(-std::numeric_limits<float>::infinity()), Vec3(0)}};
    for (const Aabb3f& bound : bounds)
        EXPECT_FALSE(stampPlacementFor(bound)) << bound.min.x << " " << bound.max.x;

    auto stamp = std::make_unique<StampDenseGrid>();
    stamp->allocate();
    SdFunction flat = SdFunction::makeSphere(1);
    // Only the bound is collapsed and the sphere's function stays intact, so the refusal has to
    // come from the bound.
    flat.boundMax = flat.boundMin;
    EXPECT_FALSE(stamp->rebuildFromSdf(flat).ok());
    // Cell 128 is in the middle, where a rebuild would have written. The far value and the zero
    // colour show that it still has its state from allocation.
    EXPECT_EQ(stamp->grid.values[DenseGrid::indexOf(Vec3i(128))], kFar);
    EXPECT_EQ(stamp->colors[DenseGrid::indexOf(Vec3i(128))], 0u);
}

TEST(StampImport, InsideBoundsCoverTheCellsAtOrBelowZero) {
    auto stamp = std::make_unique<StampDenseGrid>();
    stamp->allocate();
    // The extremes start inverted, the minimum at the largest float and the maximum at the lowest,
    // so that any ordinary value replaces both.
    EXPECT_EQ(stamp->grid.minValue, kFar);
    EXPECT_EQ(stamp->grid.maxValue, -kFar);
    EXPECT_TRUE(stamp->insideBounds().isEmpty());
    EXPECT_EQ(stamp->insideBounds().min, Vec3i(std::numeric_limits<int>::max()));

    // A distance of exactly zero counts as inside, while the cell that is not a number must not
    // widen the box.
    stamp->grid.values[DenseGrid::indexOf({70, 80, 90})] = 0;
    stamp->grid.values[DenseGrid::indexOf({10, 20, 30})] = std::numeric_limits<float>::quiet_NaN();
    const Aabb3i single = stamp->insideBounds();
    EXPECT_EQ(single.min, Vec3i(70, 80, 90));
    EXPECT_EQ(single.max, Vec3i(70, 80, 90));

    const Aabb3i sphere = unitSphereStamp().insideBounds();
    // The surface passes through the middle of faces of cells 64 and 191, whose cells all lie just outside.
    EXPECT_EQ(sphere.min, Vec3i(65));
    EXPECT_EQ(sphere.max, Vec3i(190));
}

TEST(StampImport, ALevelSetLandsInTheMiddleWithItsColours) {
    constexpr uint32_t red = 0xff0000ffu;
    // The ball has radius 6 around voxel 8 of a 16-voxel cube, so it spans 2 to 14 on each axis
    // and stays clear of the cube's faces.
    test::AnalyticShape ball = test::analyticSphere(6, Vec3(8));
    ball.color = [](const Vec3&) { return red; };
    MeshPosColor mesh = extractSurfaceMesh(*test::makeMeshedLevelSet(ball)->state());
    auto levelSet = std::make_unique<CompactLevelSet>(Vec3i(16));
    ASSERT_TRUE(levelSet->convertMeshes({&mesh}));

    auto stamp = std::make_unique<StampDenseGrid>();
    stamp->allocate();
    {
        // The capture lives only for this scope, so the count covers the messages of this one
        // import.
        const test::LogCapture log;
        ASSERT_TRUE(stamp->importFromMeshes(std::move(levelSet)).ok());
        EXPECT_EQ(log.count("Stamp import (new code) total time = "), 1);
    }
    const Vec3i centre = Vec3i(kStampMargin) + Vec3i(8);
    EXPECT_LT(stamp->grid.values[DenseGrid::indexOf(centre)], -4.0f);
    // Voxel (8, 8, 15) is 7 from the centre, one voxel outside the ball, so the sign must have
    // changed by then.
    EXPECT_GT(stamp->grid.values[DenseGrid::indexOf(Vec3i(kStampMargin) + Vec3i(8, 8, 15))], 0.0f);
    EXPECT_GT(stamp->grid.values[DenseGrid::indexOf(Vec3i(30))], 40.0f);
    // This voxel lies 5 from the centre, one below the surface. The mask compares the low 24 bits
    // and ignores the top byte.
    EXPECT_EQ(stamp->colors[DenseGrid::indexOf(centre + Vec3i(0, 0, 5))] & 0xffffffu, red & 0xffffffu);
    // The level set fills cells kStampMargin to kStampMargin + 15. The cells just before and just
    // after it must keep colour 0.
    EXPECT_EQ(stamp->colors[DenseGrid::indexOf(Vec3i(kStampMargin - 1))], 0u);
    EXPECT_EQ(stamp->colors[DenseGrid::indexOf(Vec3i(kStampMargin + 16))], 0u);
    const Aabb3i inside = stamp->insideBounds();
    // The exact ball reaches from voxel 2 to voxel 14. The limits 1 and 15 leave one voxel of
    // slack for the trip through the mesh.
    EXPECT_GE(inside.min.x, kStampMargin + 1);
    EXPECT_LE(inside.max.x, kStampMargin + 15);

    // The grid keeps its margin on both sides of the level set.
    for (const Vec3i& size : {Vec3i(136, 8, 8), Vec3i(200)})
        EXPECT_FALSE(stamp->importFromMeshes(std::make_unique<CompactLevelSet>(size)).ok()) << size.x;
}

} // namespace
} // namespace morvane
