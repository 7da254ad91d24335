/*
 * Checks the deformation brushes in three stages: falloff curves and footprint weights, then the
 * kernels on small meshes made by hand, then whole strokes on a meshed sphere or box. A kernel
 * moves and tints the vertices of a mesh in place, with the brush described by a Desc and planes
 * and normals passed in where it needs them. A stroke works on a level set instead, and a raising
 * one finds its plane in a shared slot that has to be filled from the surface beforehand. After a
 * stroke, updateSurface must run before the mesh is measured or sampled again.
 */
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/ops/deform/AveragePlane.h"
#include "sculpt/ops/deform/DeformationKernels.h"
#include "sculpt/volume/LevelSetDiagnostics.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::test {
namespace {

using namespace SurfaceDeformation;

TEST(FalloffCurves, EveryCurveRunsFromZeroToOneAndTheSmootherPassesThroughItsPoint) {
    for (const FalloffCurve& curve : falloffCurves()) {
        EXPECT_NEAR(curve(0), 0, 1e-6f) << curve.nameId;
        EXPECT_NEAR(curve(1), 1, 1e-6f) << curve.nameId;
        // The table's last sample stands for an input of exactly 1, not 1023/1024, which is why it
        // can be compared with curve(1) bit for bit.
        const FalloffCurveLut lut = makeFalloffCurveLut(curve);
        EXPECT_EQ(lut.sampleCount, 1024u);
        EXPECT_EQ(lut.samples[1023], curve(1.0f));
    }
    EXPECT_FLOAT_EQ(falloff::smoother(0.55f, 0.55f, 0.55f, 1), 0.55f);
    // The second and third arguments are the point to pass through: at input 0.5 the point (0.5,
    // 0.9) gives 0.9.
    EXPECT_FLOAT_EQ(falloff::smoother(0.5f, 0.5f, 0.9f, 1), 0.9f);
    EXPECT_FLOAT_EQ(falloffCurve(3)(0.5f), 0.25f);
    // Curve 4 hands its input back unchanged. The raising test below relies on that to compare
    // heights with a straight ramp.
    EXPECT_FLOAT_EQ(falloffCurve(4)(0.3f), 0.3f);
    // Input beyond 1 is clamped first. Without that, 3x² - 2x³ at 1.5 is 6.75 - 6.75 = 0, and the
    // far side would lose its weight.
    EXPECT_FLOAT_EQ(falloff::smoothstep(1.5f, 0, 0, 0), 1);
    // An index past the end falls back to the first curve. The addresses are compared, so it has
    // to be the very same entry and not an equal one.
    EXPECT_EQ(&falloffCurve(17), &falloffCurve(0));
    EXPECT_EQ(falloffFunctions().size(), 6u);
}

TEST(FalloffCurves, TheFootprintFallsLinearlyFromTheInnerToTheOuterRadius) {
    // The scale of 7 must not enter the weight, because the radii are passed separately. The turn
    // is about z, so it leaves offsets along z alone.
    const Mat4 pose = Pose{quatFromAxisAngle({0, 0, 1}, 0.5f), {1, 2, 3}, 7}.toMatrix();
    // The weight is (outer - distance) / (outer - inner), held between 0 and 1: at distance 6 it
    // is (8 - 6) / (8 - 4) = 0.5. The capsule still gives 1 at 8 along z, because its distance
    // counts from a line along that axis and not from the centre.
    const struct {
        Shape shape;
        Vec3 offset;
        float weight;
    } cases[] = {
        {Shape::Sphere, {0, 0, 3}, 1},  {Shape::Sphere, {0, 0, 6}, 0.5f},  {Shape::Sphere, {0, 9, 0}, 0},
        {Shape::Cube, {0, 0, 3.5f}, 1}, {Shape::Cube, {0, 0, 6}, 0.5f},    {Shape::RadialSquare, {0, 0, 6}, 0.5f},
        {Shape::Capsule, {0, 0, 8}, 1}, {Shape::Capsule, {0, 6, 0}, 0.5f},
    };
    for (const auto& [shape, offset, weight] : cases)
        EXPECT_NEAR(shapeWeight(shape, Vec3(1, 2, 3) + offset, pose, 4, 8), weight, 1e-5f)
            << int(shape) << " " << offset.x << " " << offset.y << " " << offset.z;
    // A cube's corner lies beyond its faces; a radial square rounds it.
    const Vec3 corner = Vec3(1, 2, 3) + quatFromAxisAngle({0, 0, 1}, 0.5f).rotate(Vec3(6, 6, 0));
    // In the brush's own axes the corner is (6, 6, 0). The cube takes the largest coordinate, 6,
    // so the weight is 0.5 although the point is about 8.5 from the centre.
    EXPECT_NEAR(shapeWeight(Shape::Cube, corner, pose, 4, 8), 0.5f, 1e-5f);
    // Beyond the inner square of half-width 4 the point sticks out by (2, 2), whose length is
    // 2.83. Over a band 4 wide that leaves 1 - 0.71 = 0.29.
    EXPECT_NEAR(shapeWeight(Shape::RadialSquare, corner, pose, 4, 8), 1 - std::sqrt(8.0f) / 4, 1e-5f);
    // An inner radius beyond the outer leaves a step of 1e-5.
    EXPECT_EQ(shapeWeight(Shape::Sphere, {1, 2, 4.001f}, pose, 1, 0.5f), 0);
    EXPECT_EQ(shapeWeight(Shape::Sphere, {1, 2, 3.999f}, pose, 1, 0.5f), 1);
}

/// A square grid of vertices in the plane z = 0, two triangles to a cell, with heights and colours.
MeshPosColor grid(int size, const std::function<float(int, int)>& height, uint32_t color = 0xff808080) {
    MeshPosColor mesh;
    // Stored row by row, so vertex (x, y) has index x + y * (size + 1); the tests below pick
    // vertices by that formula. With an even size one vertex lands exactly on the origin.
    for (int y = 0; y <= size; ++y)
        for (int x = 0; x <= size; ++x)
            mesh.vertices.push_back({{float(x - size / 2), float(y - size / 2), height(x, y)}, color});
    const auto at = [&](int x, int y) { return uint32_t(x + y * (size + 1)); };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            mesh.indices.insert(mesh.indices.end(),
                                {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y), at(x + 1, y + 1), at(x, y + 1)});
    return mesh;
}

