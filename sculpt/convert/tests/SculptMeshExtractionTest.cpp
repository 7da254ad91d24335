/*
 * Checks the meshes extracted from a sculpted layer and the samplers that read distances and
 * colours between its voxels. Nearly everything is measured on one painted sphere around the
 * origin, where the exact distance, normal and colour at a point follow from its position. The
 * gradient test compares the sampler with six single samples, and those in turn with a plain blend
 * of eight voxels.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/convert/SculptMeshExtraction.h"
#include "sculpt/convert/SculptStateSamplers.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::test {
namespace {

constexpr float kRadius = 24;
// Red sits in the lowest byte and alpha in the highest, so 0xff0000ff is opaque red.
constexpr uint32_t kGrey = 0xff808080;
constexpr uint32_t kRed = 0xff0000ff;

/// A sphere painted red on the side of positive x and grey elsewhere.
AnalyticShape paintedSphere() {
    AnalyticShape shape = analyticSphere(kRadius);
    shape.color = [](const Vec3& p) { return p.x > 0 ? kRed : kGrey; };
    return shape;
}

// Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN; the
// clamp prevents that.
float degreesBetween(const Vec3& a, const Vec3& b) {
    return std::acos(std::clamp(dot(normalize(a), normalize(b)), -1.0f, 1.0f)) * 180 / 3.14159265f;
}

TEST(SculptMesh, FieldNormalsPointOutOfTheSphereOrIntoItWhenMirrored) {
    const RealtimePoolScope workers(3);
    const auto layer = makeMeshedLevelSet(paintedSphere());
    // A plain pointer into the layer, which therefore has to outlive every use of it.
    const SculptState* state = &*layer->state();
    EXPECT_TRUE(SculptMesh::extract({}, 0, true, {}).empty());

    const auto meshes = SculptMesh::extract({state, state, state}, 0, true, {false, true, false});
    ASSERT_EQ(meshes.size(), 3u);
    ASSERT_FALSE(meshes[0].vertices.empty());
    float worstOut = 0, worstIn = 0;
    for (size_t v = 0; v < meshes[0].vertices.size(); ++v) {
        // The sphere is centred on the origin, so a vertex's position is also its outward
        // direction. The mirrored mesh is held against the same positions, negated.
        const Vec3 p = meshes[0].vertices[v].position;
        worstOut = std::max(worstOut, degreesBetween(meshes[0].vertices[v].normal, p));
        worstIn = std::max(worstIn, degreesBetween(meshes[1].vertices[v].normal, -p));
    }
    EXPECT_LT(worstOut, 2.0f);
    EXPECT_LT(worstIn, 2.0f);
    // Mirroring turns the normals but leaves the winding of the triangles alone.
    EXPECT_EQ(meshes[0].indices, meshes[1].indices);

    // Without field normals each vertex carries the constant (0, 1, 0). Level 1 is coarser than
    // level 0 and has fewer vertices.
    const auto plain = SculptMesh::extract({state}, 1, false, {});
    for (const auto& vertex : plain[0].vertices)
        EXPECT_EQ(vertex.normal, Vec3(0, 1, 0));
    EXPECT_LT(plain[0].vertices.size(), meshes[0].vertices.size());
}

TEST(SculptMesh, AVertexFarFromEveryBlockTakesItsFacesNormal) {
    const auto layer = makeMeshedLevelSet(paintedSphere());
    MeshPosNormalColor far;
    const Vec3 offset(5000, 0, 0);
    // Counter-clockwise in the xy plane: the edges (10, 0, 0) and (0, 10, 0) have the cross
    // product (0, 0, 100), so the normal is +z.
    for (const Vec3 p : {Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(0, 10, 0)})
        far.vertices.push_back({.position = p + offset, .normal = Vec3(0)});
    far.indices = {0, 1, 2};
    SculptMesh::setFieldNormals(*layer->state(), false, far);
    for (const auto& vertex : far.vertices)
        EXPECT_EQ(vertex.normal, Vec3(0, 0, 1));
}

TEST(SculptStateSamplers, DistancesAndColoursBetweenVoxels) {
    const auto layer = makeMeshedLevelSet(paintedSphere());
    const SculptState& state = *layer->state();
    SculptStateDistanceSampler distances(state);
    // The point is 24.501 from the centre, so its distance is about 0.5; the next one is at
    // 23.255, about -0.745.
    EXPECT_NEAR(distances.sample(Vec3(kRadius + 0.5f, 0.25f, 0)), 0.5f, 0.05f);
    EXPECT_NEAR(distances.sample(Vec3(0, -(kRadius - 0.75f), 0.5f)), -0.75f, 0.05f);
    // Where there is no block, the distance reads as 2.
    EXPECT_EQ(distances.valueAt(Vec3i(9000, 0, 0)), 2.0f);

    SculptStateColorSampler colors(state);
    const float red = std::pow(255 / 255.0f, 2.2f), grey = std::pow(128 / 255.0f, 2.2f);
    // Some of the eight voxels around this point lie outside and have no colour. Full red is still
    // expected, so they must not darken the blend.
    const Vec3 onRed = colors.sample(Vec3(kRadius - 0.3f, 0.4f, 0.2f));
    EXPECT_NEAR(onRed.x, red, 1e-4f);
    EXPECT_NEAR(onRed.y, 0, 1e-4f);
    const Vec3 onGrey = colors.sample(Vec3(-kRadius + 0.3f, 0.4f, 0.2f));
    EXPECT_NEAR(onGrey.y, grey, 1e-4f);
    // Outside the surface no voxel carries colour.
    EXPECT_EQ(colors.sample(Vec3(kRadius + 3, 0, 0)), Vec3(0));
    EXPECT_EQ(colors.colorAt(Vec3i(0, 0, int(kRadius) + 3))[3], 0.0f);
    EXPECT_EQ(colors.colorAt(Vec3i(0, 0, 0))[3], 1.0f);

    EXPECT_NEAR(grey, 0.2195f, 1e-4f);
    // Not the inverse of the 2.2 power above, which would return 128 / 255 = 0.502. The piecewise
    // sRGB curve gives 1.055 * 0.2195^(1 / 2.4) - 0.055 = 0.5059.
    EXPECT_NEAR(srgbFromLinear(grey), 0.5059f, 1e-4f);
    EXPECT_NEAR(srgbFromLinear(1), 1, 1e-6f);
    EXPECT_EQ(srgbFromLinear(0), 0);
}

/// The trilinear blend of all eight voxels around the point.
float blendOfEightVoxels(SculptStateDistanceSampler& sampler, const Vec3& p) {
    // floor and not a cast, which rounds towards zero: -0.25 must give corner -1 and fraction
    // 0.75, not corner 0 and a negative weight.
    const Vec3i corner(int(std::floor(p.x)), int(std::floor(p.y)), int(std::floor(p.z)));
    const Vec3 f = p - Vec3(corner);
    float sum = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k)
                sum += (i ? f.x : 1 - f.x) * (j ? f.y : 1 - f.y) * (k ? f.z : 1 - f.z) *
                       sampler.valueAt(corner + Vec3i(i, j, k));
    return sum;
}

TEST(SculptStateSamplers, TheGradientIsTheDifferenceOfTheSixSamples) {
    const auto layer = makeMeshedLevelSet(paintedSphere());
    const SculptState& state = *layer->state();
    const auto meshes = SculptMesh::extract({&state}, 0, false, {false});
    ASSERT_FALSE(meshes[0].vertices.empty());
    std::vector<Vec3> points;
    for (const auto& vertex : meshes[0].vertices)
        points.push_back(vertex.position);
    // Near zero a step of one voxel rounds to the next cell but one; on block borders the samples read two blocks;
    // far away they read no block at all.
    const float belowOne = std::nextafter(1.0f, 0.0f), belowZero = -1e-8f;
    // In floats belowOne + 1 rounds up to 2, and belowZero + 1 to 1, so the stepped sample moves
    // from cell 0 to 2, or from -1 to 1. A gradient that merely shifted the cell by one would
    // differ here.
    for (const Vec3& p : {Vec3(belowOne, belowZero, kRadius - 0.25f), Vec3(belowZero, kRadius - 0.5f, belowOne),
                          Vec3(kRadius - 0.5f, 7.999f, 8.0f), Vec3(-8.0f, -kRadius + 0.3f, 15.9999f), Vec3(5000, 0, 0),
                          Vec3(-kDomainExtent - 0.5f, 0, 0)})
        points.push_back(p);

    // Two samplers, so that nothing one of them may keep between calls can help the other.
    SculptStateDistanceSampler batched(state), single(state);
    size_t differing = 0;
    for (const Vec3& p : points) {
        const Vec3 expected(single.sample(p + Vec3(1, 0, 0)) - single.sample(p - Vec3(1, 0, 0)),
                            single.sample(p + Vec3(0, 1, 0)) - single.sample(p - Vec3(0, 1, 0)),
                            single.sample(p + Vec3(0, 0, 1)) - single.sample(p - Vec3(0, 0, 1)));
        // The difference is not halved: over two voxels a true distance field changes by about 2
        // along its normal. Equality is exact, so gradient has to round just as the single samples
        // do.
        const Vec3 gradient = batched.gradient(p);
        differing += gradient != expected;
        EXPECT_EQ(gradient, expected) << p.x << " " << p.y << " " << p.z;
        // Samples on a line or face of voxels leave out the voxels of no weight, and blend the others alike.
        for (const Vec3& step : {Vec3(1, 0, 0), Vec3(0, -1, 0), Vec3(0, 0, 1)})
            EXPECT_NEAR(single.sample(p + step), blendOfEightVoxels(single, p + step), 1e-5f)
                << p.x << " " << p.y << " " << p.z;
        // Stops at the sixth differing point to keep the output short.
        if (differing > 5) break;
    }
    // The surface's gradients point out of the sphere.
    EXPECT_GT(dot(batched.gradient(Vec3(kRadius, 0.5f, 0.5f)), Vec3(1, 0, 0)), 1.5f);
}

} // namespace
} // namespace morvane::test
