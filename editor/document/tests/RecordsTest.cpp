/*
 * Checks small value records against results worked out by hand: primitive parameters through the
 * signed distance functions made from them, repetitions through the poses of their copies, and the
 * camera through projected points. Most cases take a point whose image or distance is known and
 * compare it within a small tolerance.
 */
#include "editor/document/records/CameraConfig.h"
#include "editor/document/records/PrimitiveDisplay.h"
#include "editor/document/records/Repetition.h"
#include "engine/math/testing/MathAssertions.h"
#include "tests/support/ExpectAssertion.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

using enum PrimClass;

// Takes a point in scene space; the function itself works in the shape's own space, hence the
// inverse pose.
float distanceAt(const PosedSdFunction& shape, Vec3 point) {
    return shape.function.signedDistanceAt(shape.pose.inverse(), point);
}

TEST(Primitives, SurfacesPassWhereTheParametersSay) {
    // Points are in the shape's own space. The cylinder's (0.6, 0.8, 3) is on its rim, as 0.36 +
    // 0.64 = 1. The capsule with taper 0.5 ends at 2 + 0.5 = 2.5, while a z extent of -2 turns it
    // round, so the full radius is on top: 2 + 1 = 3.
    const struct {
        PrimClass type;
        ShapeParams params;
        Vec3 onSurface;
    } cases[] = {
        {Ellipsoid, {.halfExtent = {2, 2, 2}}, {0, 0, 2}},
        {Ellipsoid, {.halfExtent = {-1, 2, 3}}, {0, 2, 0}},
        {Cuboid, {.halfExtent = {1, 2, 3}}, {1, 2, 3}},
        {Cylinder, {.halfExtent = {1, 1, 3}}, {0.6f, 0.8f, 3}},
        {TrianglePrism, {.halfExtent = {1, 2, 3}, .shear = 0.5f}, {0, 0, 3}},
        {Ngon, {.halfExtent = {1, 1, 3}}, {0, 0, -3}},
        {Capsule, {.halfExtent = {1, 1, 2}, .taper = 0.5f}, {0, 0, 2.5f}},
        {Capsule, {.halfExtent = {1, 1, -2}, .taper = 0.5f}, {0, 0, 3}},
        {Ovoid, {.halfExtent = {1, 1, 2}}, {0, 0, -3}},
        {Gouge, {.halfExtent = {1, 1, 2}, .fillet = 0.5f}, {1, 0, 0}},
        {Torus, {.halfExtent = {3, 3, 1}}, {3, 0, 1}},
        {CubicBezier, {.pinch = 0, .radius = 0.05f}, {-0.125f, 0.05f, 0}},
        {Spline, {.halfExtent = {1, 1, 1}}, {0, 1, 0}},
    };
    // Turned, shifted and scaled at once, so a conversion that drops one of the three misses the
    // surface.
    const Pose pose{quatFromAxisAngle(Vec3::unitX(), 1), {5, 6, 7}, 2};
    for (const auto& [type, params, onSurface] : cases) {
        const PosedSdFunction shape = makeSdFunction({type, params}, pose, pose);
        const Vec3 point = pose.transformPoint(onSurface);
        EXPECT_NEAR(distanceAt(shape, point), 0, 2e-3) << enumName(type);
        // The bound is in the shape's own space, so the scene point is taken back there first.
        EXPECT_TRUE(shape.function.bound().expanded(1e-4f).contains(shape.pose.inverseTransformPoint(point)))
            << enumName(type);
    }
}

TEST(Primitives, ASplineSweepsBetweenItsTwoPoses) {
    // The first pose gives a ball of radius 2 at y = 10, the second one of radius 1 at y = -4.
    // From 13 it is 13 - 12 = 1 to the top, and from -8 it is -5 + 8 = 3 to the bottom.
    const PosedSdFunction shape =
        makeSdFunction({Spline, {.halfExtent = Vec3(1.0f)}}, {Quat(), {0, 10, 0}, 2}, Pose::fromPosition({0, -4, 0}));
    EXPECT_NEAR(distanceAt(shape, {0, 13, 0}), 1, 1e-4);
    EXPECT_NEAR(distanceAt(shape, {0, -8, 0}), 3, 1e-4);
}