Desc brush(DeformationMode mode, float inner = 4, float outer = 8) {
    Desc desc;
    desc.deformationMode = mode;
    desc.innerRadius = inner;
    desc.outerRadius = outer;
    // The pose carries the outer radius as its scale. Tests that place the brush elsewhere replace
    // the whole pose and repeat the radius there.
    desc.deformerPoses = {Pose{Quat(), {}, outer}};
    return desc;
}

TEST(SurfaceKernels, FlatteningAtFullStrengthPutsTheInnerVerticesOnThePlaneAndEachSideOnlyIfAsked) {
    const auto bumpy = [](int x, int y) { return std::sin(float(x) * 1.3f) * 2 + std::cos(float(y)) * 0.7f; };
    // Two lists that run in step, the origins and the normals, here with one plane for the one
    // deformer pose.
    const PosePlanes planes{{{0, 0, 0.25f}}, {{0, 0, 1}}};
    for (const DeformationMode mode :
         {DeformationMode::Flatten, DeformationMode::FlattenBelow, DeformationMode::FlattenAbove}) {
        // A new mesh for each mode, since the kernel moves the vertices in place.
        MeshPosColor mesh = grid(24, bumpy);
        const MeshPosColor before = mesh;
        Desc desc = brush(mode);
        desc.flattenDesc.heightScale = -1;
        deformFlatten(desc, desc.deformerPoses, 1, mesh, planes);
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            const Vec3 was = before.vertices[i].position, now = mesh.vertices[i].position;
            // The plane's normal is vertical, so flattening may shift a vertex in z and nowhere
            // else.
            EXPECT_EQ(now.xy(), was.xy());
            // Below lets through what lies under the plane and Above what lies over it; plain
            // Flatten takes both sides.
            const bool moves = (mode != DeformationMode::FlattenBelow || was.z < 0.25f) &&
                               (mode != DeformationMode::FlattenAbove || was.z > 0.25f);
            // Within 4 of the plane's origin the weight is 1 and the vertex must reach the plane.
            // Between there and 9 it moves only part of the way and goes unchecked; 9 rather than
            // the outer radius of 8 leaves room for the quarter voxel between the two centres.
            if (length(was - Vec3(0, 0, 0.25f)) <= 4 && moves)
                EXPECT_NEAR(now.z, 0.25f, 1e-4f);
            else if (!moves || length(was) > 9)
                EXPECT_EQ(now.z, was.z);
        }
    }

    // Nothing is selected: nothing changes, colours included.
    MeshPosColor mesh = grid(8, bumpy, 0x80102030);
    const MeshPosColor before = mesh;
    Desc desc = brush(DeformationMode::Flatten);
    // At full intensity a selected vertex would be repainted, so unchanged colours show that the
    // zero passed below holds back the tint as well as the movement.
    desc.colorIntensity = 1;
    deformFlatten(desc, desc.deformerPoses, 0, mesh, planes);
    EXPECT_TRUE(std::ranges::equal(mesh.vertices, before.vertices, [](const auto& a, const auto& b) {
        return a.position == b.position && a.color == b.color;
    }));
}

