/*
 * Checks boxes, spheres, rays, closest points, frustums and octahedral normals. Small cases have
 * answers that can be worked out by hand; random ones are judged by a slower and simpler method,
 * such as going through corners, edges or sampled points. The unit box and the perspective matrix
 * at the top are shared, so changing either shifts the expected numbers of several tests. Touching
 * is treated differently by type: axis-aligned boxes that share a face intersect, while an
 * oriented box doesn't contain a point on its face.
 */
#include "engine/math/ClosestPoint.h"
#include "engine/math/Frustum.h"
#include "engine/math/OctahedralNormal.h"
#include "engine/math/OrientedBox3.h"
#include "engine/math/Ray.h"
#include "engine/math/testing/MathAssertions.h"
#include "engine/math/testing/RandomGeometry.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane {
namespace {

constexpr Aabb3f kUnitBox{Vec3(0), Vec3(1)};

/// Looks down +z with a right angle of view, from 1 to 10.
constexpr Mat4 kPerspective{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 10.0f / 9, 1}, {0, 0, -10.0f / 9, 0}};

// The added 0.2 keeps the box from being nearly flat along any of its axes.
OrientedBox3 randomBox(RandomGeometry& random) {
    return OrientedBox3::fit(random.pose(2), Aabb3f::fromCenter({}, abs(random.point()) + 0.2f));
}

TEST(Boxes, AreClosedAndTheEmptyOneStaysEmpty) {
    EXPECT_TRUE(kUnitBox.intersects(kUnitBox.translated({1, 0, 0})));
    // Boxes that don't meet give the default box, which is the empty one, and not one with its
    // corners swapped.
    EXPECT_EQ(kUnitBox.intersection(kUnitBox.translated({2, 0, 0})), Aabb3f());
    EXPECT_FALSE(kUnitBox.contains(Aabb3f()));
    EXPECT_EQ(Aabb3f().merged(kUnitBox), kUnitBox);
    EXPECT_EQ(Aabb3i().expanded(5).size(), Vec3i());
    // A negative scale swaps minimum and maximum, which could turn the inverted bounds of an empty
    // box into a real box.
    EXPECT_TRUE(enclosingIntBox(transformBounds(Pose::fromScale(-2), Aabb3f())).isEmpty());
    // The bounds round outwards, -0.5 to -1 and 1.5 to 2, and 1e20 is limited to 2^30 because it
    // doesn't fit in an integer.
    EXPECT_EQ(enclosingIntBox(Aabb3f{Vec3(-0.5f), {1, 1.5f, 1e20f}}), (Aabb3i{Vec3i(-1), {1, 2, 1 << 30}}));
}

TEST(Boxes, TransformedBoundsAreThoseOfTheCorners) {
    RandomGeometry random;
    const Aabb3f box{{-1, 2, 0}, {3, 2.5f, 4}};
    for (int i = 0; i < 20; ++i) {
        const Pose pose = random.pose() * Pose::fromScale(i % 2 ? -1 : 1);
        Aabb3f expected, extended;
        // A linear map takes the extremes of a box to corners, so the eight transformed corners
        // give the exact bounds. Odd rounds mirror the box, which exchanges its minimum and
        // maximum sides.
        for (int corner = 0; corner < 8; ++corner)
            expected.extend(pose.transformPoint(box.corner(corner)));
        extended.extendByTransformed(pose, box);
        for (const Aabb3f& actual : {extended, OrientedBox3::fit(pose, box).bounds()})
            EXPECT_TRUE(isNear(actual.min, expected.min) && isNear(actual.max, expected.max));
    }
}

TEST(Boxes, FittingARectangleLetterboxesOrCrops) {
    // With `true` the whole source is kept: 200 by 100 shrinks to 100 by 50 and is centred from y
    // = 35 to 85. With `false` the destination is filled, and the source gives up its sides to
    // match the shape.
    const Rect2i wide{{0, 0}, {200, 100}}, square{{10, 10}, {110, 110}};
    EXPECT_EQ(fitRect(wide, square, true).destination, (Rect2i{{10, 35}, {110, 85}}));
    EXPECT_EQ(fitRect(square, wide, true).destination, (Rect2i{{50, 0}, {150, 100}}));
    EXPECT_EQ(fitRect(wide, square, false).source, (Rect2i{{50, 0}, {150, 100}}));
    EXPECT_EQ(fitRect(square, wide, false).source, (Rect2i{{10, 35}, {110, 85}}));
}

