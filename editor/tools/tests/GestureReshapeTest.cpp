/*
 * Checks how a gesture resizes a brush, from the choice of the gesture's kind to the preview that
 * is drawn. A frame holds the corner that the hand pulls, the axes that may change and the poses
 * to measure between; applying it to a handle gives the new size and tuned parameters. The first
 * application passes true, which stores the starting size in the handle, and later ones pass false
 * and measure from that start. The last tests run the same path from the poses of two hands and
 * count the lines of the preview.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "editor/document/records/Primitive.h"
#include "editor/tools/brush/GestureReshape.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/text/FontSystem.h"
#include "tests/support/ExpectAssertion.h"

namespace zq {
namespace {

using morvane::test::ExpectAssertion;

TEST(GestureReshape, EachPrimitiveClassHasItsGestureAndAnythingElseIsReportedAsACurve) {
    // The index is the class number, so the table depends on the order of PrimClass: 4 to 7 give
    // kind 1, 9 and 10 give kind 2, and the rest up to 10 give kind 0.
    const uint32_t expected[] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 2, 2};
    for (uint32_t type = 0; type < std::size(expected); ++type)
        EXPECT_EQ(reshapeKindOfPrimClass(type), expected[type]) << type;
    for (const uint32_t other : {uint32_t(PrimClass::Stamp), uint32_t(PrimClass::ParametricStamp), 4000u}) {
        ExpectAssertion reported("Invalid primitive class " + std::to_string(other), 1);
        EXPECT_EQ(reshapeKindOfPrimClass(other), kReshapeCurve);
    }
}

TEST(GestureReshape, TheHandleTakesTheCornerThatFacesUpAndOutAndAxisSnapLeavesOutTheUprightAxis) {
    const ReshapeShape cube{Aabb3f::fromCenter({}, Vec3(1)), {}};
    const ReshapeFrame plain = computeReshapeFrame({}, {}, {}, cube, false, false);
    EXPECT_EQ(plain.cornerSigns, Vec3(1, 1, 1));
    EXPECT_EQ(plain.axisEnabled, (std::array{true, true, true}));
    // The first flag mirrors the corner in x and z and leaves y pointing up.
    EXPECT_EQ(computeReshapeFrame({}, {}, {}, cube, true, false).cornerSigns, Vec3(-1, 1, -1));

    // A box that lies wholly where every corner scores below zero keeps no corner.
    const ReshapeShape behind{Aabb3f::fromCenter({-5, -5, -5}, Vec3(1)), {}};
    EXPECT_EQ(computeReshapeFrame({}, {}, {}, behind, false, false).cornerSigns, Vec3());

    // The constraint's y axis stands up along z: y leaves the handle.
    const Pose yUp = Pose::fromRotation(quatFromAxisAngle(Vec3::unitX(), std::numbers::pi_v<float> / 2));
    const ReshapeFrame snapped = computeReshapeFrame({}, {}, yUp, cube, false, true);
    // A sign of zero and a disabled axis go together here: the handle has no side to pull along y.
    EXPECT_EQ(snapped.cornerSigns.y, 0);
    EXPECT_EQ(snapped.axisEnabled, (std::array{true, false, true}));

    // The builder's own values, which the brush fills in every frame.
    const Pose handle = Pose::fromPosition({1, 2, 3}), reference = Pose::fromPosition({4, 5, 6});
    const ReshapeFrame built = computeReshapeFrame(handle, reference, {}, cube, false, false);
    EXPECT_EQ(built.startPose, handle);
    EXPECT_EQ(built.referencePose, reference);
    EXPECT_EQ(built.gesturePose, Pose());
    EXPECT_EQ(built.dt, 1);
    EXPECT_EQ(built.scale, 1);
    EXPECT_FALSE(built.snap || built.resizeModifierRecent || built.resizeInPlaneModifierRecent);
}

/// A frame whose handle sits at the origin with the corner (+1, +1, +1), and whose reference lies at `reference`.
ReshapeFrame frameWithReferenceAt(Vec3 reference) {
    ReshapeFrame frame;
    frame.cornerSigns = {1, 1, 1};
    frame.axisEnabled = {true, true, true};
    frame.referencePose = Pose::fromPosition(reference);
    return frame;
}

// The new size is the distance from the corner, which starts at the size itself, to the reference.
// For the free case the corner is (1, 2, 4) and the reference (-1, -1, -1), which gives 1 + 1, 2 +
// 1 and 4 + 1. In the uniform case the distances in x and y grow from (1, 2) to (2, 4), so the
// factor 2 applies to z as well, although the reference has not moved along z.
TEST(GestureReshape, TheSizeFollowsWhereTheReferenceLiesFromTheHandlesCornerInEachMode) {
    const Vec3 size{1, 2, 4};
    const struct {
        const char* name;
        Vec3 reference;
        bool uniform, depthOnly;
        Vec3 expected;
    } cases[] = {
        // The reference at the handle's origin keeps the size: the corner stands as far on the other side.
        {"at rest", {}, false, false, size},
        {"at rest, depth only", {}, false, true, size},
        {"at rest, uniform", {}, true, false, size},
        // Each axis by its own ratio.
        {"free", {-1, -1, -1}, false, false, {2, 3, 5}},
        {"depth only", {-1, -1, -1}, false, true, {1, 2, 5}},
        // The first two axes measure: from (1, 2) to (2, 4).
        {"uniform", {-1, -2, 0}, true, false, size * 2},
    };
    for (const auto& [name, reference, uniform, depthOnly, expected] : cases) {
        SCOPED_TRACE(name);
        ReshapeFrame frame = frameWithReferenceAt(reference);
        frame.resizeModifierRecent = uniform;
        frame.resizeInPlaneModifierRecent = depthOnly;
        Vec3 handle;
        ReshapeParams params{size};
        // Passing true marks the start of a gesture: the handle takes over the size as it is now,
        // which the check below confirms.
        applyReshapeHandle(handle, true, kReshapeBox, frame, params);
        EXPECT_EQ(handle, size);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(params.size[axis], expected[axis], 1e-5) << axis;
    }
}

TEST(GestureReshape, ACornerAtTheCentreOfAnAxisKeepsThatAxisAndANowhereReferenceKeepsTheSize) {
    ReshapeFrame frame = frameWithReferenceAt({-1, -1, -1});
    frame.cornerSigns = {1, 0, 1};
    Vec3 handle;
    ReshapeParams params{{1, 2, 4}};
    applyReshapeHandle(handle, true, kReshapeBox, frame, params);
    EXPECT_EQ(params.size, Vec3(2, 2, 5));

    // One coordinate that is not a number is enough to drop the whole update. Otherwise z, whose
    // reference is now 0, would go back from 5 to its starting 4.
    frame.referencePose.position = {std::nanf(""), 0, 0};
    applyReshapeHandle(handle, false, kReshapeBox, frame, params);
    EXPECT_EQ(params.size, Vec3(2, 2, 5));
}

TEST(GestureReshape, SnappingRoundsTheReferenceToTheStep) {
    // The corner at 1 along x: a reference seen at -1.26 from it snaps to -1.5, one at -1.24 to -1.
    for (const auto& [from, expected] : {std::pair{1.26f, 1.5f}, {1.24f, 1.f}}) {
        // The reference is given from the handle's origin, hence 1 - from. With a step of 0.5,
        // 1.26 is 2.52 steps and rounds to 3, while 1.24 is 2.48 steps and rounds to 2.
        ReshapeFrame frame = frameWithReferenceAt({1 - from, -1, -1});
        frame.snap = true;
        frame.scale = 0.5f;
        Vec3 handle;
        ReshapeParams params{Vec3(1)};
        applyReshapeHandle(handle, true, kReshapeBox, frame, params);
        EXPECT_FLOAT_EQ(params.size.x, expected) << from;
    }
}

// The reference is at rest throughout, yet sizes with unequal axes still change, because the tied
// axes take their root mean square. For the round kind that is sqrt((9 + 16) / 2) = 5 / sqrt(2) in
// x and y, with z left alone; for the curve it is sqrt((1 + 4 + 4) / 3) = sqrt(3) on all three.
TEST(GestureReshape, RoundFootprintsAndCurvesKeepTheirAxesTogether) {
    const auto reshaped = [](uint32_t kind, Vec3 size, std::array<bool, 3> enabled) {
        ReshapeFrame frame = frameWithReferenceAt({});
        frame.axisEnabled = enabled;
        Vec3 handle;
        ReshapeParams params{size};
        applyReshapeHandle(handle, true, kind, frame, params);
        return params.size;
    };
    const float root2 = std::numbers::sqrt2_v<float>;
    EXPECT_NEAR(reshaped(kReshapeRound, {3, 4, 1}, {true, true, true}).x, 5 / root2, 1e-5);
    EXPECT_NEAR(reshaped(kReshapeRound, {3, 4, 1}, {true, true, true}).y, 5 / root2, 1e-5);
    EXPECT_EQ(reshaped(kReshapeRound, {3, 4, 1}, {true, false, true}), Vec3(3, 3, 1));
    EXPECT_EQ(reshaped(kReshapeRound, {3, 4, 1}, {false, true, true}), Vec3(4, 4, 1));
    EXPECT_NEAR(reshaped(kReshapeCurve, {1, 2, 2}, {true, true, true}).z, std::sqrt(3.f), 1e-5);
    // Without z the curve follows x alone and does not average: the mean of 1 and 2 would give
    // about 1.58.
    EXPECT_EQ(reshaped(kReshapeCurve, {1, 2, 2}, {true, true, false}), Vec3(1));
    EXPECT_EQ(reshaped(kReshapeCurve, {1, 2, 2}, {false, true, true}), Vec3(2));
}

TEST(GestureReshape, TheStickTunesTheFirstParameterWithinItsRangeAndPressedAnalogsSetTheOthers) {
    ReshapeFrame frame = frameWithReferenceAt({});
    ReshapeParams params{Vec3(1), {0.5f, 0.3f, 0.7f}};
    Vec3 handle;
    // Full deflection for 0.1 of time adds 0.25 to the first parameter, a rate of 2.5 per unit of
    // time.
    frame.tuneX = 1;
    frame.dt = 0.1f;
    applyReshapeHandle(handle, true, kReshapeBox, frame, params);
    EXPECT_NEAR(params.values[0], 0.75f, 1e-6);
    // Released analogs leave the other two alone.
    EXPECT_EQ(params.values[1], 0.3f);
    EXPECT_EQ(params.values[2], 0.7f);
    // The parameters carry over between the passes, so the first runs from 0.75 into the upper
    // limit and the second from there down to the lower one.
    for (const float stick : {1.f, -1.f}) {
        frame.tuneX = stick;
        frame.dt = 1000;
        applyReshapeHandle(handle, false, kReshapeBox, frame, params);
        EXPECT_EQ(params.values[0], stick > 0 ? 1 : 0);
    }
    // An analog replaces its parameter and does not add to it: 0.3 + 0.9 would have ended at the
    // limit of 1. The value 4 is cut to that limit.
    frame.tuneParamA = 0.9f;
    frame.tuneParamB = 4;
    applyReshapeHandle(handle, false, kReshapeBox, frame, params);
    EXPECT_EQ(params.values[1], 0.9f);
    EXPECT_EQ(params.values[2], 1);
}

TEST(GestureReshape, TheCornerFollowsTheSupportTipFromWhereItStartedAlongTheEnabledAxes) {
    // The brush is held at the origin, unturned; the support tip starts to its left.
    const PosedSdFunction cube{SdFunction::makeCuboid(Vec3(0.1f)), {}};
    const Pose tipStart = Pose::fromPosition({-0.3f, 0.1f, 0});
    const ReshapeFrame start = gestureReshapeStart(cube, {}, tipStart, {}, true, false);
    // The support hand is on the left: the corner towards -x, +y and -z.
    EXPECT_EQ(start.cornerSigns, Vec3(-1, 1, -1));

    // The state has to outlive the updates, since it carries the start of the gesture from one to
    // the next, while the extents are rewritten in place.
    ReshapeState state;
    Vec3 halfExtent{0.1f, 0.2f, 0.3f};
    float taper = 0, round = 0, fillet = 0;
    ReshapeFrame frame = start;
    frame.gesturePose = tipStart;
    gestureReshapeUpdate(state, true, kReshapeBox, frame, halfExtent, taper, round, fillet);
    EXPECT_NEAR(distance(halfExtent, {0.1f, 0.2f, 0.3f}), 0, 1e-6) << "the first frame changes nothing";

    // Further left, up and forward: wider, taller and shallower.
    frame.gesturePose = Pose::fromPosition(tipStart.position + Vec3(-0.05f, 0.02f, 0.1f));
    // The motion counts along the corner's signs (-1, 1, -1): -0.05 in x adds 0.05, 0.02 in y adds
    // 0.02, and 0.1 in z takes 0.1 away.
    gestureReshapeUpdate(state, false, kReshapeBox, frame, halfExtent, taper, round, fillet);
    EXPECT_NEAR(halfExtent.x, 0.15f, 1e-6);
    EXPECT_NEAR(halfExtent.y, 0.22f, 1e-6);
    EXPECT_NEAR(halfExtent.z, 0.2f, 1e-6);

    // The holding hand carries the brush and the corner along, so moving both hands together changes nothing.
    frame.referencePose = Pose::fromPosition({0.5f, 0, 0});
    frame.gesturePose = Pose::fromPosition(tipStart.position + Vec3(0.5f, 0, 0));
    // The extents come back from (0.15, 0.22, 0.2) to those of the start, which shows that an
    // update measures from the start and does not build on the previous result.
    gestureReshapeUpdate(state, false, kReshapeBox, frame, halfExtent, taper, round, fillet);
    EXPECT_NEAR(distance(halfExtent, {0.1f, 0.2f, 0.3f}), 0, 1e-6);
}

TEST(GestureReshape, ThePreviewOutlinesTheBoxOrTheRoundFootprintAndCurvesDrawNothing) {
    FontSystem fonts;
    const ReshapeFrame frame = frameWithReferenceAt({});
    const auto drawn = [&](uint32_t kind, Vec3 size) {
        // A new draw for each call keeps the counts of one shape out of the next.
        PrimitiveDraw draw{fonts};
        drawReshapePreview(draw, size, kind, frame, {}, 1);
        const DrawLists& lists = draw.lists();
        return std::pair{lists.layer(DebugDrawPass::Alpha).lineIndices.size(),
                         lists.layer(DebugDrawPass::Opaque).lineIndices.size()};
    };
    const auto [box, boxLine] = drawn(kReshapeBox, {1, 2, -3});
    const auto [round, roundLine] = drawn(kReshapeRound, {1, 2, 3});
    EXPECT_GT(box, 0u);
    EXPECT_GT(round, box) << "two circles have more edges than a box";
    EXPECT_GT(boxLine, 0u);
    // The opaque lines do not depend on the kind, nor on the negative z that the box was given.
    EXPECT_EQ(roundLine, boxLine);
    EXPECT_EQ(drawn(kReshapeCurve, {1, 2, 3}), (std::pair<size_t, size_t>{0, 0}));
}

} // namespace
} // namespace zq