TEST(SurfaceKernels, RaisingAddsTheWeightedHeightAlongThePlaneAndTintsTowardsTheBrush) {
    MeshPosColor mesh = grid(20, [](int, int) { return 0.0f; }, 0xff000000);
    Desc desc = brush(DeformationMode::Morvane);
    desc.falloffCurve = 4;
    desc.buildupDesc.displacementHeight = 3;
    desc.colorSrgb = color3(1, 1, 1);
    desc.colorIntensity = 1;
    deformMorvane(desc, desc.deformerPoses, 1, mesh, {}, std::vector<Vec3>{{0, 0, 1}});
    for (const ColoredVertex& vertex : mesh.vertices) {
        // The footprint worked out by hand. Raising leaves x and y alone, so the moved vertex
        // still tells its radius: at 6 the weight is 0.5 and the height 1.5.
        const float weight = 1 - std::clamp((length(vertex.position.xy()) - 4) / 4, 0.0f, 1.0f);
        EXPECT_NEAR(vertex.position.z, 3 * weight, 1e-5f);
        EXPECT_EQ(vertex.color >> 24, 0xffu);
        // Colours are compared only at full and at zero weight, where no rounding of a blend comes
        // in.
        if (weight == 1) EXPECT_EQ(vertex.color, 0xffffffffu);
        if (weight == 0) EXPECT_EQ(vertex.color, 0xff000000u);
    }

    // Inflating lowers along the vertices' own normals when it subtracts.
    MeshPosColor inflated = grid(20, [](int, int) { return 0.0f; });
    desc.buildupDesc.additive = false;
    // Inflating takes one normal for each vertex, where raising above took one for each pose; the
    // list has to be as long as the vertex list.
    deformInflate(desc, {}, 1, inflated, {}, std::vector<Vec3>(inflated.vertices.size(), Vec3(0, 0, 1)));
    // Vertex 10 + 10 * 21 = 220 sits on the origin, where the weight is 1, so it sinks by the
    // whole height of 3.
    EXPECT_NEAR(inflated.vertices[10 + 10 * 21].position.z, -3, 1e-5f);
}

TEST(SurfaceKernels, BuildingUpMovesOnlyWhatLiesBeyondThePlane) {
    // A ramp along x from -2 to 2 that crosses the plane z = 0 at x = 8.
    MeshPosColor mesh = grid(16, [](int x, int) { return float(x - 8) * 0.25f; });
    const MeshPosColor before = mesh;
    // The farthest vertex is about 11.5 from the brush, well inside the inner radius of 20. So the
    // weight is 1 everywhere and the side of the plane alone decides what moves.
    Desc desc = brush(DeformationMode::Buildup, 20, 30);
    desc.deformerPoses = {Pose{Quat(), {}, 30}};
    // Additive: only what lies below the plane rises to it.
    deformBuildup(desc, desc.deformerPoses, 1, mesh, {}, {{{0, 0, 0}}, {{0, 0, 1}}});
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const float was = before.vertices[i].position.z;
        EXPECT_FLOAT_EQ(mesh.vertices[i].position.z, was < 0 ? 0 : was);
        if (was >= 0) EXPECT_EQ(mesh.vertices[i].color, before.vertices[i].color);
    }
}