TEST(Spheres, ClassifyBoxesCautiously) {
    // The corners are 0.866 from the centre. A radius of 1 already holds the box, yet the answer
    // there is Overlapping: the test may understate containment, so callers can't read Overlapping
    // as proof that a corner sticks out.
    EXPECT_EQ((Sphere{Vec3(0.5f), 1.8f}.classifyBox(kUnitBox)), Containment::Inside);
    EXPECT_EQ((Sphere{Vec3(0.5f), 1}.classifyBox(kUnitBox)), Containment::Overlapping);
    // The nearest point of the box is (1, 1, 0), at a distance of 1.414, which lies between the
    // two radii.
    EXPECT_EQ((Sphere{{2, 2, 0}, 1.5f}.classifyBox(kUnitBox)), Containment::Overlapping);
    EXPECT_EQ((Sphere{{2, 2, 0}, 1.4f}.classifyBox(kUnitBox)), Containment::Outside);
}

TEST(Rays, HitBoxesSpheresPlanesAndTrianglesWithinTheirReach) {
    // A miss becomes (-1, -1), so that hits and misses can be compared in the same way.
    const auto throughBox = [](Vec3 origin, Vec3 direction) {
        const auto [entry, exit] = rayIntersectsAabb(origin, direction, kUnitBox).value_or(RayInterval{-1, -1});
        return Vec2(entry, exit);
    };
    EXPECT_EQ(throughBox({-5, 0.5f, 0.5f}, {1, 0, 0}), Vec2(5, 6));
    // From inside, the entry is 0. Distances count in lengths of the direction: 0.5 to the face at
    // a speed of 2 gives 0.25.
    EXPECT_EQ(throughBox(Vec3(0.5f), {-2, 0, 0}), Vec2(0, 0.25f));
    // The ray reaches x = 0 at 5, just as it climbs to y = 1, so it touches a single edge.
    EXPECT_EQ(throughBox({-5, 0.5f, 0.5f}, {1, 0.1f, 0}), Vec2(5, 5));
    EXPECT_EQ(throughBox({5, 0.5f, 0.5f}, {1, 0, 0}), Vec2(-1));
    EXPECT_EQ(throughBox({-5, 2, 0.5f}, {1, 0, 0}), Vec2(-1));

    Ray ray{{0.25f, 0.5f, 8}, {0, 0, -2}};
    const Sphere ball{{0.25f, 3.5f, 0}, 5};
    // The ray passes 3 from the centre of a sphere of radius 5, so it enters 4 before the closest
    // point, at z = 4. From z = 8 at a speed of 2 that is 2.
    EXPECT_EQ(rayIntersectsSphere(ray, ball).value().entry, 2);
    EXPECT_EQ(rayIntersectsPlane(ray, {}), 4);
    EXPECT_FALSE(rayIntersectsPlane(ray, {Vec3::unitX(), 1}));
    EXPECT_EQ(rayIntersectsTriangle(ray, {}, {1, 0, 0}, {0, 1, 0}).value().weights, Vec3(0.25f, 0.25f, 0.5f));
    // With the corner at 0.4, x and y add up to 0.25 / 0.4 + 0.5 = 1.125 of the triangle's width
    // and height, which is past its slanted edge.
    EXPECT_FALSE(rayIntersectsTriangle(ray, {}, {0.4f, 0, 0}, {0, 1, 0}));
    // This is short of both hits found above, at 2 and 4.
    ray.maxDistance = 1.5f;
    EXPECT_FALSE(rayIntersectsSphere(ray, ball) || rayIntersectsPlane(ray, {}));
}

TEST(ClosestPoint, NoCornerOfATriangleLiesTowardsTheQuery) {
    RandomGeometry random;
    for (int i = 0; i < 2000; ++i) {
        // One round in ten has two equal corners, which makes the triangle a segment with no
        // normal.
        const Vec3 a = random.point(), b = i % 10 ? random.point() : a, c = random.point(), query = random.point(2);
        const Vec3 weights = closestPointOnTriangle(query, a, b, c);
        const Vec3 nearest = Mat3{a, b, c} * weights;
        ASSERT_TRUE(minComponent(weights) >= 0 && std::abs(componentSum(weights) - 1) < 1e-5f);
        // A point of a convex shape is the nearest one to the query exactly when no corner lies on
        // the query's side of it. That decides the matter without a second way to compute the
        // point.
        for (const Vec3 corner : {a, b, c})
            ASSERT_LT(dot(query - nearest, corner - nearest), 1e-4f);
    }
}

