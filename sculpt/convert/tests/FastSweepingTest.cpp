#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "sculpt/convert/FastSweeping.h"

namespace morvane {
namespace {

constexpr float kFar = std::numeric_limits<float>::max();
// The sweeps cross only the cells that lie a margin in from every face: room there for the shapes below.
constexpr int kSize = 2 * kSweepMargin + 48;
const Vec3 kCentre(kSize / 2);

struct Field {
    std::vector<float> distances;
    std::vector<uint32_t> colors;
    float& at(int x, int y, int z) { return distances[size_t(x) + kSize * (size_t(y) + kSize * size_t(z))]; }
};

/// Cells within two cells of the surface carry the exact distance, the others only their side.
Field bandOf(const std::function<float(const Vec3&)>& distanceTo) {
    Field field{std::vector<float>(size_t(kSize) * kSize * kSize), {}};
    for (int z = 0; z < kSize; ++z)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const float d = distanceTo(Vec3(float(x), float(y), float(z)));
                field.at(x, y, z) = std::abs(d) <= 2 ? d : d < 0 ? -kFar : kFar;
            }
    return field;
}

float sphereDistance(const Vec3& p) {
    return length(p - kCentre) - 20;
}

float boxDistance(const Vec3& p) {
    const Vec3 q = abs(p - kCentre) - Vec3(18, 10, 14);
    return length(max(q, Vec3(0))) + std::min(std::max(q.x, std::max(q.y, q.z)), 0.0f);
}

TEST(FastSweeping, EikonalUpdateSolvesInOneTwoOrThreeAxes) {
    struct Case {
        float a, b, c, expected;
    };
    const Case cases[] = {
        {0, kFar, kFar, 1.0f},
        {0, 1.5f, kFar, 1.0f},
        {0, 1, kFar, 1.0f},
        {1, 1, kFar, 1.7071068f},
        {1.7071068f, 1.7071068f, 1.7071068f, 2.2845030f},
        {0, 0, 0, 0.5773618f},
        {kFar, kFar, kFar, kFar},
        {kFar, 3, kFar, 4.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(eikonalUpdate(c.a, c.b, c.c), c.expected, 1e-6f) << c.a << " " << c.b << " " << c.c;
        EXPECT_EQ(eikonalUpdate(c.c, c.a, c.b), eikonalUpdate(c.a, c.b, c.c));
    }
}

// One pass in each direction gives first-order distances: they run long along diagonals, by several percent ten cells
// out and more off a box's corners, which act like point sources, and go wrong by up to a cell near edges and corners.
TEST(FastSweeping, DistancesFromABandMatchASphereAndABox) {
    struct Case {
        std::function<float(const Vec3&)> distanceTo;
        float nearSurface, farOut;
    };
    const Case cases[] = {{sphereDistance, 0.35f, 0.07f}, {boxDistance, 1.0f, 0.1f}};
    for (const Case& shape : cases) {
        Field field = bandOf(shape.distanceTo);
        fastSweepingMethod(makeLineMajorAccessor(Vec3i(kSize)), field.distances.data(), nullptr, Vec3i(kSize));
        float worstNear = 0, worstFar = 0;
        for (int z = 0; z < kSize; ++z)
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    const float exact = shape.distanceTo(Vec3(float(x), float(y), float(z)));
                    const float solved = field.at(x, y, z);
                    ASSERT_EQ(solved < 0, exact < 0) << x << " " << y << " " << z;
                    const float error = std::abs(solved - exact);
                    if (std::abs(exact) <= 2)
                        ASSERT_EQ(solved, exact);
                    else if (std::abs(exact) < 10)
                        worstNear = std::max(worstNear, error);
                    else
                        worstFar = std::max(worstFar, error / std::abs(exact));
                }
        EXPECT_LT(worstNear, shape.nearSurface);
        EXPECT_LT(worstFar, shape.farOut);
        EXPECT_GT(worstNear, 0.0f);
    }
}

TEST(FastSweeping, OneKnownCellSpreadsToItsNeighboursInMortonOrder) {
    const Vec3i size(kSize);
    const MortonEncodedAccessor at = makeMortonEncodedAccessor();
    std::vector<float> distances(at(kSize - 1, kSize - 1, kSize - 1) + 1, kFar);
    std::vector<uint32_t> colors(distances.size(), 7);
    const int m = kSize / 2;
    distances[at(m, m, m)] = 0;
    colors[at(m, m, m)] = 0xff123456;
    distances[at(3, 3, 3)] = -kFar;
    fastSweepingMethod(at, distances.data(), colors.data(), size);

    EXPECT_EQ(distances[at(m, m, m)], 0.0f);
    EXPECT_NEAR(distances[at(m + 1, m, m)], 1.0f, 1e-6f);
    EXPECT_NEAR(distances[at(m, m - 1, m)], 1.0f, 1e-6f);
    EXPECT_NEAR(distances[at(m + 1, m - 1, m)], 1.7071068f, 1e-6f);
    EXPECT_NEAR(distances[at(m - 1, m + 1, m - 1)], 2.2845030f, 1e-6f);
    EXPECT_NEAR(distances[at(m + 5, m, m)], 5.0f, 1e-5f);
    // A far inside cell keeps its side while it takes its distance from the only surface there is.
    EXPECT_LT(distances[at(3, 3, 3)], -100.0f);
    EXPECT_GT(distances[at(0, 0, 0)], 100.0f);
    EXPECT_EQ(colors[at(m + 9, m - 4, m + 2)], 0xff123456u);
    EXPECT_EQ(colors[at(0, kSize - 1, 5)], 0xff123456u);
}

TEST(FastSweeping, KnownCellsStayAndCellsWithoutASurfaceKeepTheirMarks) {
    const Vec3i size(kSize);
    const size_t count = size_t(kSize) * kSize * kSize;
    std::vector<float> known(count);
    for (size_t i = 0; i < count; ++i)
        known[i] = float(i % 97) * 0.01f - 0.3f;
    std::vector<uint32_t> knownColors(count, 0xff00ff00);
    std::vector<float> distances = known;
    std::vector<uint32_t> colors = knownColors;
    fastSweepingMethod(makeLineMajorAccessor(size), distances.data(), colors.data(), size);
    EXPECT_EQ(distances, known);
    EXPECT_EQ(colors, knownColors);

    // Nothing known: every cell keeps its mark, and no colour reaches it. A NaN is left alone.
    for (size_t i = 0; i < count; ++i)
        distances[i] = i % 3 ? kFar : -kFar;
    distances[12345] = std::numeric_limits<float>::quiet_NaN();
    fastSweepingMethod(makeLineMajorAccessor(size), distances.data(), colors.data(), size);
    for (size_t i = 0; i < count; ++i) {
        if (i == 12345)
            EXPECT_TRUE(std::isnan(distances[i]));
        else
            ASSERT_EQ(distances[i], i % 3 ? kFar : -kFar) << i;
        ASSERT_EQ(colors[i], 0xFFFFFFFFu) << i;
    }

    // Infinite marks are unsolved too; among themselves they stay infinite and take no colour.
    constexpr float kInfinite = std::numeric_limits<float>::infinity();
    EXPECT_EQ(eikonalUpdate(kInfinite, kInfinite, kInfinite), kInfinite);
    for (size_t i = 0; i < count; ++i)
        distances[i] = i % 3 ? kInfinite : -kInfinite;
    colors = knownColors;
    fastSweepingMethod(makeLineMajorAccessor(size), distances.data(), colors.data(), size);
    for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(distances[i], i % 3 ? kInfinite : -kInfinite) << i;
        ASSERT_EQ(colors[i], 0xFFFFFFFFu) << i;
    }
}

} // namespace
} // namespace morvane