TEST(SurfaceKernels, SmoothingRunsWholeAndPartPassesAndLeavesALooseVertexAlone) {
    const auto spike = [](int x, int y) { return x == 4 && y == 4 ? 4.0f : 0.0f; };
    // The mesh is taken by value, so each run starts from the caller's vertices and not from an
    // earlier run's result.
    const auto smooth = [&](MeshPosColor mesh, int iterations, float strength) {
        Desc desc = brush(DeformationMode::Smooth, 20, 30);
        desc.smoothDesc.numLaplacianIterations = iterations;
        desc.strength = strength;
        deformSmooth(desc, {}, 1, mesh);
        // The last vertex belongs to no triangle. It has no neighbours to take a mean of, and
        // dividing by their count would give NaN, so it has to be passed over.
        EXPECT_EQ(mesh.vertices.back().position, Vec3(0, 0, 1));
        EXPECT_EQ(mesh.vertices.back().color, 0x11223344u);
        return mesh;
    };
    MeshPosColor mesh = grid(8, spike);
    mesh.vertices.push_back({{0, 0, 1}, 0x11223344});
    // The middle of 9 by 9 vertices, index 40, where the spike stands.
    const size_t top = 4 + 4 * 9;
    EXPECT_EQ(smooth(mesh, 3, 0).vertices[top].position.z, 4);
    // A whole pass takes the spike to the mean of its neighbours, half a pass half-way.
    EXPECT_EQ(smooth(mesh, 1, 1).vertices[top].position.z, 0);
    EXPECT_EQ(smooth(mesh, 1, 0.5f).vertices[top].position.z, 2);
    // Three iterations at half strength are a whole pass and a half one.
    const MeshPosColor twice = smooth(smooth(mesh, 1, 1), 1, 0.5f);
    const MeshPosColor budget = smooth(mesh, 3, 0.5f);
    // Exact equality: the budget of 1.5 passes has to run the same arithmetic as a whole pass
    // followed by a half one, not something close to it.
    for (size_t i = 0; i < mesh.vertices.size(); ++i)
        EXPECT_EQ(budget.vertices[i].position, twice.vertices[i].position);
}

TEST(SurfaceKernels, SmoothingEndsAfterTheMostPassesADabRunsWhateverItsBudget) {
    // Whole passes are counted off a float budget, which stops shrinking by one beyond 2^24.
    const auto spike = [](int x, int y) { return x == 2 && y == 2 ? 4.0f : 0.0f; };
    const auto smoothed = [&](int iterations, float strength) {
        MeshPosColor mesh = grid(4, spike);
        Desc desc = brush(DeformationMode::Smooth, 20, 30);
        desc.smoothDesc.numLaplacianIterations = iterations;
        desc.strength = strength;
        deformSmooth(desc, {}, 1, mesh);
        return mesh;
    };
    const MeshPosColor most = smoothed(kMostSmoothingPasses, 1);
    const MeshPosColor fewer = smoothed(kMostSmoothingPasses - 1, 1);
    // The cap can only be seen if its last pass still moves something, so one pass fewer must give
    // another position for the middle vertex. Without this, the comparisons below could pass on a
    // mesh that had already settled.
    EXPECT_NE(fewer.vertices[2 + 2 * 5].position, most.vertices[2 + 2 * 5].position);
    // One pass too many is the plain case. At 2^25, subtracting 1 from a float rounds back to the
    // same number, so a countdown would not end. The last pair multiplies to about 2.1e39, more
    // than a float can hold, so the budget becomes infinite.
    const struct {
        int iterations;
        float strength;
    } beyond[] = {{kMostSmoothingPasses + 1, 1}, {1 << 25, 1}, {std::numeric_limits<int32_t>::max(), 1e30f}};
    for (const auto& [iterations, strength] : beyond) {
        const MeshPosColor mesh = smoothed(iterations, strength);
        for (size_t i = 0; i < mesh.vertices.size(); ++i)
            EXPECT_EQ(mesh.vertices[i].position, most.vertices[i].position) << iterations << " " << i;
    }
}