TEST(OrientedBoxes, ClassifyAxisAlignedOnes) {
    const auto box = OrientedBox3::fit(Pose::fromRotation(quatFromEuler(0.3f, 0, 0)), {Vec3(-2), Vec3(2)});
    EXPECT_EQ(box.intersectsAabb({Vec3(-0.5f), Vec3(0.5f)}), Containment::Inside);
    EXPECT_EQ(box.intersectsAabb({Vec3(-10), Vec3(10)}), Containment::Overlapping);
    // The gap of 0.0001 still counts as overlapping and 0.001 doesn't, so the test has a small
    // slack that errs towards overlapping.
    EXPECT_EQ(box.intersectsAabb({{-1, -1, 2.0001f}, {1, 1, 3}}), Containment::Overlapping);
    EXPECT_EQ(box.intersectsAabb({{-1, -1, 2.001f}, {1, 1, 3}}), Containment::Outside);

    // The near corner is at about (1.88, 0.99) in the box's own frame, within its half extent of
    // 2.
    EXPECT_EQ(box.intersectsAabb({Vec3(1.5f), Vec3(3)}), Containment::Overlapping);
    EXPECT_EQ(box.intersectsAabb({Vec3(5), Vec3(6)}), Containment::Outside);

    // Fitting an empty box asserts and then returns the default box. The guard has to be alive
    // when the call is made.
    const test::ExpectAssertion expected{"empty bbox"};
    EXPECT_EQ(OrientedBox3::fit({}, {}), OrientedBox3());
}

TEST(OrientedBoxes, ASkewedBoxHoldsABoxOnlyWhenEveryAxisTestedAgrees) {
    // Inside along the box's own axes, yet reaching out along another tested axis.
    const OrientedBox3 skewed{
        {{1.03f, -0.67f, -0.03f}, {0.51f, 0.48f, 0.06f}, {-0.54f, 0.14f, 1.08f}}, {}, {4.4f, 9.9f, 9.4f}};
    EXPECT_EQ(skewed.intersectsAabb({{-1.6f, -1.5f, -1.8f}, {0.4f, 3.4f, 0.02f}}), Containment::Overlapping);
    EXPECT_EQ(skewed.intersectsAabb({Vec3(-0.1f), Vec3(0.1f)}), Containment::Inside);
}

TEST(OrientedBoxes, FitKeepsExtentsPositiveAndFacesOutside) {
    // The scale of -2 doubles the half extents (0.5, 1, 1.5) without their sign, and takes the
    // centre to (1, 0, 0) - 2 · (0.5, 1, 1.5) = (0, -2, -3).
    const OrientedBox3 mirrored = OrientedBox3::fit(Pose{Quat(), {1, 0, 0}, -2}, {{0, 0, 0}, {1, 2, 3}});
    EXPECT_EQ(mirrored.halfExtents, Vec3(1, 2, 3));
    EXPECT_EQ(mirrored.center, Vec3(0, -2, -3));
    EXPECT_TRUE(mirrored.contains({0.5f, -2, -3}));
    EXPECT_FALSE(mirrored.contains({1, -2, -3})); // on a face
    const OrientedBox3 outer = OrientedBox3::fit({}, {Vec3(-2), Vec3(2)}), inner = OrientedBox3::fit({}, kUnitBox);
    // When one box holds the other, the union is the larger one unchanged, in either order.
    EXPECT_EQ(unionOrientedBoxes(inner, outer), outer);
    EXPECT_EQ(unionOrientedBoxes(outer, inner), outer);
}

