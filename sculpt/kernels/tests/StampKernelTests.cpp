/*
 * Checks the block kernels that sample a stamp's distances and colours and that combine a brush
 * with stored distances. The stamp holds a linear field, which trilinear sampling reproduces apart
 * from rounding, so the expected value follows from the sampled position alone. Combining is
 * tested on random blocks against the scalar minimum and maximum.
 */
#include <algorithm>

#include "sculpt/kernels/StampGrid.h"
#include "sculpt/kernels/VoxelColor.h"
#include "sculpt/kernels/tests/KernelTest.h"

namespace morvane {
namespace {

constexpr int kGridSize = 16;

float linearField(Vec3 point) {
    return dot(point, Vec3(0.5f, -0.25f, 0.75f)) - 3;
}
// Coordinates of 0 to 15 become bytes of 0 to 255, one per channel, so a colour tells which cell
// it came from: (1, 2, 15) gives 17, 34 and 255. The top byte stays 0.
uint32_t cellColor(Vec3i cell) {
    return uint32_t(cell.x * 17 | cell.y * 17 << 8 | cell.z * 17 << 16);
}

StampDenseGrid linearStamp() {
    StampDenseGrid stamp{DenseGrid(kGridSize), {}};
    for (uint32_t i = 0; i < stamp.grid.values.size(); ++i) {
        stamp.grid.values[i] = linearField(Vec3(mortonDecode3D(i)));
        stamp.colors.push_back(cellColor(Vec3i(mortonDecode3D(i))));
    }
    return stamp;
}

/// Where a trilinear sample of a linear field reads it: within the grid, at the point itself, and beyond it at the
/// edge, except that a coordinate between -1 and 0 reads as one between 0 and 1.
Vec3 sampledPoint(Vec3 point) {
    return mapComponents(point,
                         [](float v) { return v > -1 && v < 0 ? v + 1 : std::clamp(v, 0.0f, kGridSize - 1.0f); });
}

KERNEL_TEST_SUITE(StampKernels);

TEST_P(StampKernels, ALinearFieldSurvivesRotatedSamplingAndContinuesBeyondTheGrid) {
    const StampDenseGrid stamp = linearStamp();
    const Vec3i origin(-8, 0, 8);
    for (int i = 0; i < 20; ++i) {
        const Pose gridFromVoxel = Pose::fromPosition(Vec3(8)) * random.pose(8);
        IsoBlock block;
        // The last argument is the scale that the distances are divided by, hence `expected / 2`
        // below; sampleTrilinear does no such division.
        kernels.sampleStampDistanceBlock(block, origin, stamp.grid, gridFromVoxel.toMatrix(), 2);
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const Vec3 point = gridFromVoxel.transformPoint(Vec3(origin + voxelOffset(voxel)));
            const float expected = linearField(sampledPoint(point));
            ASSERT_NEAR(block[voxel], expected / 2, 1e-4);
            ASSERT_NEAR(stamp.grid.sampleTrilinear(point), expected, 1e-4);
        }
    }

    IsoBlock block;
    // NaN and minus infinity both read the first cell, and a huge coordinate the last.
    kernels.sampleStampDistanceBlock(block, origin, stamp.grid, Mat4::fromTranslation({NAN, 1e30f, -kInfinity}), 1);
    EXPECT_EQ(block[0], linearField({0, kGridSize - 1, 0}));