TEST(SurfaceKernels, WeldingKeepsDistinctVerticesAndMergesEqualOnesWithTheLastColour) {
    MeshPosColor mesh = grid(2, [](int, int) { return 0.0f; });
    // Nine vertices at nine places: with nothing to merge, order and indices must come through
    // unchanged.
    const MeshPosColor distinct = weldVertices(mesh);
    EXPECT_TRUE(std::ranges::equal(distinct.vertices, mesh.vertices,
                                   [](const auto& a, const auto& b) { return a.position == b.position; }));
    EXPECT_EQ(distinct.indices, mesh.indices);

    // Two triangles with a common edge whose ends are stored twice, and colours that serve as
    // tags. Vertex 3 repeats 1, vertex 4 is new and becomes 3, and vertex 5 repeats 2, which gives
    // the indices 0 1 2 1 3 2. The merged vertices then carry the tags 4 and 6 of their later
    // copies.
    MeshPosColor split{{{{0, 0, 0}, 1}, {{1, 0, 0}, 2}, {{0, 1, 0}, 3}, {{1, 0, 0}, 4}, {{1, 1, 0}, 5}, {{0, 1, 0}, 6}},
                       {0, 1, 2, 3, 4, 5}};
    const MeshPosColor welded = weldVertices(split);
    ASSERT_EQ(welded.vertices.size(), 4u);
    EXPECT_EQ(welded.indices, (std::vector<uint32_t>{0, 1, 2, 1, 3, 2}));
    EXPECT_EQ(welded.vertices[1].color, 4u);
    EXPECT_EQ(welded.vertices[2].color, 6u);
}

TEST(SurfaceKernels, NormalsFollowTheDistancesAndEmptySpaceLooksUp) {
    const RealtimePoolScope workers(3);
    const auto levelSet = makeMeshedLevelSet(analyticSphere(20));
    // There are no triangles here, so the normals can only come from the state's distances.
    const MeshPosColor mesh{{{{20, 0.5f, 0.5f}, 0}, {{0.5f, -20, 0.5f}, 0}, {{500, 500, 500}, 0}}, {}};
    const std::vector<Vec3> normals = computePerVertexNormals(mesh, *levelSet->state());
    EXPECT_GT(dot(normals[0], Vec3(1, 0, 0)), 0.99f);
    EXPECT_GT(dot(normals[1], Vec3(0, -1, 0)), 0.99f);
    // Far outside the band the distance does not vary, so its gradient has no length to divide by.
    // A fixed direction takes its place and keeps NaN out of the vertex positions.
    EXPECT_EQ(normals[2], Vec3(0, 1, 0));
}

/// A meshed sphere of radius 30 and the plane under a brush on its top.
struct RaisedSphere {
    // Members are built in the order they are declared and destroyed in reverse, so the workers
    // are there before the layer is meshed and until it is gone. Keep this one first.
    RealtimePoolScope workers{3};
    std::unique_ptr<SculptLevelSet> levelSet = makeMeshedLevelSet(analyticSphere(30));
    std::shared_ptr<AveragePlaneSlot> plane = std::make_shared<AveragePlaneSlot>();

    RaisedSphere() {
        // Sampling the plane below needs a surface, so the mesh is brought up to date first.
        levelSet->updateSurface();
        const SampledInstance instance{levelSet->state(), Pose()};
        // The brush hovers one voxel above the top. The plane is sampled once here, so a test that
        // moves the brush has to fill the slot again.
        plane->set(sampleAveragePlane({.brushPose = Pose{Quat(), {0, 0, 31}, 10}}, std::span(&instance, 1)));
    }

    Desc raise(float height) const {
        Desc desc = brush(DeformationMode::Morvane, 4, 10);
        desc.deformerPoses = {Pose{Quat(), {0, 0, 30}, 10}};
        desc.buildupDesc.displacementHeight = height;
        // The slot is shared, not copied: a plane set on the fixture later also reaches a Desc
        // that was made earlier.
        desc.averagePlane = plane;
        return desc;
    }
};

