/*
 * Checks how grabs move a sculpted layer, from the numbers derived for one grab up to the layer
 * after the move. `grab` and `screwPose` build the input; the first tests compare derived records,
 * archives, single carried points and swept bounds with values worked out by hand, and the `Warp`
 * tests run `applyMove` on meshed spheres. The latter open a worker pool, mesh the sphere and
 * update its surface before the move, and update it again before measuring the mesh. The debug
 * switches and the timing flag outlive a test, so tests that set them set them back, and the debug
 * store is read under its lock.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <regex>

#include <gtest/gtest.h>

#include "engine/core/async/ProcessExecutors.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/reflect/BinaryArchiveReader.h"
#include "engine/reflect/BinaryArchiveWriter.h"
#include "engine/reflect/ValueCodec.h"
#include "engine/reflect/YAMLArchiveReader.h"
#include "engine/reflect/YAMLArchiveWriter.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/ops/warp/Warp.h"
#include "sculpt/ops/warp/WarpDebug.h"
#include "sculpt/ops/warp/WarpField.h"
#include "sculpt/volume/LevelSetDiagnostics.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using warp::makeWorldSpaceToolTransforms;

// One grab from `start` to `end`, which holds points in full within `inner` of its start and lets
// go at `outer`. With `kelvinlets` points beyond `outer` move too. Fields not set here keep their
// defaults, among them the strength, which carries a held point the whole way.
MoveToolState grab(const Pose& start, const Pose& end, float inner, float outer, bool kelvinlets = false) {
    MoveToolState state;
    state.Deformers = {{start, end}};
    state.ToolNumPoses = 1;
    state.ToolInnerOuterRadius = {inner, outer};
    state.ToolUseKelvinlets = kelvinlets;
    return state;
}

// The tolerance applies to each component, not to the length of the difference. A tolerance of 0
// asks for equal values.
void expectNear(Vec3 a, Vec3 b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

/// A turn by `angle` about the line through `axisPoint` along the unit `axis`, and a slide along it.
Pose screwPose(Vec3 axisPoint, Vec3 axis, float angle, float slide) {
    const Quat turn = quatFromAxisAngle(axis, angle);
    // Subtracting the turned axis point keeps the line in place. For a half turn about z through
    // (1, 0, 0) the turned point is (-1, 0, 0), so the position is (2, 0, 0), and the pose takes
    // (1, 0, 0) to -1 + 2 = 1 again. The slide is added afterwards and is not affected by the
    // turn, as it runs along the axis.
    return {turn, axisPoint - turn.rotate(axisPoint) + axis * slide, 1};
}

TEST(MoveToolState, AStillGrabDerivesNoMotionAndASlideDerivesAScrewAlongIt) {
    MoveToolState state;
    state.setNumDeformers(2);
    EXPECT_EQ(state.ToolNumPoses, 2);
    state.ToolInnerOuterRadius = {1, 4};
    // The comparisons of a still grab are exact: its derived motion must hold no rounding, or a
    // grab at rest would creep.
    const warp::DeformerRecord still = state.deformerRecord(Pose(), 0);
    EXPECT_EQ(still.motion.startMatrix, Mat4());
    EXPECT_EQ(still.motion.rotation, Mat3());
    EXPECT_EQ(still.motion.translation, Vec3());
    EXPECT_EQ(still.motion.scale, Vec3(1));
    EXPECT_EQ(still.motion.logMatrix, Mat3(Vec3(), Vec3(), Vec3()));
    EXPECT_EQ(still.screw.angle, 0);
    EXPECT_EQ(still.screw.displacement, 0);
    // With neither turn nor slide there is no direction to derive, and normalizing a zero vector
    // would divide by zero, so a fixed unit axis is expected.
    EXPECT_EQ(still.screw.axis, Vec3(1, 0, 0));
    EXPECT_EQ(still.screw.moment, Vec3());

    state.Deformers[1].endPose = Pose::fromPosition({0, 0, 2});
    // Without a turn the axis comes from the translation (0, 0, 2): its direction is the axis and
    // its length the displacement. The moment is zero, which puts the line through the origin.
    const warp::DeformerScrew slide = state.deformerRelativeTransform(Pose(), 1);
    EXPECT_EQ(slide.angle, 0);
    EXPECT_EQ(slide.axis, Vec3(0, 0, 1));
    EXPECT_FLOAT_EQ(slide.displacement, 2);
    EXPECT_EQ(slide.moment, Vec3());

    // The Kelvinlets' constants follow the frame's size, not its handedness.
    state.Deformers[1].endPose = Pose{quatFromAxisAngle({0, 1, 0}, 0.3f), {1, 0, 0}, 1.2f};
    const warp::DeformerTwist positive = state.deformerTwist(Pose::fromScale(2), 1);
    const warp::DeformerTwist negative = state.deformerTwist(Pose::fromScale(-2), 1);
    EXPECT_FLOAT_EQ(positive.translationGain, negative.translationGain);
    // Two gains of zero would pass the comparison above, so this asks for a real one.
    EXPECT_NE(positive.translationGain, 0);

    // A grab that shrinks to nothing is clamped before its logarithm.
    state.Deformers[1].endPose = Pose::fromScale(0);
    const warp::DeformerMotion collapsed = state.deformerMotion(Pose(), 1);
    EXPECT_EQ(collapsed.scale, Vec3(1e-9f));
    // The logarithm of 1e-9 is about -20.7, a number that can still be scaled by a weight; that of
    // 0 would be minus infinity.
    EXPECT_FLOAT_EQ(collapsed.logMatrix(0, 0), std::log(1e-9f));
}

TEST(MoveToolState, AGrabsRecordsHoldItsRelativeMotionAndTheScrewOfItsRigidPart) {
    // A turn of 0.6 about the line through (2, 0, -1) along (1, 2, 2) / 3 and a slide of 1.5 along it, growing by half,
    // seen through a frame that turns, moves and doubles.
    const Vec3 axisPoint(2, 0, -1), axis = normalize(Vec3(1, 2, 2));
    const Pose start{quatFromAxisAngle({1, 0, 0}, 0.3f), {4, 1, 0}, 2};
    Pose end = screwPose(axisPoint, axis, 0.6f, 1.5f) * start;
    // The product has the start's size of 2. Setting 3 gives a growth of 3 / 2 = 1.5 and leaves
    // the position and turn of the screw as they were.
    end.scale = 3;
    const Pose frame{quatFromAxisAngle({0, 0, 1}, 0.5f), {1, 2, 3}, 2};
    MoveToolState state = grab(start, end, 1, 4);
    const warp::DeformerRecord record = state.deformerRecord(frame, 0);

    // The motion takes the start to the end, turning and growing what is around it.
    const Pose framedStart = frame * start, framedEnd = frame * end;
    const Vec3 offset(0.25f, -0.5f, 1);
    // The turn is about an axis given outside the frame, so the offset is taken back through the
    // frame's rotation, turned there and brought forward again. The frame's uniform size cancels
    // out of this and is not needed.
    const Vec3 turnedOffset =
        frame.rotation.rotate(quatFromAxisAngle(axis, 0.6f).rotate(frame.rotation.inverse().rotate(offset)));
    const warp::DeformerMotion& motion = record.motion;
    // This is how the fields of a motion are to be read: grow about the start position, turn, put
    // the start position back, then translate. The translation is therefore the path of the start
    // position itself, not the offset that a matrix about the origin would hold.
    const auto applied = [&](Vec3 point) {
        return motion.startPosition + motion.rotation * ((point - motion.startPosition) * motion.scale) +
               motion.translation;
    };
    expectNear(applied(framedStart.position), framedEnd.position, 1e-4f);
    // A point beside the start shows the turn and the growth, which the start position alone
    // cannot, as it is the centre of both.
    expectNear(applied(framedStart.position + offset), framedEnd.position + turnedOffset * 1.5f, 1e-4f);
    expectNear(record.motion.startPosition, framedStart.position, 1e-5f);
    expectNear(record.motion.translation, framedEnd.position - framedStart.position, 1e-4f);
    expectNear(record.motion.scale, Vec3(1.5f), 1e-5f);
    // The start pose places the falloff's shape.
    const Mat4 startMatrix = framedStart.toMatrix();
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(record.motion.startMatrix(row, column), startMatrix(row, column), 1e-5f) << row << column;

    // The screw is that of the line as the frame places it; the sizes do not count.
    const Vec3 framedPoint = frame.transformPoint(axisPoint), framedAxis = frame.rotation.rotate(axis);
    expectNear(record.screw.axis, framedAxis, 1e-5f);
    EXPECT_NEAR(record.screw.angle, 0.6f, 1e-5f);
    // Lengths grow with the frame, so the slide of 1.5 becomes 3 in a frame of size 2. The angle
    // stays 0.6.
    EXPECT_NEAR(record.screw.displacement, 1.5f * 2, 1e-4f);
    // Taking away the part along the axis leaves the point of the line nearest to the origin.
    const Vec3 nearest = framedPoint - framedAxis * dot(framedPoint, framedAxis);
    // Any point of the line gives the same moment, since a step along the axis adds the cross
    // product of the axis with itself. For a unit axis, the axis crossed with the moment gives
    // back the nearest point. The order of the factors sets the sign.
    expectNear(record.screw.moment, cross(framedPoint, framedAxis), 1e-4f);
    expectNear(record.screw.nearestPoint(), nearest, 1e-4f);
}

TEST(MoveToolState, RoundTripsThroughBothArchives) {
    MoveToolState state;
    // Three deformers of different content, so that a lost, repeated or reordered entry shows. The
    // quaternion has w = 0 and z = 1, a half turn about z.
    state.Deformers = {{Pose(), Pose::fromPosition({1, 2, 3})},
                       {Pose{Quat(0, 0, 0, 1), {4, 5, 6}, 2}, Pose()},
                       {Pose::fromScale(3), Pose::fromPosition({-1, 0, 0})}};
    state.ToolNumPoses = 3;
    state.ToolInnerOuterRadius = {2, 5};
    state.ToolShape = SurfaceDeformation::Shape::RadialSquare;
    state.ToolKelvinletStiffness = 0.25f;

    YAMLArchiveWriter yaml(YamlMode::TopLevelObject);
    yaml.write(state);
    const std::string text = yaml.finish();
    // The text holds the shape by its name, so renaming the enumerator would change what is
    // written.
    EXPECT_NE(text.find("RadialSquare"), std::string::npos) << text;
    MoveToolState fromText;
    ASSERT_TRUE(YAMLArchiveReader(text, YamlMode::TopLevelObject, kCurrentArchiveVersion).read(fromText)) << text;
    // The poses have to come back exactly, with no tolerance for the trip through decimal text.
    EXPECT_EQ(fromText.Deformers, state.Deformers);
    EXPECT_EQ(fromText.ToolShape, state.ToolShape);
    EXPECT_EQ(fromText.ToolInnerOuterRadius, state.ToolInnerOuterRadius);

    BinaryArchiveWriter binary;
    binary.write(state);
    const std::vector<std::byte> bytes = binary.takeBytes();
    MoveToolState fromBytes;
    BinaryArchiveReader reader(bytes, kCurrentArchiveVersion);
    ASSERT_TRUE(reader.read(fromBytes));
    EXPECT_EQ(fromBytes.Deformers, state.Deformers);
    EXPECT_EQ(fromBytes.ToolKelvinletStiffness, 0.25f);
}

TEST(WorldSpaceToolTransforms, AFullyHeldPointMovesRigidlyAndAWeakerGripMovesItPartWay) {
    const Pose start = Pose::fromPosition({0, 0, 10});
    const Pose end{quatFromAxisAngle({0, 0, 1}, 0.4f), {3, 1, 12}, 1.25f};
    MoveToolState state = grab(start, end, 4, 8);
    const Vec3 point(1, 1, 10);
    // Undoing the start and applying the end is the whole rigid motion. The point lies 1.41 from
    // the start, within the inner radius of 4; its offset (1, 1, 0) turns by 0.4 and grows by 1.25
    // to about (0.66, 1.64, 0), which puts it near (3.66, 2.64, 12).
    const Vec3 rigid = (end * start.inverse()).transformPoint(point);
    expectNear(makeWorldSpaceToolTransforms(Pose(), state, 1).movePoint(point), rigid, 1e-5f);

    // Beyond the outer radius: the same bits.
    const Vec3 far(0, 0, 30);
    // This point is 20 from the start, well past the outer radius of 8.
    const Vec3 kept = makeWorldSpaceToolTransforms(Pose(), state, 1).movePoint(far);
    EXPECT_EQ(kept.x, far.x);
    EXPECT_EQ(kept.y, far.y);
    EXPECT_EQ(kept.z, far.z);

    // Half the strength on a slide: half the way.
    MoveToolState slide = grab(start, Pose::fromPosition({0, 0, 14}), 4, 8);
    slide.ToolStrength = 0.5f;
    // The slide runs from z = 10 to 14, so half of it is 2.
    expectNear(makeWorldSpaceToolTransforms(Pose(), slide, 1).movePoint(point), point + Vec3(0, 0, 2), 1e-4f);

    // A deformer that does not move moves nothing.
    expectNear(makeWorldSpaceToolTransforms(Pose(), grab(start, start, 4, 8), 1).movePoint(point), point, 0);

    // Two grabs over one point add their velocities.
    MoveToolState twice = grab(start, Pose::fromPosition({0, 0, 12}), 4, 8);
    twice.ToolStrength = 0.5f;
    twice.Deformers.push_back({start, Pose::fromPosition({2, 0, 10})});
    // At half strength the first grab gives half of (0, 0, 2) and the second half of (2, 0, 0),
    // together (1, 0, 1). Averaging the two would give half of that.
    expectNear(makeWorldSpaceToolTransforms(Pose(), twice, 1).movePoint(point), point + Vec3(1, 0, 1), 1e-4f);
}

TEST(WorldSpaceToolTransforms, AMoveAndAScrewTwistCarryKnownPointsByKnownDisplacements) {
    constexpr float kInner = 2, kOuter = 6;
    const Pose start{quatFromAxisAngle({1, 0, 0}, 0.3f), {4, 1, 0}, 1};
    // Within the inner radius, in the falloff twice, and beyond the outer radius.
    constexpr size_t kPoints = 4;
    // The distances from the start are 1.22, 3.16, 5 and 7, which between the radii 2 and 6 give
    // weights of 1, about 0.80, about 0.16 and 0.
    const Vec3 offsets[kPoints] = {{0.5f, -0.5f, 1}, {0, 3, 1}, {0, 0, 5}, {7, 0, 0}};
    // The falloff's weight, by the default curve.
    const auto heldBy = [&](Vec3 point) {
        // `u` falls from 1 at the inner radius to 0 at the outer one, and the clamp holds it there
        // beyond them. At a distance of 5 it is 1 - 3 / 4 = 0.25, and the curve gives 0.0625 * 2.5
        // = 0.156.
        const float u = std::clamp(1 - (length(point - start.position) - kInner) / (kOuter - kInner), 0.f, 1.f);
        return u * u * (3 - 2 * u);
    };
    // The elastic positions belong to the start, offsets and radii above and to a stiffness of 1;
    // changing one of these calls for new rows. The fourth point moves in both cases although it
    // lies beyond the outer radius, as from x = 11 to 11.67 in the move.
    const struct {
        const char* name;
        Vec3 axisPoint, axis;
        float angle, slide;
        /// Where an elastic solid of stiffness 1 takes the same points.
        Vec3 elastic[kPoints];
    } cases[] = {
        {"move",
         {},
         normalize(Vec3(2, 0, 1)),
         0,
         std::sqrt(5.f),
         {{6.326481f, 0.4675595f, 1.961901f},
          {5.004326f, 3.984071f, 1.496853f},
          {4.425233f, 1, 5.401843f},
          {11.67442f, 1, 0.04784628f}}},
        {"screw twist",
         {2, 0, -1},
         normalize(Vec3(1, 2, 2)),
         0.6f,
         1.5f,
         {{5.205721f, 2.067659f, 1.081543f},
          {3.795223f, 5.022834f, 1.717539f},
          {4.474358f, 1.156223f, 5.138157f},
          {11.04456f, 1.263976f, -0.1512645f}}},
    };
    for (const auto& [name, axisPoint, axis, angle, slide, elastic] : cases) {
        const Pose end = screwPose(axisPoint, axis, angle, slide) * start;
        MoveToolState solid = grab(start, end, kInner, kOuter, true);
        solid.ToolKelvinletStiffness = 1;
        for (size_t i = 0; i < kPoints; ++i) {
            // The points are given relative to the start, so the fourth, for instance, lies at
            // (11, 1, 0).
            const Vec3 point = start.position + offsets[i];
            // A grab that holds a point at weight w carries it along the same screw, w of the way.
            const float weight = heldBy(point);
            // Weighting the angle and the slide keeps a half-held point on the screw's path, where
            // blending between the point and its end would cut across the arc. In the screw twist
            // the second point turns by about 0.48 and slides by about 1.19.
            const Vec3 moved =
                makeWorldSpaceToolTransforms(Pose(), grab(start, end, kInner, kOuter), 1).movePoint(point);
            // At weight 0 the point must come back unchanged, not merely close, so this branch
            // compares without tolerance.
            if (weight == 0)
                EXPECT_EQ(moved, point) << name << ' ' << i;
            else
                expectNear(moved, screwPose(axisPoint, axis, weight * angle, weight * slide).transformPoint(point),
                           1e-4f);
            const Vec3 carried = makeWorldSpaceToolTransforms(Pose(), solid, 1).movePoint(point);
            expectNear(carried, elastic[i], 1e-4f);
        }
    }
}

TEST(WorldSpaceToolTransforms, AnElasticGrabCarriesItsCentreAndSofterMaterialLessFar) {
    const Pose start = Pose::fromPosition({0, 0, 0});
    // With an inner radius of 0 no region is held rigidly, so what the centre does comes from the
    // elastic formula alone.
    MoveToolState state = grab(start, Pose::fromPosition({0.5f, 0, 0}), 0, 10, true);
    state.ToolKelvinletStiffness = 1;
    const Vec3 centre = makeWorldSpaceToolTransforms(Pose(), state, 1).movePoint({0, 0, 0});
    expectNear(centre, {0.5f, 0, 0}, 0.02f);
    // The displacement fades with distance.
    EXPECT_LT(makeWorldSpaceToolTransforms(Pose(), state, 1).movePoint({0, 15, 0}).x, 0.5f * centre.x);
    state.ToolKelvinletStiffness = 2;
    // In this grab the stiffness divides the displacement: 0.5 at stiffness 1 becomes 0.25 at 2.
    EXPECT_NEAR(makeWorldSpaceToolTransforms(Pose(), state, 1).movePoint({0, 0, 0}).x, 0.25f, 0.01f);
}

TEST(WorldSpaceToolTransforms, SweptBoundsCoverTheShapesAlongTheMotion) {
    // The box reaches 2 to each side of its pose, so a slide from x = 0 to 10 covers -2 to 12
    // there and -2 to 2 across.
    const Aabb3f box = warp::sweptBoxBounds(Pose(), Pose::fromPosition({10, 0, 0}), 2);
    expectNear(box.min, {-2, -2, -2}, 1e-5f);
    expectNear(box.max, {12, 2, 2}, 1e-5f);
    // For a size of 1 the capsule reaches 1 across but 2 along its own z axis, so z spans -2 to 2
    // while y, the direction of the slide, spans -1 to 5 + 1 = 6.
    const Aabb3f capsule = warp::sweptCapsuleBounds(Pose(), Pose::fromPosition({0, 5, 0}), 1);
    expectNear(capsule.min, {-1, -1, -2}, 1e-5f);
    expectNear(capsule.max, {1, 6, 2}, 1e-5f);
}

double sphereVolume(double radius) {
    return 4.0 / 3.0 * std::numbers::pi * radius * radius * radius;
}

TEST(Warp, PullingTheTopOfASphereRaisesItAndKeepsItClosed) {
    // Locals are destroyed in reverse order, so declaring the pool's scope first keeps it open
    // until the level set is gone.
    const RealtimePoolScope workers(3);
    const auto levelSet = makeMeshedLevelSet(analyticSphere(30));
    levelSet->updateSurface();
    const double volume = meshVolume(*levelSet->state());
    const MoveToolState state = grab(Pose::fromPosition({0, 0, 30}), Pose::fromPosition({0, 0, 36}), 4, 12);
    ASSERT_TRUE(warp::applyMove(state, Pose(), *levelSet));
    // The mesh follows the moved distances with this update, and the volume and topology below are
    // read from the mesh.
    levelSet->updateSurface();
    EXPECT_TRUE(levelSet->checkConsistency());
    EXPECT_TRUE(meshTopology(*levelSet->state()).isClosed());
    // Lifting a disc of radius 4, the fully held part, by 6 voxels would add about 300, so 100 is
    // a cautious lower bound on a volume of about 113,000.
    EXPECT_GT(meshVolume(*levelSet->state()), volume + 100);
    // The pole sits at the grab's start and is held in full, so the surface must arrive where the
    // grab ends. The opposite pole is 60 away, far past the outer radius of 12.
    EXPECT_NEAR(levelSet->getDistance({0, 0, 36}), 0, 0.3f);
    EXPECT_NEAR(levelSet->getDistance({0, 0, -30}), 0, 0.1f);
}

TEST(Warp, CarryingAWholeSphereAwayLeavesNoTraceAndKeepsItsVolume) {
    const RealtimePoolScope workers(3);
    const auto levelSet = makeMeshedLevelSet(analyticSphere(10));
    levelSet->updateSurface();
    const double volume = meshVolume(*levelSet->state());
    // Scene units are half voxels.
    const Pose voxelToWorld = Pose::fromScale(0.5f);
    // The grab is given in the world: its inner radius of 10 is 20 voxels, which holds the whole
    // sphere in full, and its slide of 20 is 40 voxels.
    const MoveToolState state = grab(Pose(), Pose::fromPosition({20, 0, 0}), 10, 12);
    ASSERT_TRUE(warp::applyMove(state, voxelToWorld, *levelSet));
    levelSet->updateSurface();
    EXPECT_TRUE(levelSet->checkConsistency());
    EXPECT_GT(levelSet->getDistance({0, 0, 0}), 0);
    // Deep inside the carried sphere the distance has to be the clamped end value exactly. The old
    // centre must now read as outside.
    EXPECT_EQ(levelSet->getDistance({40, 0, 0}), kInsideDistance);
    EXPECT_NEAR(meshVolume(*levelSet->state()), volume, 0.01 * volume);
    // The first check allows a drift of one percent from the mesh before the move; this one
    // measures against the ideal sphere of about 4189 cubic voxels, so that a mesh wrong from the
    // start cannot pass.
    EXPECT_NEAR(meshVolume(*levelSet->state()), sphereVolume(10), 0.01 * sphereVolume(10));
}

TEST(Warp, WithTheTimingLogsOnAMoveTellsHowLongItsStepsTookAndWhatItsMeshAndVolumeHeld) {
    const RealtimePoolScope workers(3);
    const std::vector<std::string> expected{"eraseblocks = ",         "copy into level set = ",
                                            "Total move time = ",     "Move mesh memory usage = ",
                                            "Move mesh triangles = ", "Move CompactLevelSet memory usage = "};
    for (const bool timed : {false, true}) {
        const auto levelSet = makeMeshedLevelSet(analyticSphere(10));
        levelSet->updateSurface();
        // The flag is set after the sphere is built and meshed, and cleared right after the move,
        // so that the captured lines are those of the move alone.
        sculptTimingLogsEnabled = timed;
        const LogCapture log;
        // Carried away whole, so that its old place is erased.
        ASSERT_TRUE(warp::applyMove(grab(Pose(), Pose::fromPosition({40, 0, 0}), 10, 12), Pose(), *levelSet));
        sculptTimingLogsEnabled = false;
        // The matches are collected in the order they are logged, so comparing the lists checks
        // the order and the number of the lines as well as their presence.
        std::vector<std::string> seen;
        for (const std::string& line : log.lines())
            for (const std::string& start : expected)
                if (line.find(start) != std::string::npos) seen.push_back(start);
        EXPECT_EQ(seen, timed ? expected : std::vector<std::string>{}) << "timed " << timed;
        if (!timed) continue;
        // Of the six lines two give a memory usage, one for the mesh and one for the
        // `CompactLevelSet`.
        EXPECT_EQ(log.count(" bytes"), 2);
        // The durations are milliseconds with one decimal, at least four characters wide.
        const std::regex duration(".*(eraseblocks|copy into level set|Total move time) = [ \\d]{2,}\\.\\d$");
        // The pattern wants at least two spaces or digits before the point, so a duration of 3.4
        // has to be padded to fit. Three of the six lines are durations; the others give sizes and
        // a count.
        EXPECT_EQ(std::ranges::count_if(log.lines(),
                                        [&](const std::string& line) { return std::regex_match(line, duration); }),
                  3);
    }
}

TEST(Warp, AnElasticGrabDropsMovesUnderAQuarterVoxelAndKeepsTheSurfaceClosed) {
    const RealtimePoolScope workers(3);
    const auto levelSet = makeMeshedLevelSet(analyticSphere(20));
    levelSet->updateSurface();
    const uint64_t before = fingerprint(levelSet->blocks());
    // At stiffness 1 the centre of the grab goes no farther than about the grab itself, 0.2
    // voxels, and the rest less. So no vertex passes the quarter voxel and the blocks must keep
    // their fingerprint.
    MoveToolState nudge = grab(Pose::fromPosition({0, 0, 20}), Pose::fromPosition({0, 0, 20.2f}), 0, 8, true);
    nudge.ToolKelvinletStiffness = 1;
    ASSERT_TRUE(warp::applyMove(nudge, Pose(), *levelSet));
    EXPECT_EQ(fingerprint(levelSet->blocks()), before);

    // The copy keeps the elastic model and the stiffness of 1; the new end makes the pull 3
    // voxels.
    MoveToolState pull = nudge;
    pull.Deformers[0].endPose = Pose::fromPosition({0, 0, 23});
    ASSERT_TRUE(warp::applyMove(pull, Pose(), *levelSet));
    levelSet->updateSurface();
    EXPECT_NEAR(levelSet->getDistance({0, 0, 23}), 0, 0.5f);
    // A shift of a quarter voxel along z would already fail this bound, so the far pole has to
    // stay put.
    EXPECT_NEAR(levelSet->getDistance({0, 0, -20}), 0, 0.1f);
    EXPECT_TRUE(levelSet->checkConsistency());
    EXPECT_TRUE(meshTopology(*levelSet->state()).isClosed());
}

TEST(Warp, TheDebugSwitchesKeepWhatTheLastMoveDidInTheWorldAndApplyMoveOffMovesNothing) {
    const RealtimePoolScope workers(3);
    const auto levelSet = makeMeshedLevelSet(analyticSphere(30));
    levelSet->updateSurface();
    // Voxels of half a unit, the sphere's centre at (10, 0, 0) in the world.
    const Pose voxelToWorld{Quat(), {10, 0, 0}, 0.5f};
    // In the world the sphere has a radius of 15, so its top is at (10, 0, 15). The grab's 3 units
    // are 6 voxels, and the outer radius of 6 units is 12 voxels.
    const MoveToolState state = grab(Pose::fromPosition({10, 0, 15}), Pose::fromPosition({10, 0, 18}), 2, 6);
    warp::DebugSwitches& switches = warp::warpDebugSwitches();
    // This copy is what the shared switches are set back to at the end.
    const warp::DebugSwitches initial = switches;
    // The lists are returned by value, so they can be read after the lock is released and after a
    // later move has replaced them. Indexing the store adds an empty entry for a layer that has
    // none.
    const auto lastMove = [&] {
        const std::lock_guard lock(warp::debugLock());
        return warp::debugStore()[levelSet.get()];
    };

    switches.showSpheres = switches.showAabb = switches.showDeformedAabb = switches.showBlocksToMove = true;
    ASSERT_TRUE(warp::applyMove(state, voxelToWorld, *levelSet));
    const warp::DebugLists shown = lastMove();
    ASSERT_EQ(shown.spheres.size(), 1u);
    // The sphere is shown in world coordinates: the centre is the grab's start, and the radius is
    // the outer one.
    expectNear(shown.spheres[0].center, {10, 0, 15}, 1e-4f);
    EXPECT_NEAR(shown.spheres[0].radius, 6, 1e-4f);
    const auto boxesOf = [&](color4 color) {
        return std::ranges::count(shown.boxes, color, &warp::DebugLists::Box::color);
    };
    EXPECT_GT(boxesOf(warp::kDebugGreen), 1) << "the region and the moved blocks";
    ASSERT_EQ(boxesOf(warp::kDebugMagenta), 1);
    const auto moved = std::ranges::find(shown.boxes, warp::kDebugMagenta, &warp::DebugLists::Box::color);
    // The new top is at z = 18 in the world, so 17.5 lies just under it.
    EXPECT_TRUE(moved->box.contains({10, 0, 17.5f})) << "the moved triangles reach up to the new top";
    // The switches for these two lists were left as they were, and nothing is recorded for them.
    EXPECT_TRUE(shown.vertices.empty());
    EXPECT_TRUE(shown.spans.empty());

    // A move of another layer shows its own work only: what this layer's move showed goes.
    const auto other = makeMeshedLevelSet(analyticSphere(10));
    other->updateSurface();
    ASSERT_TRUE(
        warp::applyMove(grab(Pose::fromPosition({0, 0, 10}), Pose::fromPosition({0, 0, 12}), 2, 6), Pose(), *other));
    {
        const std::lock_guard lock(warp::debugLock());
        // The store starts anew with each move, so entries do not pile up for layers that may be
        // gone.
        EXPECT_EQ(warp::debugStore().size(), 1u);
        EXPECT_FALSE(warp::debugStore().contains(levelSet.get()));
        EXPECT_TRUE(warp::debugStore().contains(other.get()));
    }

    // Assigning a fresh value drops the four switches set above and names the one that lets the
    // move run.
    switches = warp::DebugSwitches{.applyMove = true};
    ASSERT_TRUE(warp::applyMove(state, voxelToWorld, *levelSet));
    const warp::DebugLists quiet = lastMove();
    EXPECT_TRUE(quiet.spheres.empty() && quiet.boxes.empty() && quiet.vertices.empty() && quiet.spans.empty());

    // The first move left the top at voxel 36. That is 3 units from the grab's start, where the
    // falloff weight is about 0.84, so the second move lifted it by about 5 more, to 41. Voxel 42
    // is thus close to the surface, where another move would show.
    const float top = levelSet->getDistance({0, 0, 42});
    switches.applyMove = false;
    // A move that is switched off still reports success.
    ASSERT_TRUE(warp::applyMove(state, voxelToWorld, *levelSet));
    switches = initial;
    EXPECT_EQ(levelSet->getDistance({0, 0, 42}), top);
}

// An elastic grab reaches the whole layer, and its sphere is shown as the unbounded one it is.
TEST(Warp, TheSpheresShownForAnElasticGrabAreUnbounded) {
    const RealtimePoolScope workers(3);
    warp::DebugSwitches& switches = warp::warpDebugSwitches();
    const warp::DebugSwitches initial = switches;
    switches = warp::DebugSwitches{.applyMove = true, .showSpheres = true};
    const auto levelSet = makeMeshedLevelSet(analyticSphere(30));
    levelSet->updateSurface();
    const Pose voxelToWorld{Quat(), {10, 0, 0}, 0.5f};
    ASSERT_TRUE(warp::applyMove(grab(Pose::fromPosition({10, 0, 15}), Pose::fromPosition({10, 0, 18}), 2, 6, true),
                                voxelToWorld, *levelSet));
    switches = initial;
    // The list below is read through a reference, so the lock is held to the end of the test.
    const std::lock_guard lock(warp::debugLock());
    const std::vector<Sphere>& spheres = warp::debugStore()[levelSet.get()].spheres;
    ASSERT_EQ(spheres.size(), 1u);
    expectNear(spheres[0].center, {10, 0, 15}, 1e-4f);
    // The unbounded radius reads here as half the largest float, a finite number that a test for
    // infinity would miss.
    EXPECT_EQ(spheres[0].radius, std::numeric_limits<float>::max() * 0.5f);
}

TEST(Warp, TheBlocksToMoveShowForAFalloffGrabAndNotForAnElasticOne) {
    const RealtimePoolScope workers(3);
    warp::DebugSwitches& switches = warp::warpDebugSwitches();
    const warp::DebugSwitches initial = switches;
    switches = warp::DebugSwitches{.applyMove = true, .showBlocksToMove = true};
    const struct {
        bool kelvinlets;
        bool shown;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kelvinlets " << c.kelvinlets);
        // Each case gets its own sphere, since the move changes the one it runs on.
        const auto levelSet = makeMeshedLevelSet(analyticSphere(20));
        levelSet->updateSurface();
        ASSERT_TRUE(
            warp::applyMove(grab(Pose::fromPosition({0, 0, 20}), Pose::fromPosition({0, 0, 24}), 2, 6, c.kelvinlets),
                            Pose(), *levelSet));
        const std::lock_guard lock(warp::debugLock());
        // Green also marks the region of a move, as the test above counts it, but the switch for
        // that is not set here, so green boxes can stand for the moved blocks.
        EXPECT_EQ(std::ranges::count(warp::debugStore()[levelSet.get()].boxes, warp::kDebugGreen,
                                     &warp::DebugLists::Box::color) > 0,
                  c.shown);
    }
    switches = initial;
}

// A grab that blows the surface up past what one conversion can hold fails, says so, and leaves the layer as it was.
TEST(Warp, AMoveWhoseSurfaceCannotBeConvertedBackFailsAndSaysWhichToolFailed) {
    const RealtimePoolScope workers(3);
    const auto levelSet = makeMeshedLevelSet(analyticSphere(10));
    levelSet->updateSurface();
    const uint64_t before = fingerprint(levelSet->blocks());
    const LogCapture log;
    // The inner radius of 12 holds the whole sphere, so its radius would grow from 10 to 50,000
    // voxels.
    EXPECT_FALSE(warp::applyMove(grab(Pose(), Pose::fromScale(5000), 12, 14), Pose(), *levelSet));
    EXPECT_EQ(log.count("WarpTool is failing to convert the mesh to SDF. The source level set is: Uncorrupted"), 1);
    // The message has to name the warp and not another tool.
    EXPECT_EQ(log.count("SurfaceTool is failing"), 0);
    EXPECT_EQ(log.count("Failed to create CompactLevelSet"), 1);
    // The failed move must leave the blocks as they were, so a caller can carry on with the layer.
    EXPECT_EQ(fingerprint(levelSet->blocks()), before);
}

TEST(Warp, TwoGrabsAtOppositePolesMoveInPassesOfTheirOwnAndBothLand) {
    const RealtimePoolScope workers(3);
    const auto levelSet = makeMeshedLevelSet(analyticSphere(30));
    levelSet->updateSurface();
    const double volume = meshVolume(*levelSet->state());
    // Far enough apart that what each sweeps stays clear of the other by more than a block.
    MoveToolState state = grab(Pose::fromPosition({0, 0, 30}), Pose::fromPosition({0, 0, 36}), 4, 12);
    // The second grab mirrors the first. With the outer radius of 12 one reaches from z = 18 to 48
    // and the other from -18 to -48, which leaves 36 voxels between them.
    state.Deformers.push_back({Pose::fromPosition({0, 0, -30}), Pose::fromPosition({0, 0, -36})});
    state.ToolNumPoses = 2;
    ComposedProgressTracker progress;
    ASSERT_TRUE(warp::applyMove(state, Pose(), *levelSet, &progress));
    // The progress must come to exactly 1 over both passes together.
    EXPECT_EQ(progress.progress(), 1.0f);
    levelSet->updateSurface();
    EXPECT_TRUE(levelSet->checkConsistency());
    EXPECT_TRUE(meshTopology(*levelSet->state()).isClosed());
    // Two pulls like the one in the single-grab test, so twice its bound of 100.
    EXPECT_GT(meshVolume(*levelSet->state()), volume + 200);
    EXPECT_NEAR(levelSet->getDistance({0, 0, 36}), 0, 0.3f);
    EXPECT_NEAR(levelSet->getDistance({0, 0, -36}), 0, 0.3f);
    // The equator stays where it was.
    EXPECT_NEAR(levelSet->getDistance({30, 0, 0}), 0, 0.1f);
}

TEST(Warp, GrabsWhoseSweptBlocksMeetOrAreElasticShareOnePassAndOthersRunOneEach) {
    const RealtimePoolScope workers(3);
    const auto levelSet = makeMeshedLevelSet(analyticSphere(10));
    levelSet->updateSurface();
    // Held still with an outer radius of 4, a grab at x = 0 sweeps the blocks of x in [-16, 16] with its margins. One
    // at x = 34 starts its blocks at 16, touching them; one at x = 42 starts them at 24, clear of them.
    const struct {
        float secondGrabX;
        bool kelvinlets;
        size_t passes;
    } cases[] = {{34, false, 1}, {42, false, 2}, {42, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "second grab at x " << c.secondGrabX << ", kelvinlets " << c.kelvinlets);
        // The grabs start and end at the same pose, so they move nothing and one level set serves
        // the three cases. Their reach alone decides how they are grouped.
        MoveToolState state = grab(Pose(), Pose(), 2, 4, c.kelvinlets);
        const Pose second = Pose::fromPosition({c.secondGrabX, 0, 0});
        state.Deformers.push_back({second, second});
        state.ToolNumPoses = 2;
        ComposedProgressTracker progress;
        ASSERT_TRUE(warp::applyMove(state, Pose(), *levelSet, &progress));
        // The tracker gets one child for each pass, which makes the grouping visible from outside.
        // The last case repeats x = 42, where grabs with a falloff part, to show that elastic ones
        // share a pass at any such distance.
        EXPECT_EQ(progress.children().size(), c.passes);
        EXPECT_EQ(progress.progress(), 1.0f);
    }
}

TEST(Warp, AGrabThatReachesNoSurfaceChangesNothing) {
    const RealtimePoolScope workers(3);
    const auto levelSet = makeMeshedLevelSet(analyticSphere(10));
    levelSet->updateSurface();
    const uint64_t before = fingerprint(levelSet->blocks());
    // Far from the surface, and on it without moving: each pass is over as soon as it finds nothing to do.
    for (const MoveToolState& state : {grab(Pose::fromPosition({100, 0, 0}), Pose::fromPosition({104, 0, 0}), 2, 4),
                                       grab(Pose::fromPosition({10, 0, 0}), Pose::fromPosition({10, 0, 0}), 2, 4)}) {
        ComposedProgressTracker progress;
        ASSERT_TRUE(warp::applyMove(state, Pose(), *levelSet, &progress));
        // A pass that ends early still has to complete its share of the progress, or a caller
        // would be left waiting short of 1.
        EXPECT_EQ(progress.progress(), 1.0f);
    }
    // A default state, on which no grab was set up, has to succeed without touching the layer too.
    ASSERT_TRUE(warp::applyMove(MoveToolState(), Pose(), *levelSet));
    // The layer must also still count as clean, which equal block contents alone would not prove.
    EXPECT_TRUE(levelSet->isClean());
    EXPECT_EQ(fingerprint(levelSet->blocks()), before);
}

} // namespace
} // namespace morvane::test
