#include <gtest/gtest.h>

#include <cmath>

#include "editor/tools/shared/GridSnap.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/math/Quat.h"

namespace zq {
namespace {

TEST(GridSnap, TheStepIsAPowerOfTwoThatKeepsItsSizeInTheSceneAsTheFrameScales) {
    const struct {
        const char* name;
        Pose frame;
        float cellFactor;
        float step;
    } cases[] = {
        // 0.05 lies nearest to 2^-4; a step is half of it.
        {"unit frame", {}, 0.05f, 1.f / 32},
        {"frame twice the size", Pose::fromScale(2), 0.05f, 1.f / 32},
        {"frame a third of the size", Pose::fromScale(1.f / 3), 0.05f, 1.f / 32 / 3 * 2},
        // A hand twice the size in the scene doubles the step.
        {"larger hand", {}, 0.1f, 1.f / 16},
    };
    for (const auto& [name, frame, cellFactor, step] : cases) {
        SCOPED_TRACE(name);
        GridSnap snap;
        snap.apply({}, frame, cellFactor, nullptr);
        EXPECT_FLOAT_EQ(snap.cellSize, step);
    }
}

TEST(GridSnap, ThePoseJumpsToTheGridOnlyOnceItHasMovedAQuarterStepAndTurnsInQuarterTurns) {
    constexpr float kStep = 1.f / 32;
    GridSnap snap;
    const Quat tilted = normalize(quatFromAxisAngle({0, 0, 1}, 0.3f));
    // The first call keeps the place as it is, turned onto the grid.
    const Pose first = snap.apply({tilted, {0.3f * kStep, 0, 0}, 1}, {}, 0.05f, nullptr);
    EXPECT_FLOAT_EQ(first.position.x, 0.3f * kStep);
    EXPECT_NEAR(std::abs(dot(first.rotation, Quat())), 1, 1e-6);
    // Less than a quarter step from there it stays.
    EXPECT_FLOAT_EQ(snap.apply(Pose::fromPosition({0.5f * kStep, 0, 0}), {}, 0.05f, nullptr).position.x, 0.3f * kStep);
    // Further, it lands on the nearest grid point.
    EXPECT_FLOAT_EQ(snap.apply(Pose::fromPosition({0.6f * kStep, 0, 0}), {}, 0.05f, nullptr).position.x, kStep);
    EXPECT_FLOAT_EQ(snap.apply(Pose::fromPosition({2.4f * kStep, 0, 0}), {}, 0.05f, nullptr).position.x, 2 * kStep);

    // In a turned and moved frame the grid turns and moves with it.
    GridSnap framed;
    const Pose frame{normalize(quatFromAxisAngle({0, 0, 1}, 0.5f)), {1, 2, 3}, 1};
    framed.apply(frame * Pose::fromPosition({10 * kStep, 0, 0}), frame, 0.05f, nullptr);
    const Pose landed =
        framed.apply(frame * Pose::fromPosition({3.1f * kStep, 1.9f * kStep, 0}), frame, 0.05f, nullptr);
    const Vec3 local = frame.inverseTransformPoint(landed.position);
    EXPECT_NEAR(local.x, 3 * kStep, 1e-6);
    EXPECT_NEAR(local.y, 2 * kStep, 1e-6);
}

TEST(GridSnap, TheGridIsDrawnSixteenStepsEachWay) {
    FontSystem fonts;
    PrimitiveDraw draw{fonts};
    GridSnap snap;
    snap.apply({}, {}, 0.05f, &draw);
    EXPECT_EQ(draw.lists().layer(DebugDrawPass::Opaque).lineIndices.size(), 2u * 2 * 33);
}

} // namespace
} // namespace zq