TEST(SurfaceStroke, TheAveragePlaneOnASphereLiesUnderTheBrushAndFacesOutward) {
    RaisedSphere sphere;
    const std::optional<AveragePlane> plane = sphere.plane->get();
    ASSERT_TRUE(plane);
    EXPECT_NEAR(plane->closestPointOnSurface.z, 30, 0.3f);
    EXPECT_NEAR(length(plane->closestPointOnSurface.xy()), 0, 1);
    EXPECT_GT(plane->normal.z, 0.99f);
    // The mean of a cap of radius 10 sits below its top.
    EXPECT_LT(plane->origin.z, 30);
    // The sphere is within 10 of the brush centre at z = 31 down to z = 28.4, so a mean over that
    // cap lies between 28.4 and 30.
    EXPECT_GT(plane->origin.z, 28);

    // With the layer shifted by 100 along z, the brush of radius 10 reaches no surface, and the
    // answer is an empty optional rather than some default plane.
    const SampledInstance far{sphere.levelSet->state(), Pose::fromPosition({0, 0, -100})};
    EXPECT_FALSE(sampleAveragePlane({.brushPose = Pose{Quat(), {0, 0, 31}, 10}}, std::span(&far, 1)));
}

TEST(SurfaceStroke, CentredOnTheSurfaceThePlaneIsAveragedAroundTheClosestPointInsteadOfTheBrush) {
    RealtimePoolScope workers{3};
    const std::unique_ptr<SculptLevelSet> levelSet = makeMeshedLevelSet(analyticSphere(30));
    levelSet->updateSurface();
    const SampledInstance instance{levelSet->state(), Pose()};
    // The brush reaches the top of the sphere, but no surface lies within a fifth of its radius of its centre.
    AveragePlaneQuery query{.brushPose = Pose{Quat(), {0, 0, 37}, 10}, .positionRadiusFactor = 0.2f};
    // The top lies 7 below the brush centre: within its radius of 10, but outside the averaging
    // radius of 10 * 0.2 = 2, so there is nothing to average.
    EXPECT_FALSE(sampleAveragePlane(query, std::span(&instance, 1)));

    query.centreOnSurface = true;
    // The radius of 2 now counts from the closest point, near z = 30. Over that distance the
    // sphere drops only 2 * 2 / (2 * 30) = 0.07, so the mean stays close to the top.
    const std::optional<AveragePlane> plane = sampleAveragePlane(query, std::span(&instance, 1));
    ASSERT_TRUE(plane);
    EXPECT_NEAR(plane->closestPointOnSurface.z, 30, 0.3f);
    // Only the cap of radius 2 around the top is averaged.
    EXPECT_NEAR(plane->origin.z, 30, 0.3f);
    EXPECT_LT(length(plane->origin.xy()), 0.5f);
    EXPECT_GT(plane->normal.z, 0.99f);
    // Only the averaging moves to the surface; the pose reported for the cursor stays where the
    // brush is.
    EXPECT_EQ(plane->cursorPose.position, query.brushPose.position);
}

TEST(SurfaceStroke, RaisingASphereAddsABumpAndKeepsTheSurfaceClosed) {
    RaisedSphere sphere;
    // Measured first, because the stroke changes the layer in place.
    const double volume = meshVolume(*sphere.levelSet->state());
    ASSERT_TRUE(applyStroke(sphere.raise(3), Pose(), *sphere.levelSet));
    sphere.levelSet->updateSurface();
    EXPECT_TRUE(sphere.levelSet->checkConsistency());
    EXPECT_TRUE(meshTopology(*sphere.levelSet->state()).isClosed());
    // The weight is 1 over the inner radius and falls smoothly to the outer, so the bump's volume lies between that
    // of a disc of the inner radius and one of the outer, both 3 high.
    const double added = meshVolume(*sphere.levelSet->state()) - volume;
    // In numbers, between about 151 and 942 cubic voxels.
    EXPECT_GT(added, 3 * std::numbers::pi * 4 * 4);
    EXPECT_LT(added, 3 * std::numbers::pi * 10 * 10);
    // The top stood at z = 30 and was raised by 3, so the surface should now pass through this
    // voxel.
    EXPECT_NEAR(sphere.levelSet->getDistance({0, 0, 33}), 0, 0.3f);
    // Far from the brush nothing moved.
    EXPECT_NEAR(sphere.levelSet->getDistance({0, 0, -30}), 0, 0.1f);
}