TEST(OrientedBoxes, OverlapExactlyWhenAnEdgeOfOneMeetsTheOther) {
    // Two solid boxes overlap exactly when an edge of one meets the other, so asking both ways
    // round gives an answer independent of separating axes. In the frame of `solid` the ray test
    // for aligned boxes can be used. Flipping one bit of a corner's index leads along an edge, and
    // a reach of 1 ends the ray at the far corner.
    const auto edgeMeets = [](const OrientedBox3& edges, const OrientedBox3& solid) {
        const auto corners = edges.inFrameOf(solid).corners();
        for (int i = 0; i < 8; ++i)
            for (const int bit : {1, 2, 4})
                if (rayIntersectsAabb({corners[i], corners[i ^ bit] - corners[i], 1},
                                      {-solid.halfExtents, solid.halfExtents}))
                    return true;
        return false;
    };
    RandomGeometry random;
    const OrientedBox3 unit = OrientedBox3::fit({}, kUnitBox);
    for (int i = 0; i < 1000; ++i) {
        const OrientedBox3 box = randomBox(random);
        ASSERT_EQ(box.intersectsAabb(kUnitBox) != Containment::Outside, edgeMeets(box, unit) || edgeMeets(unit, box))
            << i;
    }
}

TEST(OrientedBoxes, UnionAndIntersectionLoseNoPoint) {
    RandomGeometry random;
    for (int i = 0; i < 200; ++i) {
        const OrientedBox3 a = randomBox(random), b = randomBox(random);
        const OrientedBox3 either = unionOrientedBoxes(a, b), both = intersectOrientedBoxes(a, b);
        // The result may be larger than the true overlap but not larger than the first box, apart
        // from rounding.
        EXPECT_LE(componentProduct(both.halfExtents), componentProduct(a.halfExtents) * 1.001f);
        for (int j = 0; j < 200; ++j) {
            const Vec3 point = random.point(3);
            // Both results are allowed to hold too much. What they may not do is leave out a point
            // that belongs in them.
            ASSERT_TRUE(either.contains(point) || !(a.contains(point) || b.contains(point)));
            ASSERT_TRUE(both.contains(point) || !(a.contains(point) && b.contains(point)));
        }
        EXPECT_EQ(unionOrientedBoxes({}, b), b);
    }
    const OrientedBox3 near = OrientedBox3::fit({}, kUnitBox),
                       far = OrientedBox3::fit(Pose::fromPosition(Vec3(20)), kUnitBox);
    EXPECT_EQ(intersectOrientedBoxes(near, far), OrientedBox3());
    // Along the world's axes the union would have half extents of 10.5. A value below 1 shows that
    // the box was turned to follow the line between the centres.
    EXPECT_LT(minComponent(unionOrientedBoxes(near, far).halfExtents), 1);
}

TEST(OrientedBoxes, AUnionAlongTheCentresTakesItsSideAxisFromTheSmallestComponent) {
    struct Case {
        Vec3 farCenter;
        Vec3 side; ///< Before normalising.
    };
    // The side has 0 at the smallest component of the direction, and the other two change places
    // with the first negated: (20, 10, 0) gives (-10, 20, 0), or (-1, 2, 0) when shortened. In a
    // tie x is taken.
    const Case cases[] = {
        {{20, 20, 20}, {0, -1, 1}}, // x is the smallest component, tied with the others
        {{20, 10, 0}, {-1, 2, 0}},  // z
        {{20, 0, 10}, {-1, 0, 2}},  // y
    };
    const OrientedBox3 near = OrientedBox3::fit({}, kUnitBox);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.farCenter.x << ' ' << c.farCenter.y << ' ' << c.farCenter.z);
        const OrientedBox3 either =
            unionOrientedBoxes(near, OrientedBox3::fit(Pose::fromPosition(c.farCenter), kUnitBox));
        const Vec3 along = normalize(c.farCenter), side = normalize(c.side);
        EXPECT_TRUE(isNear(either.axes[0], side, 1e-5f));
        EXPECT_TRUE(isNear(either.axes[1], along, 1e-5f));
        EXPECT_TRUE(isNear(either.axes[2], cross(side, along), 1e-5f));
    }
}

