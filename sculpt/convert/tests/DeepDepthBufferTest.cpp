/*
 * Checks the rasteriser that turns a mesh into a list of fragments per pixel, each with a depth,
 * an orientation and a colour. The tests build triangles facing the rays, pass them through
 * rasterized, which draws and then sorts, and read the lists from the smallest depth up. They
 * cover shared edges, the fill rule, depth limits, winding and a tile with many layers.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/convert/details/DeepDepthBuffer.h"

namespace morvane::test {
namespace {

using namespace CompactLevelSetDetails;

/// Triangles in the plane z = depth for rays along z (pass 0), from (x, y) corners.
MeshPosColor flatTriangles(const std::vector<Vec2>& corners, float depth = 3) {
    MeshPosColor mesh;
    for (const Vec2& corner : corners) {
        // Each corner gets a vertex of its own, so triangles that touch share positions but not
        // indices, and each three corners in a row form one triangle.
        mesh.indices.push_back(uint32_t(mesh.vertices.size()));
        mesh.vertices.push_back({{corner.x, corner.y, depth}, 0xffffffff});
    }
    return mesh;
}

std::vector<FragmentList> rasterized(const MeshPosColor& mesh, const Vec3i& dims) {
    // Pixels are stored row by row: (x, y) is at x + dims.x * y.
    std::vector<FragmentList> pixels(size_t(dims.x) * size_t(dims.y));
    rasterize<0>(pixels, dims, mesh);
    // Triangles may arrive in any order of depth, and the tests index the fragments by rank.
    sortDeepDepthBuffer(pixels);
    return pixels;
}

TEST(DeepDepthBuffer, ARayThroughSharedEdgesAndVerticesCrossesOnce) {
    const RealtimePoolScope workers(3);
    // A fan of eight triangles round the sample point (4, 4), with edges along the axes and the diagonals.
    std::vector<Vec2> fan;
    for (int i = 0; i < 8; ++i) {
        // The last corner is computed at 2π and the first at 0, so rounding can set them slightly
        // apart although they stand for the same point.
        const float a = float(i) * kPi / 4, b = float(i + 1) * kPi / 4;
        fan.insert(fan.end(),
                   {{4, 4}, {4 + 3 * std::cos(a), 4 + 3 * std::sin(a)}, {4 + 3 * std::cos(b), 4 + 3 * std::sin(b)}});
    }
    // The rasteriser snaps the corners, so the diagonals pass exactly through the samples on them.
    const MeshPosColor mesh = flatTriangles(fan);
    const std::vector<FragmentList> pixels = rasterized(mesh, {10, 9, 8});
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 10; ++x) {
            // The fan is an octagon with corners at 3 and edges no nearer than 3 cos(22.5°), about
            // 2.77. Samples within 2.5 are surely covered and those beyond 3.01 surely not. The
            // ones between depend on the edges and are left out.
            const float distance = length(Vec2(float(x), float(y)) - Vec2(4, 4));
            const size_t expected = distance < 2.5f ? 1 : 0;
            if (distance < 2.5f || distance > 3.01f)
                EXPECT_EQ(pixels[size_t(x) + 10 * size_t(y)].size(), expected) << x << " " << y;
        }
}

TEST(DeepDepthBuffer, FollowsTheFillRuleAtEdgesAndTheDepthLimits) {
    const RealtimePoolScope workers(3);
    // Left and bottom edges belong to a triangle, right and top edges don't, so neighbours never
    // both claim a sample. Depths 0 and 8, the limits of the grid, both count.
    const struct {
        const char* name;
        std::vector<Vec2> corners;
        float depth;
        Vec2i sample;
        size_t fragments;
    } cases[] = {
        {"at the vertex of largest x", {{1, 1}, {5, 3}, {1, 5}}, 3, {5, 3}, 0},
        {"on a left edge", {{2, 1}, {6, 3}, {2, 5}}, 3, {2, 3}, 1},
        {"on a right edge", {{6, 1}, {6, 5}, {2, 3}}, 3, {6, 3}, 0},
        {"on a bottom edge", {{1, 2}, {6, 2}, {3, 6}}, 3, {3, 2}, 1},
        {"on a top edge", {{3, 1}, {6, 5}, {1, 5}}, 3, {3, 5}, 0},
        {"at depth 0", {{1, 1}, {6, 1}, {1, 6}}, 0, {2, 2}, 1},
        {"at the far plane", {{1, 1}, {6, 1}, {1, 6}}, 8, {2, 2}, 1},
        {"just before the near plane", {{1, 1}, {6, 1}, {1, 6}}, -0.001f, {2, 2}, 0},
        {"outside the grid", {{20, 20}, {26, 20}, {20, 26}}, 3, {7, 7}, 0},
    };
    for (const auto& [name, corners, depth, sample, fragments] : cases) {
        const std::vector<FragmentList> pixels = rasterized(flatTriangles(corners, depth), {10, 9, 8});
        EXPECT_EQ(pixels[size_t(sample.x) + 10 * size_t(sample.y)].size(), fragments) << name;
        size_t total = 0;
        for (const FragmentList& pixel : pixels)
            total += pixel.size();
        // None of the triangles spans more than 5 by 5 samples under the fill rule, so a larger
        // total means that fragments spilled outside the shape.
        EXPECT_LE(total, 25u) << name;
    }
}

TEST(DeepDepthBuffer, OrientationFollowsTheWindingAndDepthsAreSorted) {
    const RealtimePoolScope workers(3);
    // The second triangle has its last two corners swapped, and so the opposite winding. The next
    // line moves it from depth 5 to depth 2, in front of the first.
    MeshPosColor mesh = flatTriangles({{1, 1}, {7, 1}, {1, 7}, {1, 1}, {1, 7}, {7, 1}}, 5);
    mesh.vertices[3].position.z = mesh.vertices[4].position.z = mesh.vertices[5].position.z = 2;
    const std::vector<FragmentList> pixels = rasterized(mesh, {10, 9, 8});
    // Pixel (2, 2), in a grid 10 wide, lies inside both triangles.
    const FragmentList& crossings = pixels[2 + 10 * 2];
    ASSERT_EQ(crossings.size(), 2u);
    EXPECT_FLOAT_EQ(crossings[0].depth, 2);
    // The clockwise triangle, seen in x and y, gives 0 and the counter-clockwise one gives 1.
    EXPECT_EQ(crossings[0].orientation, 0);
    EXPECT_FLOAT_EQ(crossings[1].depth, 5);
    EXPECT_EQ(crossings[1].orientation, 1);
    EXPECT_EQ(crossings[1].color, 0xffffffffu);
}

TEST(DeepDepthBuffer, ATileDeeperThanOneBatchKeepsEveryFragmentAndItsColour) {
    const RealtimePoolScope workers(3);
    // Ten layers of two triangles that each cover the whole of one 8 by 8 tile: 640 samples in one tile.
    constexpr int kLayers = 10;
    MeshPosColor mesh;
    for (int layer = 0; layer < kLayers; ++layer) {
        const uint32_t color = 0xff000000 | uint32_t(20 * layer + 10);
        // Layers are drawn from the deepest, at 10, to the nearest, at 1, the reverse of the
        // sorted order.
        const float depth = float(kLayers - layer);
        // The square overhangs the samples 0..7 on all sides. Its two triangles meet on the
        // diagonal x + y = 8, whose samples must still be counted once.
        for (const Vec2 corner : {Vec2(-1, -1), Vec2(9, -1), Vec2(-1, 9), Vec2(9, -1), Vec2(9, 9), Vec2(-1, 9)}) {
            mesh.indices.push_back(uint32_t(mesh.vertices.size()));
            mesh.vertices.push_back({{corner.x, corner.y, depth}, color});
        }
    }
    const std::vector<FragmentList> pixels = rasterized(mesh, {8, 8, 16});
    for (size_t pixel = 0; pixel < pixels.size(); ++pixel) {
        ASSERT_EQ(pixels[pixel].size(), size_t(kLayers)) << "pixel " << pixel;
        for (int crossing = 0; crossing < kLayers; ++crossing) {
            // Crossing 0 is the nearest and so the last layer drawn, 9. Comparing its colour as
            // well shows that sorting kept each fragment's values together.
            const int layer = kLayers - 1 - crossing;
            EXPECT_FLOAT_EQ(pixels[pixel][size_t(crossing)].depth, float(kLayers - layer));
            EXPECT_EQ(pixels[pixel][size_t(crossing)].color, 0xff000000 | uint32_t(20 * layer + 10));
        }
    }
}

} // namespace
} // namespace morvane::test
