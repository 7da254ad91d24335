/*
 * Checks the signed distances of shape descriptors against values worked out by hand, against
 * brute-force searches and, for the block kernels, against the scalar evaluator voxel by voxel.
 * Shapes come either raw from shapeOf, which takes the stored parameters as they are, or from the
 * SdFunction builders, which turn sizes and edge features into such parameters. The list from
 * sampleShapes feeds both the test of bounds and rate of change and the kernel comparison, so a
 * shape added there is tried by both.
 */
#include <algorithm>
#include <set>

#include "engine/math/ClosestPoint.h"
#include "sculpt/kernels/StampGrid.h"
#include "sculpt/kernels/tests/KernelTest.h"

namespace morvane {
namespace {

using enum SdFuncType;

// Skips the builders, so `params` must already be in the layout that the evaluator reads. The box
// of 3 about the origin is not fitted to the shape: a sample shape that reached beyond it would
// fail the bounds test.
SdShape shapeOf(SdFuncType func, const SdParams& params) {
    return {func, params, {Vec3(-3), Vec3(3)}};
}

// The curve starts at the origin, and the first value is the z of its first control point. The
// second control point (1.5, 0.5, -2) and the end (2, -1, 0.5) follow. The last three give the
// radius -0.6 t² + 0.5 t + 0.3, which is 0.3 at the start and 0.2 at the end.
const SdShape kBentTube = shapeOf(CubicBezier, {-1, 1.5f, 0.5f, -2, 2, -1, 0.5f, -0.6f, 0.5f, 0.3f});

/// At least one of each type, all within a few units of the origin.
std::vector<SdShape> sampleShapes() {
    std::vector<SdShape> shapes{
        SdFunction::makeSphere(1.5f),
        SdFunction::makeCuboid({1, 2, 0.5f}),
        SdFunction::makeCylinder({1, 1, 2}, {.fillet = 0.4f}),
        SdFunction::makeTorus({2, 1.5f}, 0.5f),
        SdFunction::makeCapsule(1, 0.9f, 0.3f),
        SdFunction::makeCapsule(0, 0.5f, 2),
        SdShape(Ellipsoid, {1, 2, 3}, {{-1, -2, -3}, {1, 2, 3}}),
        SdShape(Ovoid, {0.5f, 1, 0.4f}, {Vec3(-1), {1, 1, 2}}),
        shapeOf(Gouge, {0.5f, 1.25f, 0.05f}),
        kBentTube,
    };
    // A thickness of 0 gives the solid kind of the four prisms and 0.4 the hollow one.
    for (const float thickness : {0.0f, 0.4f}) {
        const PrismFeatures features{
            .taper = 0.6f, .round = 0.3f, .fillet = 0.6f, .chamfer = 0.3f, .thickness = thickness};
        shapes.push_back(SdFunction::makeCuboid({1, 2, 1.5f}, features));
        shapes.push_back(SdFunction::makeCylinder({2, 1, 1.5f}, features));
        shapes.push_back(SdFunction::makeTrianglePrism({2, 1.5f, 1}, 0.2f, features));
        shapes.push_back(SdFunction::makeNgonPrism(1, 2, 5, features));
    }
    return shapes;
}

/// The least value over [0, 1], from a scan and a finer one round its best sample.
template <class Function>
double minimise(Function function, int samples) {
    double low = 0, high = 1, best = function(0.0), bestAt = 0;
    // Each pass keeps one step on either side of the best sample: with 60 samples the step shrinks
    // from 1/60 to 1/1800 and then 1/54000. The first scan must be fine enough to land beside the
    // least of several minima, as later passes look nowhere else.
    for (int pass = 0; pass < 3; ++pass) {
        const double step = (high - low) / samples;
        for (int i = 0; i <= samples; ++i)
            if (const double value = function(low + i * step); value < best) best = value, bestAt = low + i * step;
        low = std::max(0.0, bestAt - step), high = std::min(1.0, bestAt + step);
    }
    return best;
}

/// Some coordinates are zero or tiny, where solvers tend to break.
Vec3 awkwardPoint(RandomGeometry& random, Vec3 extent) {
    Vec3 point = random.point() * extent;
    for (int axis = 0; axis < 3; ++axis)
        point[axis] *= std::array{0.0f, 1e-4f, 1e-2f, 1.0f, 1.0f, 1.0f, 1.0f, 2.0f}[random.word() % 8];
    return point;
}

TEST(Shapes, HaveTheirAnalyticDistances) {
    const SdShape box = shapeOf(Cuboid, {1, 1, 1, 2});
    const SdShape straightTube = shapeOf(CubicBezier, {1, 0, 0, 2, 0, 0, 3, 0, 0, 0.5f});
    // The radius is 0.5 + t, so the nearest centre does not decide the distance. From (2, 0, 1.5)
    // the centre at t = 0.5 would give 2 - 1 = 1, but the least value, 0.8856, is at about t =
    // 0.74.
    const SdShape wideningTube = shapeOf(CubicBezier, {1, 0, 0, 2, 0, 0, 3, 0, 1, 0.5f});
    const float root2 = std::sqrt(2.0f);
    // Some of the results, worked out: a rounded box of core (1, 2, 3) and radius 0.25 is 1.25
    // deep at its centre, as the radius is added to the core. A hollow box with 0.1 in the fourth
    // place has walls from 0.8 to 1, so its centre is 0.8 outside. A taper of 0.5 brings the side
    // in from 1 to 0.5 over a height of 2; x = 0.75 at the top is 0.25 beyond it, times 4 /
    // sqrt(17) for the slope, or 0.2425.
    const struct {
        SdShape shape;
        Vec3 point;
        float distance;
    } cases[] = {
        {shapeOf(Sphere, {1}), {3, 4, 0}, 4},
        {shapeOf(RoundedCuboid, {1, 1, 1, 0.25f}), {2, 2, 0}, root2 - 0.25f},
        {shapeOf(RoundedCuboid, {1, 2, 3, 0.25f}), {}, -1.25f},
        {shapeOf(RoundedCylinder, {1, 2, 0}), {0, 0, 3}, 1},
        {shapeOf(Capsule, {1, 0.5f, 0.5f}), {0, 0, 3}, 0.5f},
        {shapeOf(Capsule, {1, 0.5f, 0.5f}), {1, 0, 1}, 0.5f},
        {shapeOf(Capsule, {0.1f, 2, 0.5f}), {0, 0, 3}, 1},
        {shapeOf(Ovoid, {0.5f, 1, 0.4f}), {0, 0, 3}, 1},
        {shapeOf(Ovoid, {0.5f, 1, 0.4f}), {0, 3, -4}, 4},
        {shapeOf(Gouge, {0.5f, 0.3f}), {0.5f, 0, 0.39f}, -0.2080f},
        {shapeOf(Gouge, {-0.5f, 0.3f}), {0.41f, 0, 0.5f}, 0.5080f},
        {box, {}, -1},
        {box, {2, 0, 2}, root2},
        {shapeOf(Cuboid, {1, 1, 1, 2, 0, 0, 0.25f}), {2, 0, 2}, 1.25f * root2 - 0.25f},
        {shapeOf(Cuboid, {1, 1, 1, 2, 0, 0, 0, 0.5f}), {1, 0, 1}, 0.5f / root2},
        {shapeOf(Cuboid, {1, 1, 1, 2, 0.5f}), {0.75f, 0, 1}, 0.2425f},
        {shapeOf(Cuboid, {1, 1, 1, 2, -0.5f}), {0.75f, 0, -1}, 0.2425f},
        {shapeOf(HollowCuboid, {1, 1, 1, 0.1f}), {}, 0.8f},
        {shapeOf(HollowCylinder, {2, 1, 1, 0.1f}), {0, 0.9f, 0}, -0.1f},
        {shapeOf(Cylinder, {2, 1, 5, 2}), {}, -1},
        {shapeOf(Ngon, {root2, 1, 2, 0, 0, 0, 0, 4}), {1.5f, 1.5f, 0}, 0.5f * root2},
        {shapeOf(TrianglePrism, {0, 0, 4, 0, 0, 3, 5, 2}), {1, 1, 0}, -1},
        {shapeOf(TrianglePrism, {0, 0, 0, 3, 4, 0, 5, 2}), {4, 3, 0}, 2.4f},
        {shapeOf(Torus, {2, 2, 0.5f}), {}, 1.5f},
        {shapeOf(Ellipsoid, {1, 2, 3}), {0, 0.5f, 0}, -0.9574f},
        {shapeOf(Ellipsoid, {1, -2, 3}), {}, -1},
        {shapeOf(Ellipsoid, {1, 2, 3}), {}, -1},
        {shapeOf(Ellipsoid, {3, 2, 0.5f}), {}, -0.5f},
        {straightTube, {1, 0, 1.5f}, 0.5f},
        {straightTube, {0, 0, 1.5f}, -0.5f},
        {straightTube, {}, -0.5f},
        {straightTube, {1, 0, 0}, 0.5f},
        {wideningTube, {0, 0, 5}, 0.5f},
        {wideningTube, {2, 0, 1.5f}, 0.8856f},
        {shapeOf(SdFuncType(8), {1}), {}, kNoShapeDistance},
        {shapeOf(Stamp, {1}), {}, kNoShapeDistance},
        {SdShape(), {}, kNoShapeDistance},
    };
    for (const auto& test : cases)
        EXPECT_NEAR(test.shape.signedDistance(test.point), test.distance, 1e-4) << "case " << &test - cases;
}

TEST(Shapes, EllipsoidsAndEllipsesMatchABruteForceSearch) {
    RandomGeometry random;
    for (const Vec3 radii :
         {Vec3(1, 2, 3), Vec3(3, 1, 1), Vec3(2, 2, 0.2f), Vec3(0.05f, 3, 0.4f), Vec3(1, 1.001f, 1)}) {
        for (int i = 0; i < 300; ++i) {
            const Vec3 point = awkwardPoint(random, radii);
            // Finds the distance to the ellipse at one latitude. For t in [0, 1], (1 - t², 2t) /
            // (1 + t²) runs over a quarter of the unit circle, and the third component stays 1 to
            // keep the ring's height.
            const auto toParallel = [&](Vec3d target, double latitude) {
                const Vec3d ring = Vec3d(radii) * Vec3d(std::cos(latitude), std::cos(latitude), std::sin(latitude));
                return minimise(
                    [&](double t) { return distance(target, ring * Vec3d(1 - t * t, 2 * t, 1 + t * t) / (1 + t * t)); },
                    60);
            };
            // The ellipsoid is symmetric in the three coordinate planes, so folding the point into
            // the positive octant lets the search cover just an eighth of the surface.
            const double toSurface = minimise([&](double t) { return toParallel(Vec3d(abs(point)), t * kHalfPi); }, 60);
            ASSERT_NEAR(shapeOf(Ellipsoid, {radii.x, radii.y, radii.z}).signedDistance(point),
                        length(point / radii) < 1 ? -toSurface : toSurface, 1e-4 * maxComponent(radii))
                << testing::PrintToString(radii) << testing::PrintToString(point);
            // A torus with a tube radius of 0 is the bare ellipse, the parallel at latitude 0, and
            // has no inside.
            ASSERT_NEAR(shapeOf(Torus, {radii.x, radii.y, 0}).signedDistance(point), toParallel(Vec3d(abs(point)), 0),
                        1e-4 * maxComponent(radii));
        }
    }
}

TEST(Shapes, ABezierTubeMatchesABruteForceSearch) {
    RandomGeometry random;
    const SdParams& a = kBentTube.params;
    for (int i = 0; i < 2000; ++i) {
        const Vec3 point = awkwardPoint(random, Vec3(2));
        const double expected = minimise(
            [&](double t) {
                const Vec3d center = Vec3d(0, 0, a[0]) * (3 * square(1 - t) * t) +
                                     Vec3d(a[1], a[2], a[3]) * (3 * (1 - t) * t * t) +
                                     Vec3d(a[4], a[5], a[6]) * (t * t * t);
                // The radius varies along the curve, so it has to come off before the minimum is
                // taken. The result is negative inside the tube without a separate sign test.
                return distance(Vec3d(point), center) - (a[7] * t * t + a[8] * t + a[9]);
            },
            200);
        ASSERT_NEAR(kBentTube.signedDistance(point), expected, 3e-4) << testing::PrintToString(point);
    }
}

TEST(Shapes, APolygonMatchesItsEdges) {
    RandomGeometry random;
    for (const int sides : {3, 4, 7, 1024}) {
        const auto corner = [sides](int i) {
            const double angle = (2 * i + 1) * double(kPi) / sides;
            return Vec2d(std::cos(angle), std::sin(angle)) * 2;
        };
        for (int i = 0; i < 200; ++i) {
            const Vec3 point = awkwardPoint(random, Vec3(3));
            const Vec2d p(point.xy());
            double nearest = kInfinity;
            bool inside = true;
            for (int side = 0; side < sides; ++side) {
                nearest = std::min(nearest, distance(p, closestPointOnSegment(p, corner(side), corner(side + 1))));
                // A convex polygon holds the points to the left of all its edges, which needs the
                // corners to run anticlockwise, as `corner` makes them.
                inside &= cross(corner(side + 1) - corner(side), p - corner(side)) > 0;
            }
            // The half height of 20 keeps the ends too far away to be the nearest part.
            ASSERT_NEAR(SdFunction::makeNgonPrism(20, 2, sides).signedDistance(point), inside ? -nearest : nearest,
                        1e-5);
        }
    }
}

TEST(Shapes, StayWithinTheirBoundsAndChangeNoFasterThanThePointMoves) {
    RandomGeometry random;
    for (const SdShape& shape : sampleShapes()) {
        SCOPED_TRACE(int(shape.func));
        int insideCount = 0;
        for (int i = 0; i < 20000; ++i) {
            const Vec3 point = random.point(i % 2 ? 3.5f : 1), step = random.direction() * 0.05f;
            const float here = shape.signedDistance(point);
            insideCount += here < 0;
            ASSERT_TRUE(here >= 0 || shape.bound().contains(point));
            // A true distance cannot change by more than the point moves, here 0.05, with 1% left
            // for rounding. Gouge is excused from this and held to its bounds and inside count
            // alone.
            if (shape.func != Gouge) ASSERT_NEAR(shape.signedDistance(point + step), here, 0.0505f);
        }
        EXPECT_GT(insideCount, 20);
    }
}

TEST(Shapes, HandlesHaveTheirAnalyticDistances) {
    // The cone has its tip at the origin and opens downwards, with 0.6 and 0.8 the sine and cosine
    // of its half angle: at a depth of 1 on the axis the side is 0.6 away. Its base at a depth of
    // 4 has a radius of 3, so (2, 0, -5) is 1 below it.
    const struct {
        SdShape shape;
        Vec3 point;
        float distance;
    } cases[] = {
        {shapeOf(HandleRing, {3, 0.2f, 0.1f, 0.5f}), {0, 4, 0}, 0.8f},
        {shapeOf(HandleRing, {3, 0.2f, 0.1f, 0.5f}), {2, 0, 0}, 0.3f},
        {shapeOf(HandleCone, {0.6f, 0.8f, 4, 0.1f}), {0, 0, 1}, 0.9f},
        {shapeOf(HandleCone, {0.6f, 0.8f, 4, 0}), {0, 0, -1}, -0.6f},
        {shapeOf(HandleCone, {0.6f, 0.8f, 4, 0}), {2, 0, -5}, 1},
        {shapeOf(HandleSlab, {1, 1, 0.1f, 0.5f, 0.2f}), {4, 5, 0}, 4.3f},
        {shapeOf(HandleAnnulus, {3, 0.5f, 0.1f}), {}, 2.5f},
        {shapeOf(HandlePie, {2, 0, 1, 5}), {1, -0.5f, 0}, 0.5f},
        {shapeOf(HandlePie, {2, 0, 1, 5}), {0, 3, 0}, 1},
        {shapeOf(Sphere, {1}), {}, kNoShapeDistance},
    };
    for (const auto& test : cases)
        EXPECT_NEAR(handleSignedDistance(test.point, test.shape), test.distance, 1e-5) << "case " << &test - cases;

    const SdShape ring = cases[0].shape;
    EXPECT_EQ(handleSignedDistance({2.7f, 0, 0.3f}, ring), handleSignedDistance({2.7f, 0, -0.3f}, ring));
}

TEST(Shapes, ARingWhoseUpperRadiusIsTheLargerIsOneThinBandWithADistanceThatNeverJumps) {
    // The gizmo's rotate ring: 1.3 at the ring line, 5.7 above, 7.7 high, swept at radius 22.
    const SdShape ring = shapeOf(HandleRing, {22, 1.3f, 5.7f, 7.7f});
    constexpr float kStep = 0.05f;
    float innermost = 22;
    for (float z = -8; z <= 8; z += kStep) {
        for (float x = 10; x <= 26; x += kStep) {
            const float here = handleSignedDistance({x, 0, z}, ring);
            if (here < 0) innermost = std::min(innermost, x);
            // A sphere tracer steps by the distance: it must never exceed the way to the surface.
            ASSERT_LE(std::abs(handleSignedDistance({x + kStep, 0, z}, ring) - here), kStep * 1.001f) << x << " " << z;
            ASSERT_LE(std::abs(handleSignedDistance({x, 0, z + kStep}, ring) - here), kStep * 1.001f) << x << " " << z;
        }
    }
    // The profile closes where its arc meets the axis, about 2 inside the ring line, not 9 as the larger circle would.
    EXPECT_NEAR(innermost, 22 - 2.05f, 2 * kStep);
    EXPECT_NEAR(handleSignedDistance({23.3f, 0, 0}, ring), 0, 1e-4f);
}

TEST(ShapeBuilders, ShareTheEdgeAmongTheFeaturesAndPickTheCheapestType) {
    EXPECT_EQ(SdFunction::makeCuboid({1, 2, 3}).func, RoundedCuboid);
    EXPECT_EQ(SdFunction::makeCylinder({1, 1, 3}, {.fillet = 1}).func, RoundedCylinder);
    EXPECT_EQ(SdFunction::makeCylinder({1, 2, 3}).func, Cylinder);
    EXPECT_EQ(SdFunction::makeNgonPrism(1, 1, 6, {.thickness = 1}).func, Ngon);

    // Taper, fillet and chamfer ask for 0.6 + 0.6 + 0.3 = 1.5 of the edge, so they are cut to
    // shares of 0.4, 0.4 and 0.2. These are taken of 0.495, just under the 0.5 of the wall
    // parameter, which gives 0.198, 0.198 and 0.099.
    const SdShape shell =
        SdFunction::makeCuboid({2, 4, 3}, {.taper = 0.6f, .fillet = 0.6f, .chamfer = 0.3f, .thickness = 0.5f});
    EXPECT_EQ(shell.func, HollowCuboid);
    EXPECT_TRUE(isNear(Vec4(shell.params[3], shell.params[4], shell.params[6], shell.params[7]),
                       {0.5f, 0.198f, 0.198f, 0.099f}));
    EXPECT_NEAR(SdFunction::makeCuboid({2, 4, 3}, {.thickness = 0.01f}).signedDistance({}), -2, 1e-6);

    const SdShape torus = SdFunction::makeTorus({2, 1}, 1);
    EXPECT_EQ(torus.boundMax, Vec3(2.5f, 1.5f, 0.5f));
    EXPECT_EQ(torus.boundingRadius(), 0.5f);
    EXPECT_EQ(SdFunction::makeCapsule(0.1f, 1, 1).params[0], 0.525f);
}

TEST(ShapeBuilders, DegenerateSizesStillGiveNumbers) {
    const PrismFeatures features{.round = 0.5f, .fillet = 0.5f};
    for (const SdFunction& shape :
         {SdFunction::makeTrianglePrism({}, 0, features), SdFunction::makeCuboid({}, features),
          SdFunction::makeNgonPrism(0, 1, 0, features), SdFunction::makeCylinder({0, 1, 1}),
          SdFunction::makeTorus({0, 1}, 1), SdFunction::makeCapsule(0, 0, 0)}) {
        // Zero sizes are reported as invalid, yet the distance must still be close to the height
        // of the point; a NaN would fail the comparison.
        EXPECT_FALSE(shape.isValid());
        EXPECT_NEAR(shape.signedDistance({0, 0, 50}), 50, 1.01) << int(shape.func);
    }
}

TEST(ShapeBuilders, ACapsuleSpansItsTwoPoints) {
    RandomGeometry random;
    for (int i = 0; i < 20; ++i) {
        const Vec3 from = random.point(), to = i == 0 ? from : random.point() + random.direction() * 4,
                   point = random.point(5);
        const auto [capsule, pose] = SdFunction::makeCapsuleBetween(from, to, 0.25f, 0.25f);
        EXPECT_NEAR(capsule.signedDistanceAt(pose.inverse(), point),
                    distance(point, closestPointOnSegment(point, from, to)) - 0.25f, 1e-5);
    }
}

TEST(ShapeBuilders, NegativeSizesBecomeMirrors) {
    for (const Vec3 signs : {Vec3(-1, 1, -1), Vec3(1, -1, 1), Vec3(-1)}) {
        Pose pose = Pose::fromPosition({5, 0, 0});
        Vec3 sizes = signs * Vec3(1, 2, 3);
        foldNegativeScale(pose, sizes);
        EXPECT_EQ(sizes, Vec3(1, 2, 3));
        // The signs move from the sizes into the pose, so the corner stays where it was: with
        // signs (-1, 1, -1), (1, 2, 3) goes to (4, 2, -3). Two negatives are a half turn, while
        // one or three need a mirrored pose.
        EXPECT_EQ(pose.transformPoint(sizes), Vec3(5, 0, 0) + signs * sizes);
    }
}

struct BallFormula : SdFormula {
    Parameters values{0.5f};