    // Just before the first cell a voxel reads as far along as the voxel one cell further on; at -1 and below, the
    // first cell alone.
    const Vec3i corner(0, 0, 0);
    kernels.sampleStampDistanceBlock(block, corner, stamp.grid, Mat4::fromTranslation({-0.25f, 2, 3}), 1);
    EXPECT_FLOAT_EQ(block[0], linearField({0.75f, 2, 3}));
    EXPECT_FLOAT_EQ(block[0], stamp.grid.sampleTrilinear({-0.25f, 2, 3}));
    EXPECT_FLOAT_EQ(block[1], linearField({0.75f, 2, 3}));
    kernels.sampleStampDistanceBlock(block, corner, stamp.grid, Mat4::fromTranslation({-1.5f, 2, 3}), 1);
    EXPECT_FLOAT_EQ(block[0], linearField({0, 2, 3}));
    EXPECT_FLOAT_EQ(block[1], linearField({0.5f, 2, 3}));
    EXPECT_FLOAT_EQ(block[2], linearField({0.5f, 2, 3}));
}

TEST_P(StampKernels, ColoursComeFromTheContainingCellTintedInLinearLight) {
    const StampDenseGrid stamp = linearStamp();
    const Mat4 gridFromVoxel = Pose{{}, Vec3(-3.25f), 3}.toMatrix();
    ColorBlock plain, tinted;
    kernels.sampleStampColorBlock(plain, {}, stamp, gridFromVoxel, {1, 1, 1});
    kernels.sampleStampColorBlock(tinted, {}, stamp, gridFromVoxel, {0.5f, 0, 1});
    for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
        // Voxel v lands at 3v - 3.25, whose floor is 3v - 4: voxel 0 is clamped from -4 to cell 0
        // and voxel 7 from 17 to cell 15.
        const uint32_t color = cellColor(clamp(voxelOffset(voxel) * 3 - 4, 0, kGridSize - 1));
        // The tint halves red in linear light, before the power of 1 / 2.2 and the truncation to a
        // byte. Green is lost, blue comes back unchanged and the alpha byte is filled.
        const auto red = uint32_t(std::pow(unpackVoxelColor(color).r * 0.5, 1 / 2.2) * 255);
        ASSERT_EQ(plain[voxel], color | 0xFF000000);
        ASSERT_EQ(tinted[voxel], red | (color & 0xFF0000) | 0xFF000000);
    }
    EXPECT_EQ(packVoxelColor(srgbToLinear(color3::fromBytes(1, 50, 128))),
              packColorRGBA8(color3::fromBytes(6, 53, 127)));
}

TEST_P(StampKernels, CombiningPaintsOnlyTheVoxelsThatChange) {
    for (const auto op : {BooleanOperator::Union, BooleanOperator::Intersect, BooleanOperator::Subtract}) {
        IsoBlock before, brush;
        ColorBlock brushColors, colors{}, uniformColors{};
        for (int i = 0; i < kVoxelsPerBlock; ++i) {
            before[i] = std::clamp(random.between(-3, 3), -2.0f, 2.0f);
            // fmin and fmax ignore a NaN operand, so this voxel must keep its old distance and
            // stay unpainted.
            brush[i] = i == 7 ? NAN : random.between(-5, 5);
            brushColors[i] = random.word();
        }
        IsoBlock after = before, twin = before;
        const CombinedBlock result = kernels.combineBlock(after, &colors, {brush, 0, &brushColors}, op);
        kernels.combineBlock(twin, &uniformColors, {brush, 42}, op);

        for (int i = 0; i < kVoxelsPerBlock; ++i) {
            const float merged = op == BooleanOperator::Union       ? std::fmin(brush[i], before[i])
                                 : op == BooleanOperator::Intersect ? std::fmax(brush[i], before[i])
                                                                    : std::fmax(-brush[i], before[i]);
            ASSERT_EQ(after[i], std::clamp(merged, -2.0f, 2.0f));
            // The comparison comes after clamping: a union of -4 with a stored -2 leaves -2, so
            // the voxel is not painted.
            ASSERT_EQ(colors[i], after[i] != before[i] ? brushColors[i] : 0);
            ASSERT_EQ(uniformColors[i], after[i] != before[i] ? 42u : 0);
        }
        EXPECT_TRUE(result.changed);
        EXPECT_EQ(result.range, DistanceRange::of(after));
        // Applying the same brush again changes nothing, and the colours may be null.
        EXPECT_FALSE(kernels.combineBlock(after, nullptr, {brush}, op).changed);
    }
}

} // namespace
} // namespace morvane