// The box of the control points would be too large: the first curve's y is 12t(1 - t), which peaks
// at 3 although its control points reach 4. The second curve is flat in z.
TEST(Primitives, BezierBoundsAreTight) {
    const std::array<Vec3, 4> curves[] = {{{{0, 0, 0}, {0, 4, 1}, {3, 4, -2}, {3, 0, 0}}},
                                          {{{1, 2, 3}, {-5, 9, 3}, {8, -7, 3}, {2, 1, 3}}}};
    for (const auto& [p0, p1, p2, p3] : curves) {
        Aabb3f sampled;
        for (int step = 0; step <= 1000; ++step) {
            const float t = step / 1000.0f;
            const Vec3 middle = lerp(p1, p2, t);
            // Repeated interpolation evaluates the curve at t without using the polynomial that
            // the bounds are derived from.
            sampled.extend(lerp(lerp(lerp(p0, p1, t), middle, t), lerp(middle, lerp(p2, p3, t), t), t));
        }
        EXPECT_TRUE(isNear(cubicBezierBounds(p0, p1, p2, p3).min, sampled.min, 1e-4f));
        EXPECT_TRUE(isNear(cubicBezierBounds(p0, p1, p2, p3).max, sampled.max, 1e-4f));
    }
}

TEST(Primitives, EveryClassHasANameAndAnUnsetOneNoShape) {
    for (int32_t type = 0; type < kPrimClassCount; ++type)
        EXPECT_STRNE(primClassDisplayName(PrimClass(type)).text(), primClassDisplayName(PrimClass(type)).id());
    EXPECT_FALSE(makeSdFunction({PrimClass::ParametricStamp}).function.isValid());
    // The two calls below together must account for both expected reports.
    test::ExpectAssertion reported("Invalid primitive class", 2);
    EXPECT_FALSE(makeSdFunction({}).function.isValid());
    EXPECT_FALSE(primitiveHasTaper(kNoPrimClass));
}

TEST(Repetition, AMirrorAloneUsesItsOwnAxis) {
    const Repetition mirror{.mirrorEnable = true, .mirrorAxis = 1};
    // Copy 0 is the original and copy 1 its image; axis 1 negates y.
    EXPECT_TRUE(isNear(mirror.instancePose(1).transformPoint({1, 2, 3}), Vec3(1, -2, 3), 1e-6f));
}

TEST(Repetition, RadialCopiesTurnInOrderAndTheirMirrorImagesReflectAcrossTheAxisAfterTheRadialOneFirst) {
    Repetition repetition{.radialEnable = true, .radialCount = 4, .radialAxis = 2};
    const Vec3 point{1, 2, 3};
    // Quarter turns about z take (x, y) to (-y, x), starting with the unturned copy.
    const Vec3 turned[] = {{1, 2, 3}, {-2, 1, 3}, {-1, -2, 3}, {2, -1, 3}};
    for (int32_t copy = 0; copy < 4; ++copy)
        EXPECT_TRUE(isNear(repetition.instancePose(copy).transformPoint(point), turned[copy], 1e-5f)) << copy;

    // With the radial copies on, the mirror's own axis gives way to the one after the radial axis.
    repetition.mirrorEnable = true;
    repetition.mirrorAxis = 1;
    ASSERT_EQ(repetition.copyCount(), 8);
    // The axis after z wraps round to x. The point is reflected first and turned second: (1, 2)
    // becomes (-1, 2) and then (-2, -1). The opposite order would give (2, 1).
    const Vec3 mirrored[] = {{-1, 2, 3}, {-2, -1, 3}, {1, -2, 3}, {2, 1, 3}};
    for (int32_t copy = 0; copy < 4; ++copy)
        EXPECT_TRUE(isNear(repetition.instancePose(copy + 4).transformPoint(point), mirrored[copy], 1e-5f)) << copy;
}

TEST(CameraConfig, ProjectsWithReversedDepth) {
    CameraConfig camera{.camType = CameraType::Perspective, .fov = 90, .aspect = 2};
    // The field of view is vertical: at 90 degrees and a depth of 0.01 the half height is 0.01,
    // and aspect 2 makes the half width 0.02. This near depth maps to 1.
    EXPECT_TRUE(isNear(projectPoint(camera.projectionMatrix(), {0.02f, 0.01f, -0.01f}), Vec3(1, 1, 1), 1e-5f));
    camera.camType = CameraType::Orthographic;
    // The orthographic volume starts behind the camera, at z = +1, and its far end maps to -1.
    EXPECT_TRUE(isNear(projectPoint(camera.projectionMatrix(), {1, 0.5f, 1}), Vec3(1, 1, 1), 1e-5f));
    EXPECT_NEAR(projectPoint(camera.projectionMatrix(), {0, 0, -camera.far()}).z, -1, 1e-5);
    EXPECT_NE(CameraConfig{.focusDistance = 0}, CameraConfig());
}

} // namespace
} // namespace zq
