/*
 * Projects height images onto vertices with SculptHeightProjector and compares the results with
 * values worked out on the CPU. Most tests take vertices from patch(), which places known
 * brush-space points in the scene through kBrush, and predict each height from the brush-space
 * position with rampAt(). HeightProjection::of() turns the image settings, brush pose and vertex
 * count into a projection, and project() returns one list of values for each projection. The later
 * tests cover mip selection, calls from several threads, a whole stroke on a level set, and the
 * time for a large batch.
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/async/ProcessExecutors.h"
#include "engine/gpu/TextureLoading.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/image/Image.h"
#include "engine/resource/TextureLoadData.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/ops/deform/AveragePlane.h"
#include "sculpt/ops/deform/SurfaceDeformation.h"
#include "sculpt/render/SculptHeightProjector.h"

namespace morvane::test {
namespace {

using namespace SurfaceDeformation;

/// A ramp along the image's x axis: texel x holds x / (width - 1).
constexpr uint32_t kRampWidth = 16;

// The image is one texel high, so heights vary along u alone and a test needs to predict only that
// coordinate.
std::shared_ptr<const Texture> heightImage(RenderDevice& device, const std::vector<float>& row) {
    return std::make_shared<Texture>(
        device, TextureDesc{.width = uint32_t(row.size()), .height = 1, .format = PixelFormat::R32F}, row.data());
}

std::vector<float> ramp() {
    std::vector<float> row(kRampWidth);
    for (uint32_t x = 0; x < kRampWidth; ++x)
        row[x] = float(x) / (kRampWidth - 1);
    return row;
}

/// The ramp filtered linearly at u, between the centres of its first and last texels.
float rampAt(float u) {
    // Texel x has its centre at (x + 0.5) / 16, so u * 16 - 0.5 is a fractional texel index, and
    // dividing by 15 gives the height there. For u = 0.5 that is 7.5 / 15 = 0.5. Nearer to an edge
    // than half a texel the formula extrapolates and no longer matches a wrapped image.
    return (u * kRampWidth - 0.5f) / (kRampWidth - 1);
}

// The skew rotation, the offset and the scale of 8 all differ from identity, so dropping any one
// of them from the projection would shift the sampled u.
const Pose kBrush{quatFromAxisAngle(normalize(Vec3(1, 2, 0.5f)), 0.7f), {4, -2, 9}, 8};

/// Vertices in the brush's own space, spread over -0.8 to 0.8 in x and y, with the brush's z as their normal.
struct Patch {
    // The three lists run in parallel: index i is the same point in each, with vertices and
    // normals in the scene's space and local in the brush's.
    std::vector<ColoredVertex> vertices;
    std::vector<Vec3> normals;
    std::vector<Vec3> local;
};

Patch patch(int count) {
    Patch p;
    for (int i = 0; i < count; ++i) {
        // Fills a grid of 9 by 9 row by row and starts over after 81 vertices. Vertex 10 has s = t
        // = 1/8, which gives the local point (-0.6, 0.6, 0.05).
        const float s = float(i % 9) / 8, t = float(i / 9 % 9) / 8;
        const Vec3 local(-0.8f + 1.6f * s, 0.8f - 1.6f * t, 0.05f * float(i % 3));
        p.local.push_back(local);
        p.vertices.push_back({kBrush.transformPoint(local), 0xff808080});
        p.normals.push_back(kBrush.rotation.rotate(Vec3(0, 0, 1)));
    }
    return p;
}

class SculptHeightProjectorTest : public GpuTest {};

TEST_F(SculptHeightProjectorTest, AFlatImageGivesEveryVertexItsHeightMappedAroundTheMiddleValue) {
    SculptHeightProjector projector(device, heightImage(device, std::vector<float>(4, 0.75f)));
    // The expected value is the distance from midValue, divided by the larger of midValue and 1 -
    // midValue. For the image's 0.75 that gives 0.25 / 0.5 = 0.5, -0.05 / 0.8 = -0.0625 and 0.55 /
    // 0.8 = 0.6875.
    const struct {
        float midValue;
        float value;
    } cases[] = {{0.5f, 0.5f}, {0.8f, -0.0625f}, {0.2f, 0.6875f}};
    // 64 vertices fill one group exactly and 65 spill into a second.
    for (const int count : {1, 64, 65}) {
        const Patch p = patch(count);
        std::vector<HeightProjection> projections;
        for (const auto& c : cases)
            projections.push_back(HeightProjection::of({.midValue = c.midValue}, kBrush, p.vertices.size()));
        // All three projections go through one call, so this also checks that the results come
        // back in the order of the projections, each with one value per vertex.
        const auto values = projector.project(projections, p.vertices, p.normals);
        ASSERT_EQ(values.size(), std::size(cases));
        for (size_t c = 0; c < std::size(cases); ++c) {
            ASSERT_EQ(values[c].size(), size_t(count));
            for (int v = 0; v < count; ++v)
                EXPECT_NEAR(values[c][size_t(v)], cases[c].value, 1e-6f) << count << " " << c << " " << v;
        }
    }
}

TEST_F(SculptHeightProjectorTest, ARampMatchesTheCpuAlongTheBrushAxisAndAcrossTiles) {
    SculptHeightProjector projector(device, heightImage(device, ramp()));
    const Patch p = patch(81);
    const HeightProjection single = HeightProjection::of({.midValue = 0.5f}, kBrush, p.vertices.size());
    // Two tiles across the brush: the points of each half sample the ramp as the whole brush did.
    HeightProjection tiled = HeightProjection::of({.tiling = 2, .midValue = 0.5f}, kBrush, p.vertices.size());
    const auto values = projector.project(std::array{single, tiled}, p.vertices, p.normals);
    ASSERT_EQ(values.size(), 2u);
    for (size_t v = 0; v < p.vertices.size(); ++v) {
        const float u = single.uv(p.vertices[v].position).x;
        // Local x from -0.8 to 0.8 becomes u from 0.1 to 0.9. That stays between the outer texel
        // centres at 0.03125 and 0.96875, where rampAt() holds.
        EXPECT_NEAR(u, p.local[v].x / 2 + 0.5f, 1e-5f);
        EXPECT_NEAR(values[0][v], rampAt(u) * single.scale + single.bias, 2e-3f) << v;
        // Tiled twice, u runs over -0.3 to 1.3: away from the seam it wraps onto the same ramp.
        const float tiledU = tiled.uv(p.vertices[v].position).x;
        // Subtracting the floor also brings negative coordinates into 0 to 1: -0.3 becomes 0.7,
        // and 1.3 becomes 0.3.
        const float wrapped = tiledU - std::floor(tiledU);
        // Within half a texel of the seam, filtering blends the last texel, 1, with the first, 0,
        // which rampAt() does not describe. The patch's steps of 0.2 in x give wrapped values of
        // 0.1, 0.3, 0.5, 0.7 and 0.9, clear of that band.
        if (wrapped < 0.5f / kRampWidth || wrapped > 1 - 0.5f / kRampWidth) continue;
        EXPECT_NEAR(values[1][v], rampAt(wrapped) * 2 - 1, 2e-3f) << v;
    }
}

TEST_F(SculptHeightProjectorTest, WithTheFlagAWallTakesTheImageAcrossItInsteadOfAStreak) {
    SculptHeightProjector projector(device, heightImage(device, ramp()));
    // Two points on a wall that faces the brush's x axis, at different heights along y.
    const std::vector<Vec3> local = {{0.3f, -0.4f, 0.2f}, {0.3f, 0.5f, -0.6f}};
    std::vector<ColoredVertex> vertices;
    std::vector<Vec3> normals;
    for (const Vec3& point : local) {
        vertices.push_back({kBrush.transformPoint(point), 0});
        // The normal is at right angles to the brush's z, the axis of the plain projection.
        normals.push_back(kBrush.rotation.rotate(Vec3(1, 0, 0)));
    }
    // With a middle value of 0 the projected value is the image's own, so rampAt() needs no
    // remapping below.
    HeightProjection planar = HeightProjection::of({.midValue = 0}, kBrush, vertices.size());
    HeightProjection wrapped = HeightProjection::of({.midValue = 0, .projectionFlag = true}, kBrush, vertices.size());
    const auto values = projector.project(std::array{planar, wrapped}, vertices, normals);
    ASSERT_EQ(values.size(), 2u);
    for (size_t v = 0; v < local.size(); ++v) {
        // Along z, both points share x and so the same value; across the wall they follow y.
        EXPECT_NEAR(values[0][v], rampAt(local[0].x / 2 + 0.5f), 2e-3f) << v;
        // The first point has y = -0.4, so u = 0.3 and the height is 4.3 / 15, about 0.287. The
        // second has y = 0.5, so u = 0.75 and the height is 11.5 / 15, about 0.767.
        EXPECT_NEAR(values[1][v], rampAt(local[v].y / 2 + 0.5f), 2e-3f) << v;
    }
}

TEST_F(SculptHeightProjectorTest, DetailFinerThanTheVoxelsIsAveragedAway) {
    // A chequerboard of single texels, 256 across a brush of radius 8: sixteen texels to a voxel.
    constexpr uint32_t kSize = 256;
    Image image({.format = PixelFormat::R8, .width = kSize, .height = kSize});
    const std::span<uint8_t> texels = image.channels<uint8_t>();
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            texels[y * kSize + x] = (x + y) % 2 ? 255 : 0;
    std::shared_ptr<const Texture> texture =
        TextureResourceManager::loadTexture(device, {.image = image, .generateMips = true});
    ASSERT_TRUE(texture);
    SculptHeightProjector projector(device, texture);
    const Patch p = patch(81);
    const HeightProjection projection = HeightProjection::of({.midValue = 0}, kBrush, p.vertices.size());
    // The brush is 16 units wide, so 256 texels make 16 to a unit, and log2(16) = 4.
    EXPECT_EQ(projection.levelOfDetail(kSize), 4);
    const auto values = projector.project(std::span(&projection, 1), p.vertices, p.normals);
    ASSERT_EQ(values.size(), 1u);
    // The level whose texels are a voxel apart holds the chequerboard's mean everywhere, where the image itself would
    // give each vertex whatever texel it fell on.
    for (size_t v = 0; v < p.vertices.size(); ++v)
        EXPECT_NEAR(values[0][v], 0.5f, 0.02f) << v;
}

TEST_F(SculptHeightProjectorTest, LayersThatProjectAtOnceEachGetTheirOwnValues) {
    SculptHeightProjector projector(device, heightImage(device, ramp()));
    // The patches hold 70, 79, 88 and 97 vertices, so a result that reached the wrong thread would
    // also have the wrong size.
    constexpr int kThreads = 4;
    std::vector<std::vector<std::vector<float>>> results(kThreads);
    std::vector<Patch> patches;
    for (int t = 0; t < kThreads; ++t)
        patches.push_back(patch(70 + 9 * t));
    {
        // The threads join when this vector is destroyed at the end of the block, so results is
        // complete before the checks read it.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                // The index t is captured by value because the loop goes on changing its own. Each
                // thread writes only its own element of results, which was sized beforehand, so no
                // lock is needed.
                const Patch& p = patches[size_t(t)];
                const auto projection = HeightProjection::of({.midValue = 0.5f}, kBrush, p.vertices.size());
                for (int repeat = 0; repeat < 8; ++repeat)
                    results[size_t(t)] = projector.project(std::span(&projection, 1), p.vertices, p.normals);
            });
    }
    for (int t = 0; t < kThreads; ++t) {
        const Patch& p = patches[size_t(t)];
        ASSERT_EQ(results[size_t(t)].size(), 1u);
        ASSERT_EQ(results[size_t(t)][0].size(), p.vertices.size());
        for (size_t v = 0; v < p.vertices.size(); ++v)
            EXPECT_NEAR(results[size_t(t)][0][v], rampAt(p.local[v].x / 2 + 0.5f) * 2 - 1, 2e-3f) << t << " " << v;
    }
}

TEST_F(SculptHeightProjectorTest, ARaiseThroughAFlatImageLiftsTheSurfaceByTheProjectedShareOfItsHeight) {
    RealtimePoolScope workers{3};
    // A flat image at 2/3 around a middle value of 0.5 projects to 1/3: a raise of 3 lifts the top by 1.
    const struct {
        // Whether the stroke carries the height image, and the z at which the top of the sphere of
        // radius 30 should then lie: 30 + 3 without it, 30 + 1 with it.
        bool alpha;
        int top;
    } cases[] = {{false, 33}, {true, 31}};
    for (const auto& [alpha, top] : cases) {
        std::unique_ptr<SculptLevelSet> levelSet = makeMeshedLevelSet(analyticSphere(30));
        levelSet->updateSurface();
        const SampledInstance instance{levelSet->state(), Pose()};
        auto plane = std::make_shared<AveragePlaneSlot>();
        // The plane is sampled from the surface as it stands before the stroke, and the slot is
        // filled before applyStroke() receives it.
        plane->set(sampleAveragePlane({.brushPose = Pose{Quat(), {0, 0, 31}, 10}}, std::span(&instance, 1)));

        Desc desc;
        desc.deformationMode = DeformationMode::Morvane;
        desc.innerRadius = 4;
        desc.outerRadius = 10;
        desc.deformerPoses = {Pose{Quat(), {0, 0, 30}, 10}};
        desc.buildupDesc.displacementHeight = 3;
        desc.averagePlane = plane;
        if (alpha)
            desc.heightTexture = HeightTexture{.midValue = 0.5f,
                                               .projector = std::make_shared<SculptHeightProjector>(
                                                   device, heightImage(device, std::vector<float>(4, 2.0f / 3)))};
        ASSERT_TRUE(applyStroke(desc, Pose(), *levelSet));
        levelSet->updateSurface();
        EXPECT_NEAR(levelSet->getDistance({0, 0, top}), 0, 0.3f) << alpha;
        // The opposite pole lies far beyond the outer radius of 10 and must stay where it was.
        EXPECT_NEAR(levelSet->getDistance({0, 0, -30}), 0, 0.1f) << alpha;
    }
}

TEST_F(SculptHeightProjectorTest, MeasuresAProjectionOfAMillionVertices) {
    SculptHeightProjector projector(device, heightImage(device, ramp()));
    constexpr size_t kCount = 1 << 20;
    std::vector<ColoredVertex> vertices(kCount);
    std::vector<Vec3> normals(kCount, Vec3(0, 0, 1));
    // A grid of 1024 by 1024 points, 0.01 apart, reaches 10.23 along each axis and so stays inside
    // the brush of radius 20.
    for (size_t v = 0; v < kCount; ++v)
        vertices[v].position = Vec3(float(v % 1024), float(v / 1024), 0) * 0.01f;
    const HeightProjection projection = HeightProjection::of({.midValue = 0.5f}, Pose{Quat(), {}, 20}, kCount);
    // A small projection first keeps the one-time costs of a first call out of the measured time.
    projector.project(std::span(&projection, 1), std::span(vertices).first(64), std::span(normals).first(64));
    const auto start = std::chrono::steady_clock::now();
    const auto values = projector.project(std::span(&projection, 1), vertices, normals);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(values.size(), 1u);
    ASSERT_EQ(values[0].size(), kCount);
    // The last vertex has x = 10.23, so u is about 0.756 and the value about 0.546. Checking it
    // shows that the batch was processed to its end.
    EXPECT_NEAR(values[0][kCount - 1], rampAt(projection.uv(vertices[kCount - 1].position).x) * 2 - 1, 2e-3f);
    std::printf("projecting %zu vertices took %.1f ms\n", kCount, ms);
    // The time is only reported, with no limit that could fail the test on a slow machine.
    RecordProperty("projection_ms", std::to_string(ms));
}

} // namespace
} // namespace morvane::test