TEST(SurfaceStroke, AStrokeThatChangesNothingOrLacksItsPlaneWritesNothing) {
    RaisedSphere sphere;
    const uint64_t before = fingerprint(sphere.levelSet->blocks());
    // A height of zero succeeds but must not count as a change: the layer stays clean, so nothing
    // downstream has to be rebuilt.
    ASSERT_TRUE(applyStroke(sphere.raise(0), Pose(), *sphere.levelSet));
    EXPECT_TRUE(sphere.levelSet->isClean());

    Desc planeless = sphere.raise(3);
    // A new slot that nobody has filled. Raising needs a plane, and the stroke then reports
    // success without writing instead of failing.
    planeless.averagePlane = std::make_shared<AveragePlaneSlot>();
    ASSERT_TRUE(applyStroke(planeless, Pose(), *sphere.levelSet));
    Desc capsule = sphere.raise(3);
    // A capsule selects no blocks, as the region tests check, so this stroke has nothing to work
    // on either.
    capsule.shape = Shape::Capsule;
    ASSERT_TRUE(applyStroke(capsule, Pose(), *sphere.levelSet));
    EXPECT_TRUE(sphere.levelSet->isClean());
    EXPECT_EQ(fingerprint(sphere.levelSet->blocks()), before);
}

TEST(SurfaceStroke, InflatingNeedsNoPlaneUnlessAnAlphaImageIsTurnedToIt) {
    RaisedSphere sphere;
    // An alpha whose image has not arrived projects nothing, so nothing is turned to the plane either.
    Desc desc = sphere.raise(3);
    desc.deformationMode = DeformationMode::Inflate;
    // The same empty slot that stops a raising stroke. Inflating follows the vertices' own normals
    // and has to go ahead without a plane.
    desc.averagePlane = std::make_shared<AveragePlaneSlot>();
    desc.heightTexture = HeightTexture{.alignToPlane = true};
    const double volume = meshVolume(*sphere.levelSet->state());
    ASSERT_TRUE(applyStroke(desc, Pose(), *sphere.levelSet));
    sphere.levelSet->updateSurface();
    EXPECT_GT(meshVolume(*sphere.levelSet->state()), volume + 3 * std::numbers::pi * 4 * 4);
    EXPECT_NEAR(sphere.levelSet->getDistance({0, 0, 33}), 0, 0.3f);
}

TEST(SurfaceStroke, ScenePosesAndLengthsAreCarriedIntoVoxels) {
    RaisedSphere sphere;
    // The scene is half the size of the layer's voxels.
    const Pose sceneToVoxel = Pose::fromScale(2);
    const SampledInstance instance{sphere.levelSet->state(), sceneToVoxel};
    sphere.plane->set(sampleAveragePlane({.brushPose = Pose{Quat(), {0, 0, 15.5f}, 5}}, std::span(&instance, 1)));
    // The sampled plane is given in the scene's units, so the top shows up at 15 and not at the
    // voxel height of 30.
    ASSERT_NEAR(sphere.plane->get()->closestPointOnSurface.z, 15, 0.2f);
    // Lengths double on the way into voxels: the height of 1.5 becomes 3, the radii 2 and 5 become
    // 4 and 10, and the centre at 15 becomes 30. That is the bump of the earlier test, so the
    // surface must reach 33 again.
    Desc desc = sphere.raise(1.5f);
    desc.innerRadius = 2;
    desc.outerRadius = 5;
    desc.deformerPoses = {Pose{Quat(), {0, 0, 15}, 5}};
    ASSERT_TRUE(applyStroke(desc, sceneToVoxel, *sphere.levelSet));
    sphere.levelSet->updateSurface();
    EXPECT_NEAR(sphere.levelSet->getDistance({0, 0, 33}), 0, 0.3f);
}

