#include <algorithm>
#include <numeric>

#include "engine/math/ClosestPoint.h"
#include "sculpt/kernels/tests/KernelTest.h"

namespace morvane {
namespace {

/// Every three vertices are a triangle.
template <class Vertex>
struct Soup {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices, offsets;

    explicit Soup(std::vector<Vertex> corners) : vertices(std::move(corners)), indices(vertices.size()) {
        std::iota(indices.begin(), indices.end(), 0);
        for (uint32_t offset = 0; offset < indices.size(); offset += 3)
            offsets.push_back(offset);
    }

    TriangleList<Vertex> list() const { return {offsets, indices, vertices}; }
};

struct Nearest {
    float distance = kInfinity;
    Vec3 color;
    Vec2 uv;
};

Nearest searchAll(const std::vector<TexturedVertex>& vertices, Vec3 point) {
    Nearest best;
    for (size_t first = 0; first < vertices.size(); first += 3) {
        const TexturedVertex* corners = &vertices[first];
        const Vec3 weights =
            closestPointOnTriangle(point, corners[0].position, corners[1].position, corners[2].position);
        Nearest candidate{0};
        Vec3 offset;
        for (int i = 0; i < 3; ++i) {
            offset += (corners[i].position - point) * weights[i];
            candidate.color += unpackColorRGBA8(corners[i].color).rgb().toVec() * weights[i];
            candidate.uv += corners[i].uv * weights[i];
        }
        candidate.distance = length(offset);
        if (candidate.distance < best.distance) best = candidate;
    }
    return best;
}

KERNEL_TEST_SUITE(MeshKernels);

TEST_P(MeshKernels, DistancesAndAttributesMatchBruteForce) {
    const Vec3i origin(-16, 8, 24);
    for (const int triangleCount : {0, 1, 7, 8, 9, 43}) {
        std::vector<TexturedVertex> textured;
        std::vector<ColoredVertex> colored;
        for (int i = 0; i < triangleCount; ++i) {
            const Vec3 center = Vec3(origin + 4) + random.point(6);
            for (int corner = 0; corner < 3; ++corner) {
                textured.push_back({center + random.point(i % 3 ? 1 : 9), random.word(), random.point().xy()});
                colored.push_back({textured.back().position, textured.back().color});
            }
        }
        IsoBlock stored, distances;
        ColorBlock colors{};
        TexturedBlock voxels;
        for (int i = 0; i < kVoxelsPerBlock; ++i)
            voxels[i].distance = distances[i] = stored[i] = random.between(-9, 9);
        kernels.meshToSdfColoredTriangles(Soup(colored).list(), origin, distances, colors);
        kernels.meshToSdfTexturedTriangles(Soup(textured).list(), origin, voxels);

        for (int i = 0; i < kVoxelsPerBlock; ++i) {
            Nearest expected = searchAll(textured, Vec3(origin + voxelOffset(i)));
            const bool wins = expected.distance <= 2 && expected.distance < std::abs(stored[i]);
            if (!wins) expected = {stored[i]};
            ASSERT_NEAR(distances[i], std::copysign(expected.distance, stored[i]), 1e-4);
            ASSERT_EQ(voxels[i].distance, distances[i]);
            ASSERT_TRUE(isNear(unpackColorRGBA8(colors[i]).toVec(), Vec4(expected.color, 0), 0.51 / 255));
            ASSERT_TRUE(isNear(voxels[i].color.toVec(), expected.color + (wins ? 0.5f / 255 : 0), 1e-4));
            ASSERT_TRUE(isNear(voxels[i].uv, expected.uv, 1e-4));
        }
    }
}

TEST_P(MeshKernels, TheBandIsClosedAndTheFirstTriangleWinsATie) {
    constexpr uint32_t kFirst = 0xFF3264C8, kSecond = 0xFF0000FF;
    const Soup<ColoredVertex> floor({{{-20, -20, 3}, kFirst},
                                     {{60, -20, 3}, kFirst},
                                     {{-20, 60, 3}, kFirst},
                                     {{-20, -20, 3}, kSecond},
                                     {{60, -20, 3}, kSecond},
                                     {{-20, 60, 3}, kSecond},
                                     {{1, 1, 7}, kSecond},
                                     {{2, 2, 7}, kSecond},
                                     {{3, 3, 7}, kSecond}});
    IsoBlock distances;
    ColorBlock colors{};
    distances.fill(-3.5f);
    distances[voxelIndex({0, 0, 2})] = NAN;
    distances[voxelIndex({1, 0, 2})] = -0.0f;
    kernels.meshToSdfColoredTriangles(floor.list(), {}, distances, colors);

    const float column[] = {-3.5f, -2, -1, -0.0f, -1, -2, -3.5f, -3.5f};
    for (int z = 0; z < kBlockSize; ++z) {
        EXPECT_EQ(std::bit_cast<uint32_t>(distances[voxelIndex({2, 2, z})]), std::bit_cast<uint32_t>(column[z])) << z;
        EXPECT_EQ(colors[voxelIndex({2, 2, z})], column[z] > -3 ? kFirst & 0xFFFFFF : 0) << z;
    }
    EXPECT_TRUE(std::isnan(distances[voxelIndex({0, 0, 2})]));
    EXPECT_EQ(distances[voxelIndex({1, 0, 2})], 0);
}

TEST_P(MeshKernels, ASliverIsAsFarAsItsLongestEdge) {
    for (int i = 0; i < 200; ++i) {
        const Vec3 a = Vec3(4) + random.point(2), b = a + (i % 2 ? random.point(2) : Vec3(4) - a) * 0.5f;
        const Soup<ColoredVertex> sliver({{a}, {b}, {lerp(a, b, random.between(0, 1)) + random.point(2e-6f)}});
        IsoBlock distances;
        ColorBlock colors;
        distances.fill(2);
        kernels.meshToSdfColoredTriangles(sliver.list(), {}, distances, colors);
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const Vec3 point(voxelOffset(voxel));
            ASSERT_NEAR(distances[voxel], std::min(2.0f, distance(point, closestPointOnSegment(point, a, b))), 1e-4);
        }
    }
}

TEST_P(MeshKernels, CullBoundsCoverEveryTriangleWithAnArea) {
    std::vector<ColoredVertex> vertices(27);
    for (ColoredVertex& vertex : vertices)
        vertex.position = Vec3(4) + random.point(4);
    std::vector<uint16_t> indices{0, 1, 1, 2, 2, 2};

    const MeshRangeCullData empty = kernels.meshRangeCullBounds(2, vertices, indices);
    EXPECT_EQ(empty, kernels.meshRangeCullBounds(2, vertices, {}));
    EXPECT_EQ(Vec3(empty.normalMax[0], empty.normalMin[2], empty.cornerMinDistance[5]), Vec3(-32767, 32767, kInfinity));

    Aabb3f normals;
    std::array<float, 8> behind;
    behind.fill(kInfinity);
    for (uint16_t first = 0; first < vertices.size(); first += 3) {
        indices.insert(indices.end(), {first, uint16_t(first + 1), uint16_t(first + 2)});
        const Vec3 a = vertices[first].position;
        const Vec3 normal = normalize(cross(vertices[first + 1].position - a, vertices[first + 2].position - a));
        normals.extend(normal);
        for (int corner = 0; corner < 8; ++corner)
            behind[corner] = std::min(behind[corner], 2 * dot(a - Aabb3f{Vec3(0), Vec3(8)}.corner(corner), normal));
    }
    indices.push_back(999);

    const MeshRangeCullData bounds = kernels.meshRangeCullBounds(2, vertices, indices);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(bounds.normalMin[axis], normals.min[axis] * 32767, 1.1);
        EXPECT_NEAR(bounds.normalMax[axis], normals.max[axis] * 32767, 1.1);
    }
    for (int corner = 0; corner < 8; ++corner)
        EXPECT_NEAR(bounds.cornerMinDistance[corner], behind[corner], 1e-4);
}

} // namespace
} // namespace morvane
