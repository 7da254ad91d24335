/*
 * Checks combineLevelSet, which changes a target level set in place by another one that a pose
 * moves, turns and scales, against volumes, colours and fingerprints known beforehand. The usual
 * path is to build the other with a mesh, call updateSurface on it, build a fresh target, combine,
 * and read the target back through its blocks or single voxels. Many tests run a pose of scale 1
 * beside a scaled one, because the first samples the other's voxels while the second goes through
 * its surface, and both have to agree. Calls that are cancelled or refused are judged by the
 * target's fingerprint, which must stay the same.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/ops/combine/Combining.h"
#include "sculpt/volume/LevelSetDiagnostics.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane::test {
namespace {

using enum BooleanOperator;

constexpr double kPi = std::numbers::pi;

// The 4.0 makes the division a floating-point one; the integers 4 / 3 would give 1.
double sphereVolume(double radius) {
    return 4.0 / 3 * kPi * radius * radius * radius;
}

/// Of two spheres of one radius whose centres lie `apart`.
double lensVolume(double radius, double apart) {
    // Holds for `apart` from 0 to twice the radius. At 0 it gives the whole sphere, at twice the
    // radius it gives 0, and beyond that the squared factor would grow again although the spheres
    // no longer meet. For radius 30 and 30 apart it is pi * 150 * 30 * 30 / 12, about 35343.
    return kPi * (4 * radius + apart) * (2 * radius - apart) * (2 * radius - apart) / 12;
}

TEST(Combining, TwoSpheresHaveTheirAnalyticVolumesBySamplingAndThroughTheSurface) {
    const RealtimePoolScope workers(3);
    constexpr double kRadius = 30, kApart = 30;
    const double lens = lensVolume(kRadius, kApart), sphere = sphereVolume(kRadius);
    // What two overlapping spheres share is counted twice in the sum of their volumes, so a union
    // takes the lens off once: 2 * 113097 - 35343 is about 190852. Subtracting leaves 113097 -
    // 35343, about 77754.
    const std::pair<BooleanOperator, double> operations[] = {
        {Union, 2 * sphere - lens}, {Intersect, lens}, {Subtract, sphere - lens}};
    // The other is made so that the pose brings it to a sphere of the same radius, 30 voxels along x.
    const struct {
        const char* name;
        // The radius before the pose scales it. Times the size of the scale it is 30 in each row,
        // as in 20 * 1.5 and 60 * 0.5, so one table of volumes serves all placements. A negative
        // scale mirrors, which leaves a sphere's volume alone.
        float otherRadius;
        Pose pose;
    } placements[] = {
        {"turned", 30, {quatFromAxisAngle(normalize(Vec3(1, 2, 3)), 0.7f), {kApart, 0, 0}, 1}},
        {"enlarged", 20, {quatFromAxisAngle(Vec3::unitZ(), 0.5f), {kApart, 0, 0}, 1.5f}},
        {"mirrored", 30, {Quat(), {kApart, 0, 0}, -1}},
        {"shrunk", 60, {quatFromAxisAngle(Vec3::unitY(), 1.1f), {kApart, 0, 0}, 0.5f}},
        {"shrunk and mirrored", 60, {Quat(), {kApart, 0, 0}, -0.5f}},
    };
    for (const auto& [name, otherRadius, pose] : placements) {
        const auto other = makeMeshedLevelSet(analyticSphere(otherRadius));
        other->updateSurface();
        for (const auto& [op, volume] : operations) {
            // Made anew for each operation, since combining writes its result into the target; the
            // other is only an operand and serves all three.
            const auto target = makeShapeLevelSet(analyticSphere(float(kRadius)));
            ASSERT_TRUE(combineLevelSet(*target, *other, pose, op)) << name;
            // The allowance is half a percent of the expected volume, about 177 voxels for the
            // lens, because a voxel grid only approximates a sphere.
            EXPECT_NEAR(voxelVolume(target->blocks()), volume, 0.005 * volume) << name << " " << int(op);
            EXPECT_TRUE(target->checkConsistency()) << name << " " << int(op);
        }
    }
}

TEST(Combining, SpheresOfRadius100HaveTheirVolumesByBothMethods) {
    const RealtimePoolScope workers(3);
    // The same formulas as above, worked out for radius 100 with the centres 100 apart: the lens
    // is pi * 500 * 100 * 100 / 12, about 1308997, and one sphere is about 4188790.
    const std::pair<BooleanOperator, double> operations[] = {
        {Union, 7'068'583}, {Intersect, 1'308'997}, {Subtract, 2'879'793}};
    // A scale of 0.999 is hardly a change of size, yet it is no longer 1 and so takes the other
    // method. The other's radius is divided by the scale, about 100.1 here, so that the pose
    // brings it back to 100 and the volumes stay comparable.
    for (const float scale : {1.0f, 0.999f}) {
        const auto other = makeMeshedLevelSet(analyticSphere(100 / scale));
        other->updateSurface();
        for (const auto& [op, volume] : operations) {
            const auto target = makeShapeLevelSet(analyticSphere(100));
            ASSERT_TRUE(combineLevelSet(*target, *other, {Quat(), {100, 0, 0}, scale}, op));
            EXPECT_NEAR(voxelVolume(target->blocks()), volume, 0.005 * volume) << scale << " " << int(op);
        }
    }
}

TEST(Combining, TakesTheOthersColoursWhereItAddsAndNoneWhereItSubtracts) {
    const RealtimePoolScope workers(3);
    constexpr uint32_t kGreen = 0xff00ff00;
    AnalyticShape green = analyticSphere(20);
    green.color = [](const Vec3&) { return kGreen; };
    for (const float scale : {1.0f, 0.5f}) {
        const auto other = makeMeshedLevelSet(green);
        other->updateSurface();
        const Pose pose{Quat(), {25, 0, 0}, scale * 1.0f};
        const auto united = makeShapeLevelSet(analyticSphere(20));
        ASSERT_TRUE(combineLevelSet(*united, *other, pose, Union));
        // The far end of the added sphere on the x axis: 45 at scale 1 and 35 at scale 0.5. The
        // target reaches only to 20, so the colour there can come from nothing but the other.
        const Vec3i farSide(int(25 + 20 * scale), 0, 0);
        EXPECT_EQ(united->getVoxel(farSide).color & 0xffffff, kGreen & 0xffffff) << scale;

        // The cut shows what the layer holds inside, which is the operation's colour.
        constexpr uint32_t kRed = 0xff0000ff;
        const auto subtracted = makeShapeLevelSet(analyticSphere(20));
        subtracted->setFillColor(kRed);
        ASSERT_TRUE(combineLevelSet(*subtracted, *other, pose, Subtract));
        // Where the removed sphere begins on the x axis: 5 at scale 1 and 15 at scale 0.5. One
        // voxel before it, at 4 or 14, is still solid and lies right at the cut.
        const Vec3i cut(int(25 - 20 * scale), 0, 0);
        EXPECT_EQ(subtracted->getVoxel(cut - Vec3i(1, 0, 0)).color, kRed) << scale;
    }
}

TEST(Combining, ASampledColourKeepsEachOfItsChannels) {
    const RealtimePoolScope workers(3);
    constexpr uint32_t kColor = 0xff2080c0;
    AnalyticShape colored = analyticSphere(20);
    colored.color = [](const Vec3&) { return kColor; };
    const auto other = makeMeshedLevelSet(colored);
    other->updateSurface();
    // Turned, so that every sample blends the colours of eight voxels.
    const Pose pose{quatFromAxisAngle(normalize(Vec3(1, 2, 3)), 0.3f), {25, 0, 0}, 1};
    const auto united = makeShapeLevelSet(analyticSphere(20));
    ASSERT_TRUE(combineLevelSet(*united, *other, pose, Union));
    // All four lie inside the added sphere, at most 19 from its centre at x 25, and outside the
    // target's radius of 20, so their colours are the other's alone.
    for (const Vec3i& voxel : {Vec3i(44, 0, 0), Vec3i(25, 19, 0), Vec3i(25, 0, -19), Vec3i(30, 10, 10)}) {
        const uint32_t color = united->getVoxel(voxel).color;
        for (int channel = 0; channel < 3; ++channel) {
            // Shifts bind tighter than the mask, so this takes one byte at a time: 0xc0, 0x80 and
            // 0x20 for channels 0, 1 and 2. The three differ, so swapped channels would fail as
            // well.
            const int expected = int(kColor >> (8 * channel) & 0xff), found = int(color >> (8 * channel) & 0xff);
            // A mean of equal colours may round down by one.
            EXPECT_NEAR(found, expected, 1) << voxel.x << " " << voxel.y << " " << voxel.z << " channel " << channel;
        }
        EXPECT_EQ(color >> 24, 0xffu) << voxel.x << " " << voxel.y << " " << voxel.z;
    }
}

TEST(Combining, IntersectingColoursWhatFallsInABlockTheOtherLacksWhite) {
    const RealtimePoolScope workers(3);
    AnalyticShape green = analyticSphere(20);
    green.color = [](const Vec3&) { return 0xff00ff00u; };
    const auto other = makeMeshedLevelSet(green);
    other->updateSurface();
    // The target's voxels at x 0 and 1 land seven voxels off the other's surface, in a block that it lacks; those
    // further on reach its surface, so the target's block keeps colours.
    const Pose pose{Quat(), {27, 0, 0}, 1};
    ASSERT_FALSE(other->blocks().findAt({-27, 0, 0}));
    const auto target = makeShapeLevelSet(analyticSphere(20));
    ASSERT_TRUE(combineLevelSet(*target, *other, pose, Intersect));
    for (const int x : {0, 1}) {
        const SculptLevelSet::Voxel voxel = target->getVoxel({x, 0, 0});
        // Voxels 0 and 1 fall at x -27 and -26 of the other, seven and six voxels outside its
        // surface, yet both read exactly 2. The value stored that far out is a fixed one and not
        // the true distance.
        EXPECT_EQ(voxel.distance, 2.0f) << x;
        EXPECT_EQ(voxel.color, 0xffffffffu) << x;
    }
    // Voxel 8 falls at x -19 of the other, one voxel inside its surface, so it remains solid and
    // takes the other's green.
    EXPECT_EQ(target->getVoxel({8, 0, 0}).color & 0xffffff, 0x00ff00u);
}

TEST(Combining, UnitingAgainChangesNoBlock) {
    const RealtimePoolScope workers(3);
    const auto other = makeMeshedLevelSet(analyticSphere(20));
    other->updateSurface();
    for (const float scale : {1.0f, 0.5f}) {
        const auto target = makeShapeLevelSet(analyticSphere(20));
        const Pose pose{quatFromAxisAngle(Vec3::unitZ(), 0.5f), {25, 0, 0}, scale};
        ASSERT_TRUE(combineLevelSet(*target, *other, pose, Union));
        // Comes between the two unions so that isClean below speaks for the second one alone; the
        // first does change blocks.
        target->updateSurface();
        const uint64_t united = fingerprint(target->blocks());
        ASSERT_TRUE(combineLevelSet(*target, *other, pose, Union));
        EXPECT_TRUE(target->isClean()) << scale;
        EXPECT_EQ(fingerprint(target->blocks()), united) << scale;
    }
}

TEST(Combining, IntersectingWithSomethingFarAwayEmptiesTheLayer) {
    const RealtimePoolScope workers(3);
    const auto other = makeMeshedLevelSet(analyticSphere(10));
    other->updateSurface();
    for (const float scale : {1.0f, 0.5f}) {
        const auto target = makeShapeLevelSet(analyticSphere(20));
        ASSERT_TRUE(combineLevelSet(*target, *other, {Quat(), {500, 0, 0}, scale}, Intersect));
        // Exactly zero, with no allowance: spheres of radius 20 and at most 10 whose centres are
        // 500 apart share nothing.
        EXPECT_EQ(voxelVolume(target->blocks()), 0) << scale;
    }
}

TEST(Combining, WithAnEmptyLayerOnlyIntersectingChangesAnything) {
    const RealtimePoolScope workers(3);
    const SculptLevelSet empty = makeMeshedLevelSet();
    for (const BooleanOperator op : {Union, Subtract, Intersect}) {
        const auto target = makeShapeLevelSet(analyticSphere(20));
        const uint64_t before = fingerprint(target->blocks());
        // An empty operand is a valid one, so the call succeeds for every operator. Uniting with
        // nothing and subtracting nothing keep the target, while intersecting with nothing leaves
        // nothing.
        ASSERT_TRUE(combineLevelSet(*target, empty, {}, op)) << int(op);
        if (op == Intersect)
            EXPECT_EQ(voxelVolume(target->blocks()), 0);
        else
            EXPECT_EQ(fingerprint(target->blocks()), before) << int(op);
    }
}

TEST(Combining, ACancelledOrRefusedCombinationLeavesTheLayerAsItWas) {
    const RealtimePoolScope workers(3);
    const auto other = makeMeshedLevelSet(analyticSphere(20));
    other->updateSurface();
    const auto target = makeShapeLevelSet(analyticSphere(20));
    // One target serves all the cases below, so this fingerprint has to match after every one of
    // them.
    const uint64_t before = fingerprint(target->blocks());

    for (const float scale : {1.0f, 0.5f}) {
        const Cancellable cancellable;
        ComposedProgressTracker progress;
        progress.setCancellable(cancellable);
        // Cancelled before the combination starts, so the outcome does not depend on timing.
        cancellable.cancel();
        EXPECT_TRUE(combineLevelSet(*target, *other, {Quat(), {10, 0, 0}, scale}, Union, &progress).isAborted());
        EXPECT_EQ(fingerprint(target->blocks()), before);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In order: a position that is not a number, a scale of zero, which has no inverse, an
    // infinite scale, a scale that would make the radius of 20 two million voxels, and a position
    // a billion voxels away.
    for (const Pose& pose : {Pose{Quat(), {nan, 0, 0}, 1}, Pose{Quat(), {}, 0}, Pose{Quat(), {}, kInfinity},
                             Pose{Quat(), {}, 1e5f}, Pose{Quat(), {1e9f, 0, 0}, 0.5f}}) {
        EXPECT_FALSE(combineLevelSet(*target, *other, pose, Union));
        EXPECT_EQ(fingerprint(target->blocks()), before);
    }
    // Without a surface there is nothing to convert.
    const auto unmeshed = makeShapeLevelSet(analyticSphere(20));
    // Declared ahead of the call because the refusal comes with an assertion, unlike the poses
    // above, which are refused without one.
    const ExpectAssertion expected("surface");
    EXPECT_FALSE(combineLevelSet(*target, *unmeshed, Pose::fromScale(0.5f), Union));
    EXPECT_EQ(fingerprint(target->blocks()), before);
}

} // namespace
} // namespace morvane::test