TEST(Frustums, FollowOrdinaryAndReversedInfiniteProjections) {
    const Frustum bounded = Frustum::fromMatrix(kPerspective, inverse(kPerspective));
    // Normals point inwards, and a point is inside where its dot product with the normal is at
    // least the last number. So the near plane says z ≥ 1 and the far one -z ≥ -10.
    EXPECT_TRUE(isNear(bounded.planes[Frustum::kNearPlane].toVec4(), {0, 0, 1, 1}));
    EXPECT_TRUE(isNear(bounded.planes[Frustum::kFarPlane].toVec4(), {0, 0, -1, -10}));
    EXPECT_TRUE(isNear(bounded.corners[5], {10, -10, 10}, 1e-4));
    // With a right angle of view, x may be as large as z. The box reaches z = 5, so starting at x
    // = 4.5 it is partly inside and at 5.5 it is out.
    EXPECT_TRUE(bounded.intersects(kUnitBox.translated({4.5f, 0, 4})));
    EXPECT_FALSE(bounded.intersects(kUnitBox.translated({5.5f, 0, 4})));

    // Depth is 2 / z: it is 1 at the near plane, z = 2, and falls to 0 at infinity.
    const Mat4 reversed{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 2, 0}};
    const Frustum endless = Frustum::fromMatrix(reversed, inverse(reversed));
    EXPECT_EQ(endless.planes[Frustum::kNearPlane], (Plane{{0, 0, 1}, 2}));
    EXPECT_EQ(endless.corners[0], Vec3(-2, -2, 2));
    // The w of 0 makes this corner a direction, since the far plane has no finite points.
    EXPECT_EQ(endless.homogeneousCorners[6], Vec4(1, 1, 1, 0));
    EXPECT_TRUE(endless.contains({0, 0, 1e30f}));
}

TEST(Frustums, BoundProjectedBoxesAndSpheres) {
    // The near side of the box, at z = 4, looks largest and sets the rectangle to 1 / 4. In the
    // next line the left edge comes from the far side instead, 1 / 8, and the right one is cut off
    // at 1.
    EXPECT_EQ(projectBoxToNdcRect(kPerspective, {{-1, -1, 4}, {1, 1, 6}}), Vec4(-0.25f, -0.25f, 0.25f, 0.25f));
    EXPECT_EQ(projectBoxToNdcRect(kPerspective, {{1, -1, 4}, {50, 1, 8}}), Vec4(0.125f, -0.25f, 1, 0.25f));
    // A box wholly off the screen collapses onto the nearest corner, with no area.
    EXPECT_EQ(projectBoxToNdcRect(kPerspective, {{-100, -100, 4}, {-50, -50, 6}}), Vec4(-1));

    // From the eye to a sphere of radius 3 at distance 5 the tangent is 4 long. It touches at a
    // depth of 16 / 5 = 3.2 and a height of 4 · 3 / 5 = 2.4.
    const auto tangents = sphereBoundsAlongAxis(Vec3::unitY(), {{0, 0, -5}, 3}, -0.1f);
    EXPECT_TRUE(isNear(tangents[0], {0, 2.4f, -3.2f}));
    EXPECT_TRUE(isNear(tangents[1], {0, -2.4f, -3.2f}));
    // The eye is inside this sphere, so there is no tangent, and the bounds are where the near
    // plane cuts it. That plane is 3 from the centre, which leaves 4 to either side of x = 1.
    const auto clipped = sphereBoundsAlongAxis(Vec3::unitX(), {{1, 0, 2}, 5}, -1);
    EXPECT_EQ(clipped, (std::array{Vec3(5, 0, -1), Vec3(-3, 0, -1)}));
}

TEST(OctahedralNormals, SurviveEncoding) {
    // The downward pole unfolds to the four corners of the square, and this pins the positive one.
    EXPECT_EQ(encodeOctahedralNormal({0, 0, -1}), Vec2i(32767, 32767));
    EXPECT_EQ(encodeOctahedralNormal({-1, 0, 0}), Vec2i(-32767, 0));
    // Three equal components are a third each, and 32767 / 3 rounds to 10922.
    EXPECT_EQ(encodeOctahedralNormal(Vec3(0.5773503f)), Vec2i(10922, 10922));
    // Normals whose codes depend on how the projection onto the octahedron rounds.
    EXPECT_EQ(encodeOctahedralNormal({-0.430391431f, 0.900545895f, -0.0614837445f}), Vec2i(-11575, 22638));
    EXPECT_EQ(encodeOctahedralNormal({-0.719311655f, 0.323614508f, 0.614706695f}), Vec2i(-14219, 6397));
    EXPECT_EQ(encodeOctahedralNormal({0.986702979f, -0.0309117585f, -0.159567058f}), Vec2i(31907, -5301));
    RandomGeometry random;
    for (int i = 0; i < 1000; ++i) {
        const Vec3 normal = random.direction();
        ASSERT_TRUE(isNear(decodeOctahedralNormal(encodeOctahedralNormal(normal)), normal, 2e-4));
    }
}

} // namespace
} // namespace morvane