    float signedDistance(Vec3 point, const float* parameters) const override { return length(point) - parameters[0]; }
    Aabb3f getBounds() const override { return {Vec3(-1), Vec3(1)}; }
    Parameters currentParameters() const override { return values; }
};

TEST(ShapeBuilders, AParametricStampKeepsTheValuesItWasMadeWith) {
    const auto formula = std::make_shared<BallFormula>();
    const SdFunction ball = SdFunction::makeParametricStamp(formula, Vec3(4));
    formula->values[0] = 1;
    // The formula's bounds of 1 are stretched to 4, so the point is at 1.25 in its space and (1.25
    // - 0.5) * 4 = 3. With the new radius of 1 the result would be 1.
    EXPECT_EQ(ball.signedDistance({0, 5, 0}), 3);
    EXPECT_EQ(ball.boundMax, Vec3(4));

    const auto stamp = std::make_shared<morvane::ParametricStamp>();
    stamp->formula = formula;
    // The pose takes the point to (0, -10, 0), where the distance is (2.5 - 0.5) * 4 = 8; dividing
    // by the magnitude of the scale gives 4. The radius is still the 0.5 kept in `ball`.
    EXPECT_EQ(SdFunction(ball, nullptr, stamp).signedDistanceAt(Pose::fromScale(-2), {0, 5, 0}), 4);
    EXPECT_EQ(SdFunction(ball, nullptr, nullptr).signedDistance({}), 4 * kNoShapeDistance);
    EXPECT_EQ(SdFunction(SdFunction::makeSphere(1), nullptr, stamp).parametricStamp, nullptr);
    EXPECT_FALSE(SdFunction::makeParametricStamp(nullptr, Vec3(1)).isValid());
}

KERNEL_TEST_SUITE(PrimitiveKernel);

TEST_P(PrimitiveKernel, AgreesWithTheScalarEvaluatorOnEveryShape) {
    std::set<SdFuncType> types;
    for (const SdShape& shape : sampleShapes()) {
        types.insert(shape.func);
        for (int i = 0; i < 8; ++i) {
            const Vec3i origin(-8 * i, 16, 8);
            // The first block has no rotation or offset, and odd ones get a negative scale, which
            // mirrors the shape.
            const Pose centred{i == 0 ? Quat() : random.rotation(), i == 0 ? Vec3() : random.point(),
                               i % 2 ? -0.5f : 0.5f};
            // The shift is applied first and puts the middle of the block on the origin of
            // `centred`, so the voxels fall on or close to the shape wherever the block is.
            const Pose shapeFromVoxel = centred * Pose::fromPosition(-Vec3(origin + 4));
            IsoBlock block;
            kernels.stampPrimitiveBlock(block, origin, shape, shapeFromVoxel.toMatrix(), absScale(shapeFromVoxel));
            for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel)
                ASSERT_NEAR(block[voxel], shape.signedDistanceAt(shapeFromVoxel, Vec3(origin + voxelOffset(voxel))),
                            2e-4)
                    << "type " << int(shape.func);
        }
    }
    // Nine types from the fixed list and eight from the prisms; one that drops out of sampleShapes
    // is noticed here.
    EXPECT_EQ(types.size(), 17u);
}

TEST_P(PrimitiveKernel, ACodeWithoutAShapeIsFarOutsideByTheScale) {
    // The gaps in the codes, one past the last, a handle, a stamp, a parametric stamp and a negative one.
    const int codes[] = {8, 14, 19, 50, 100, 101, -1, -7};
    for (const int code : codes) {
        for (const float scale : {1.0f, 2.0f, 0.5f}) {
            IsoBlock block;
            kernels.stampPrimitiveBlock(block, Vec3i(-8, 16, 8), shapeOf(SdFuncType(code), {1, 2, 3}),
                                        Pose::fromScale(scale).toMatrix(), scale);
            // The kernel's distances are in voxels: with a scale of 2 kNoShapeDistance is halved,
            // and with 0.5 it is doubled.
            for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel)
                ASSERT_FLOAT_EQ(block[voxel], kNoShapeDistance / scale) << "code " << code << " scale " << scale;
        }
    }
}

} // namespace
} // namespace morvane
