/*
 * Checks pose logarithms, screws, dual quaternions, a pose filter and controller gestures against
 * values worked out by hand or by another route. Poses compose right to left: in `a * b`, b acts
 * first. The smoothing, filter and thumbstick cases carry state from call to call, so the order of
 * their calls is part of the case.
 */
#include <unsupported/Eigen/MatrixFunctions>

#include "engine/math/ControllerGestures.h"
#include "engine/math/OneEuroPoseFilter.h"
#include "engine/math/PoseLog.h"
#include "engine/math/testing/MathAssertions.h"
#include "engine/math/testing/RandomGeometry.h"

namespace morvane {
namespace {

// Moves `point` to the origin, turns there and moves back, so `point` itself stays put.
Pose turnAbout(Vec3 point, Vec3 axis, float angle) {
    return Pose{quatFromAxisAngle(axis, angle), point} * Pose::fromPosition(-point);
}

TEST(PoseLogarithms, HalfTheLogarithmTwiceGivesThePoseAtEveryMagnitude) {
    RandomGeometry random;
    // An angle of 5 is past half a turn, so the quaternion's w, cos 2.5, is negative; tiny angles
    // and scales next to one are where closed forms divide by almost nothing.
    for (const float angle : {0.0f, 1e-5f, 1.5e-4f, 1e-3f, 1.2f, 3.1f, 5.0f}) {
        for (const float scale : {1.0f, 1.00005f, 1.0002f, 1.7f, 0.2f}) {
            const Pose pose{quatFromAxisAngle(random.direction(), angle), random.point(3), scale};
            const Pose half = sim3Exp(sim3Log(pose) * 0.5f);
            EXPECT_TRUE(isNear(sim3Exp(sim3Log(pose)), pose));
            EXPECT_TRUE(isNear(half * half, pose)) << angle << " " << scale;

            // The rigid logarithm leaves scale out, so the expected pose has just the rotation and
            // position.
            const Pose rigidHalf = rigidExp(scaleRigidMotionLog(rigidLog(pose), 0.5f));
            EXPECT_TRUE(isNear(rigidHalf * rigidHalf, {pose.rotation, pose.position})) << angle;
        }
    }
    // The logarithm holds half the angle along the axis: 1.2 / 2 = 0.6, times (0.6, 0, 0.8), is
    // (0.36, 0, 0.48).
    EXPECT_TRUE(
        isNear(rigidLog(Pose::fromRotation(quatFromAxisAngle({0.6f, 0, 0.8f}, 1.2f))).rotation, {0.36f, 0, 0.48f}));
    EXPECT_TRUE(isNear(rigidExp(rigidLog({-Quat(), {1, 2, 3}})), Pose::fromPosition({1, 2, 3})));
}

TEST(PoseLogarithms, CopiesOfAnArrayTakeFractionsOrWholeSteps) {
    const Pose drag = RandomGeometry().pose();
    const Pose third = drag.fractionalPower(1, 3);
    EXPECT_TRUE(isNear(third * third * third, drag));
    // With a count of -1 the exponent is index + 1, here 2. A count of zero follows another rule:
    // index -1 gives the pose itself and index 0 the identity.
    EXPECT_TRUE(isNear(drag.fractionalPower(1, -1), drag * drag));
    EXPECT_EQ(drag.fractionalPower(-1, 0), drag);
    EXPECT_EQ(drag.fractionalPower(0, 0), Pose());
}

TEST(PoseLogarithms, FractionalPowersAreThoseOfTheMatrix) {
    // Eigen's principal matrix power of the pose's 4 by 4 similarity is the independent value.
    RandomGeometry random;
    for (const float angle : {0.3f, 1.2f, 2.5f}) {
        for (const float scale : {1.0f, 1.6f, 0.4f}) {
            const Pose pose{quatFromAxisAngle(random.direction(), angle), random.point(2), scale};
            // Eigen maps the floats column by column. Naming the type Matrix4d, not `auto`, copies
            // the values within this statement, so nothing refers to the mapped floats afterwards.
            const Eigen::Matrix4d matrix = Eigen::Map<const Eigen::Matrix4f>(pose.toMatrix().data()).cast<double>();
            Eigen::MatrixPower<Eigen::Matrix4d> power(matrix);
            for (const auto& [index, count] : {std::pair{1, 3}, {2, 3}, {1, 2}, {3, 4}, {1, -1}, {2, -1}}) {
                const double exponent = count > 0 ? double(index) / count : index + 1;
                const Eigen::Matrix4d expected = power(exponent);
                const Eigen::Matrix4d actual =
                    Eigen::Map<const Eigen::Matrix4f>(pose.fractionalPower(index, count).toMatrix().data())
                        .cast<double>();
                EXPECT_TRUE(actual.isApprox(expected, 1e-4)) << angle << " " << scale << " " << index << "/" << count;
            }
        }
    }
}

TEST(PoseLogarithms, InterpolationOrbitsTheShortWayAtTheFirstScale) {
    const Vec3 pivot(1, 2, 3);
    const Pose start{Quat(), {4, 0, 0}, 2};
    // Scaling on the right leaves the position alone and makes the end's scale 2 * 3 = 6; the
    // expected pose still has scale 2.
    Pose end = turnAbout(pivot, Vec3::unitZ(), 1) * start * Pose::fromScale(3);
    // The opposite sign is the same rotation, but a blend that didn't align the signs would go the
    // long way round.
    end.rotation = -end.rotation;
    EXPECT_TRUE(isNear(interpolatePose(start, end, 0.25f), turnAbout(pivot, Vec3::unitZ(), 0.25f) * start));
}

TEST(PoseLogarithms, SmoothingStartsAtItsTargetAndBlendsTangentsLinearly) {
    RandomGeometry random;
    const Pose first = random.pose(), second = random.pose();
    std::optional<Pose> state;
    // An empty state takes the target whole, whatever the fraction. The result stays in `state` as
    // the start of the next call.
    EXPECT_TRUE(isNear(interpolateSimilarityLog(state, first, 0.1f), first));
    EXPECT_TRUE(isNear(interpolateSimilarityLog(state, second, 1), second));
    EXPECT_TRUE(isNear(interpolateRotationLog(state, first, 0), {second.rotation, second.position}));
    EXPECT_TRUE(isNear(interpolateRotationLog(state, first, 1), {first.rotation, first.position}));

    // These hold tangents, not unit rotations: halfway from 2 to 4 is 3, with nothing normalised.
    state = Pose{{0, 2, 0, 0}, {2, 0, 0}, 0};
    EXPECT_EQ(interpolateRotationLog(state, {{0, 4, 0, 0}, {4, 0, 0}, 0}, 0.5f), (Pose{{0, 3, 0, 0}, {3, 0, 0}, 0}));
}

TEST(Screws, RecoverTheLineTheTurnAndTheSlide) {
    const Vec3 axis(0.6f, 0, 0.8f);
    const Screw screw = dualQuatToScrew(Pose::fromPosition(axis * 0.5f) * turnAbout({1, 2, 3}, axis, 1));
    // The point is the line's nearest to the origin: (1, 2, 3) lies 3 along the axis, and taking
    // off 3 * (0.6, 0, 0.8) leaves (-0.8, 2, 0.6).
    EXPECT_TRUE(isNear(screw.point, {-0.8f, 2, 0.6f}));
    EXPECT_TRUE(isNear(screw.axis, axis));
    EXPECT_TRUE(isNear(Vec2(screw.angle, screw.pitch), {1, 0.5f}));
    // Without a turn, the pitch is the whole length of the slide.
    EXPECT_EQ(dualQuatToScrew(Pose::fromPosition({3, 0, 4})).pitch, 5);
    EXPECT_EQ(dualQuatToScrew({}).axis, Vec3::unitX());
}

TEST(DualQuaternions, MultiplyAsTheirPosesDoAndMeasureTheTurnOfALogInPoseForm) {
    RandomGeometry random;
    const auto parts = [](const DualQuat& q) {
        return std::array{Vec4(q.real.xyz(), q.real.w), Vec4(q.dual.xyz(), q.dual.w)};
    };
    for (int i = 0; i < 8; ++i) {
        const Pose a{random.rotation(), random.point(3)}, b{random.rotation(), random.point(3)};
        const auto product = parts(dualQuatMultiply(dualQuatFromPose(a), dualQuatFromPose(b)));
        const auto expected = parts(dualQuatFromPose(a * b));
        EXPECT_TRUE(isNear(product[0], expected[0]));
        EXPECT_TRUE(isNear(product[1], expected[1]));
    }
    // The dual part carries the position: p = 2·dual·conjugate(real).
    const Pose pose{quatFromAxisAngle({0.6f, 0, 0.8f}, 1.2f), {1, 2, 3}};
    const DualQuat q = dualQuatFromPose(pose);
    const Quat position = q.dual * q.real.conjugate() * 2.0f;
    EXPECT_TRUE(isNear(Vec4(position.xyz(), position.w), Vec4(1, 2, 3, 0)));

    const RigidLog log = rigidLog(pose);
    // The log's rotation is half of 1.2 along a unit axis, so 0.6; its translation isn't zero but
    // adds nothing.
    EXPECT_NEAR(dualQuatNorm(Pose{Quat(0, log.rotation), log.translation, 0}), 0.6f, 1e-6f);
    EXPECT_EQ(dualQuatNorm(Pose()), 0);
}

TEST(OneEuroPoseFilter, FollowsFasterWhileTurningWhateverTheQuaternionsSign) {
    constexpr float kFrame = 1.0f / 90;
    const auto shareFollowed = [](Quat rotation) {
        OneEuroPoseFilter filter;
        filter.reset();
        EXPECT_EQ(filter.filter({}, kFrame), Pose());
        // A time step of zero returns the last output, and the next call still starts from the
        // identity.
        EXPECT_EQ(filter.filter({rotation, Vec3::unitZ()}, 0), Pose());
        return filter.filter({rotation, Vec3::unitZ()}, kFrame).position.z;
    };
    // The smoothing factor of a low-pass at 0.591 Hz: its time constant is about 0.269 s, or 24.2
    // frames, so without a turn the position covers 1 / 25.2, near 0.04, in one frame.
    const float atRest = 1 / (1 + 1 / (kTwoPi * 0.591f) / kFrame);
    EXPECT_NEAR(shareFollowed({}), atRest, 1e-5);
    EXPECT_GT(shareFollowed(quatFromEuler(0.5f, 0, 0)), 4 * atRest);
    EXPECT_NEAR(shareFollowed(-quatFromEuler(0.01f, 0, 0)), shareFollowed(quatFromEuler(0.01f, 0, 0)), 1e-5);
}

TEST(OneEuroPoseFilter, ATurnBackCountsAsFastAsATurnOn) {
    // The smoothed change is a speed: a turn against the last one is blended as if it went on the same way.
    constexpr float kFrame = 1.0f / 90;
    const auto shareOfLastTurn = [](float lastTurn) {
        OneEuroPoseFilter filter;
        filter.reset();
        filter.filter({}, kFrame);
        const Pose previous = filter.filter({quatFromEuler(0.2f, 0, 0), {}}, kFrame);
        // Measured from the filtered rotation, not the raw 0.2, so that turns of 0.3 either way
        // are equally long.
        const Quat sample = quatFromEuler(rotationAngle(previous.rotation) + lastTurn, 0, 0);
        const Pose next = filter.filter({sample, {}}, kFrame);
        return rotationAngle(next.rotation * previous.rotation.conjugate()) /
               rotationAngle(sample * previous.rotation.conjugate());
    };
    const float on = shareOfLastTurn(0.3f);
    EXPECT_GT(on, 0.1f);
    EXPECT_NEAR(shareOfLastTurn(-0.3f), on, 1e-4f);
}

TEST(ControllerGestures, AThumbstickKeepsItsFirstAxisUntilItRests) {
    // One lock runs through these frames in order. On the tie at 0.65 the y axis wins, and (0.65 -
    // 0.3) / 0.7 gives 0.5. At (0.9, 0.1) y still holds the lock, so the large x is dropped; after
    // a rest, (-1, 0) can take x.
    const struct {
        Vec2 stick, filtered;
    } frames[] = {{{0.2f, -0.25f}, {}}, {{0.65f, 0.65f}, {0, 0.5f}}, {{0.9f, 0.1f}, {}}, {{0.3f, 0}, {}},
                  {{1, -1}, {0, -1}},   {{0.1f, 0.1f}, {}},          {{-1, 0}, {-1, 0}}};
    ThumbstickAxisLock lock{};
    for (const auto& [stick, filtered] : frames)
        EXPECT_TRUE(isNear(filterThumbstickAxes(lock, stick), filtered));
}

TEST(ControllerGestures, TheWorldFollowsBothHands) {
    const HandPair before{Pose::fromPosition({-1, 2, 0}), Pose::fromPosition({1, 2, 0})};
    const auto deltaFor = [&](const Pose& motion, const GrabLimits& limits = {}) {
        return twoHandedGrabDelta(before, {motion * before.first, motion * before.second}, limits);
    };
    // The axis of this roll runs through both hands, so they stay in place and just their own
    // rotations show it.
    const Pose roll = turnAbout({0, 2, 0}, Vec3::unitX(), 0.7f);
    const Pose swing{quatFromEuler(0.4f, 0, 0), {1, 2, 3}, 2};
    EXPECT_TRUE(isNear(deltaFor(swing), swing));
    EXPECT_TRUE(isNear(deltaFor(roll), roll));
    EXPECT_TRUE(isNear(deltaFor(roll, {.twistAxis = Vec3::unitZ()}), Pose()));
    EXPECT_EQ(deltaFor(swing, {.maxScaleRatio = 1.5f}).scale, 1.5f);
    // Hands that start at one point give no direction or spread to compare, so what remains is the
    // midpoint's move from the origin to (0, 2, 0).
    EXPECT_TRUE(isNear(twoHandedGrabDelta({}, before, {}), Pose::fromPosition({0, 2, 0})));
}

} // namespace
} // namespace morvane
