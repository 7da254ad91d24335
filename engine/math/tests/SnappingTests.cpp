/*
 * Checks that rotations snap back to the nearest of a cube's orientations, and scales to steps
 * that widen with size.
 */
#include "engine/math/Snapping.h"

#include "engine/math/testing/MathAssertions.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(Snapping, QuarterTurnsReachEveryOrientationOfACube) {
    const Vec3 axes[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const Quat nudge = quatFromAxisAngle(normalize(Vec3(1, 2, 3)), 0.5f);
    for (const Vec3 x : axes) {
        for (const Vec3 y : axes) {
            // Leaves 6 * 4 = 24 orientations; parallel axes span no basis.
            if (dot(x, y) != 0) continue;
            const Quat exact = normalize(quatFromBasis(x, y, cross(x, y)));
            EXPECT_TRUE(isNear(snapRotation(nudge * exact, 4).toMatrix(), exact.toMatrix(), 1e-5f));
        }
    }
    EXPECT_EQ(snapRotation(nudge, 1), nudge);
}

TEST(Snapping, ScalesGoToQuarterSteps) {
    // The step is 0.25 from 1 and 0.5 from 2: -3.3 goes to -3.5, and 2.25, halfway, to 2.
    const float cases[][2] = {{0, 0}, {1.1f, 1}, {1.2f, 1.25f}, {2.25f, 2}, {-3.3f, -3.5f}, {4, 4}, {7.9f, 8}};
    for (const auto& [scale, snapped] : cases)
        EXPECT_EQ(snapScale(scale), snapped) << scale;
}

} // namespace
} // namespace morvane