TEST(SurfaceStroke, FiftyDabsUpAndDownLeaveAClosedConsistentSurface) {
    RaisedSphere sphere;
    const double volume = meshVolume(*sphere.levelSet->state());
    for (int dab = 0; dab < 50; ++dab) {
        // Taken anew for each dab, since the last stroke gave the layer a new state; an older
        // handle would sample a surface that is no longer there.
        const SampledInstance instance{sphere.levelSet->state(), Pose()};
        // Fifty steps of 0.3 radians go round a circle of radius 8 almost two and a half times.
        // Neighbouring dabs are 2.4 apart and 10 in radius, so each one works on ground that
        // others have already changed.
        const float angle = float(dab) * 0.3f;
        const Vec3 spot = Vec3(std::cos(angle) * 8, std::sin(angle) * 8, 30);
        sphere.plane->set(sampleAveragePlane({.brushPose = Pose{Quat(), spot, 10}}, std::span(&instance, 1)));
        Desc desc = sphere.raise(1);
        desc.deformerPoses = {Pose{Quat(), spot, 10}};
        // Even dabs raise and odd ones lower, 25 of each.
        desc.buildupDesc.additive = dab % 2 == 0;
        ASSERT_TRUE(applyStroke(desc, Pose(), *sphere.levelSet)) << dab;
        sphere.levelSet->updateSurface();
    }
    EXPECT_TRUE(sphere.levelSet->checkConsistency());
    const MeshTopology topology = meshTopology(*sphere.levelSet->state());
    EXPECT_TRUE(topology.isClosed());
    // 2 is the value for one closed surface without a handle. A tunnel would bring it down to 0,
    // and a loose closed piece would raise it to 4.
    EXPECT_EQ(topology.eulerCharacteristic, 2);
    // As much went up as came down, give or take the dabs' overlap.
    EXPECT_NEAR(meshVolume(*sphere.levelSet->state()), volume, 0.02 * volume);
}

TEST(SurfaceStroke, SmoothingTwoCopiesRoundsBothEdgesOfABox) {
    const RealtimePoolScope workers(3);
    const auto levelSet = makeMeshedLevelSet(analyticBox(Vec3(16)));
    levelSet->updateSurface();
    // The distance on the edge before any smoothing. The box is the same along z, so it also
    // serves for the point at z = 14 below.
    const float sharp = levelSet->getDistance({16, 16, 0});
    // The first round smooths the edges at (16, 16) and (16, -16), the second those at (16, 16)
    // and (-16, 16), so three edges are rounded and one of them twice.
    for (const float separation : {0.0f, 32.0f}) {
        Desc desc = brush(DeformationMode::Smooth, 3, 6);
        desc.smoothDesc.numLaplacianIterations = 4;
        desc.deformerPoses = {Pose{Quat(), {16, 16, 0}, 6}, Pose{Quat(), {16 - separation, 16, 0}, 6}};
        // With a separation of 0 both poses would fall on the same spot, so the second is moved to
        // another edge.
        if (separation == 0) desc.deformerPoses[1].position = {16, -16, 0};
        ASSERT_TRUE(applyStroke(desc, Pose(), *levelSet));
        levelSet->updateSurface();
    }
    // Rounding draws the surface inwards and leaves the old edge outside it, where distances are
    // larger.
    EXPECT_GT(levelSet->getDistance({16, 16, 0}), sharp + 0.3f);
    EXPECT_GT(levelSet->getDistance({16, -16, 0}), sharp + 0.3f);
    EXPECT_GT(levelSet->getDistance({-16, 16, 0}), sharp + 0.3f);
    // On the same edge but 14 from the brush, whose radius is 6, so the value must be exactly the
    // old one.
    EXPECT_EQ(levelSet->getDistance({16, 16, 14}), sharp);
    EXPECT_TRUE(levelSet->checkConsistency());
    EXPECT_TRUE(meshTopology(*levelSet->state()).isClosed());
}

} // namespace
} // namespace morvane::test
