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

/// Channels blend as fractions of the byte range, each byte times the float nearest 1/255, with half a byte step added
/// after the blend. Blending the bytes themselves, adding half a byte and only then scaling gives other last bits: a
/// corner's record one float step lower for the bytes 127 and 192 to 255, and a packed byte one higher where an edge's
/// blend lands on a whole byte.
TEST_P(MeshKernels, ColoursBlendAsFractionsOfTheByteRangeWithHalfAStepAdded) {
    const auto grey = [](uint32_t byte) { return byte * 0x010101; };
    const Vec3 corner(2, 3, 4);
    const struct {
        uint32_t byte;
        float record; ///< The textured kernel's channel on the corner: byte × (1/255) + 0.5/255.
    } corners[] = {
        {127, 0x1.000002p-1f}, {192, 0x1.828286p-1f}, {200, 0x1.929296p-1f},
        {230, 0x1.ceced2p-1f}, {254, 0x1.feff02p-1f}, {255, 0x1.00808p+0f},
    };
    for (const auto& [byte, record] : corners) {
        TexturedBlock voxels;
        kernels.meshToSdfTexturedTriangles(
            Soup<TexturedVertex>({{corner, grey(byte) | 0xFF000000}, {{7, 3, 4}}, {{2, 7, 5}}}).list(), {}, voxels);
        IsoBlock distances;
        distances.fill(3.5f);
        ColorBlock colors{};
        kernels.meshToSdfColoredTriangles(Soup<ColoredVertex>({{corner, grey(byte)}, {{7, 3, 4}}, {{2, 7, 5}}}).list(),
                                          {}, distances, colors);
        const int voxel = voxelIndex(Vec3i(corner));
        for (int channel = 0; channel < 3; ++channel) {
            const float channelValue = voxels[voxel].color.toVec()[channel];
            EXPECT_EQ(channelValue, record) << "byte " << byte << ": " << std::hexfloat << channelValue;
        }
        EXPECT_EQ(colors[voxel], grey(byte)) << "byte " << byte;
    }

    // The voxel (6, 2, 3) lies on the edge from the first corner to the second, with the weights 0.375 and 0.625:
    // the blends of red, green and blue would be 66, 71 and 69, and come out a float step short of them.
    const auto word = [](uint32_t red, uint32_t green, uint32_t blue) { return red | green << 8 | blue << 16; };
    const Soup<ColoredVertex> edge(
        {{{1, 2, 3}, word(173, 173, 181)}, {{9, 2, 3}, word(1, 9, 1)}, {{1, 6, 3}, grey(255)}});
    IsoBlock distances;
    distances.fill(3.5f);
    ColorBlock colors{};
    kernels.meshToSdfColoredTriangles(edge.list(), {}, distances, colors);
    EXPECT_EQ(distances[voxelIndex({6, 2, 3})], 0);
    EXPECT_EQ(colors[voxelIndex({6, 2, 3})], word(65, 70, 68));
}

/// The weights of a voxel's nearest point are those of its region: on an edge the far corner's is 1 minus the near
/// one's, on the face the first corner's is 1 minus the other two, each in single precision, so that weights that
/// should sum to 1 do. Texture coordinates of 1 at one corner and 0 at the others read them back unchanged.
TEST_P(MeshKernels, WeightsOnAnEdgeOrTheFaceMakeOneWithTheFirstCornersWeightTakingTheRest) {
    int onFace = 0, onEdge = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
        Vec3 corners[3];
        for (Vec3& corner : corners)
            corner = Vec3(4) + random.point(5);
        const auto weightsAt = [&](int corner) {
            std::vector<TexturedVertex> vertices;
            for (int i = 0; i < 3; ++i)
                vertices.push_back({corners[i], 0, Vec2(i == corner ? 1.f : 0.f, i == (corner + 1) % 3 ? 1.f : 0.f)});
            TexturedBlock voxels;
            for (TexturedVoxel& voxel : voxels)
                voxel.distance = 3;
            kernels.meshToSdfTexturedTriangles(Soup(vertices).list(), {}, voxels);
            return voxels;
        };
        // The weights of a and b, then of c.
        const TexturedBlock first = weightsAt(0), second = weightsAt(2);
        for (int i = 0; i < kVoxelsPerBlock; ++i) {
            if (first[i].distance >= 3) continue;
            const float u = first[i].uv.x, v = first[i].uv.y, w = second[i].uv.x;
            ASSERT_EQ(second[i].uv.y, u);
            if (u > 0 && v > 0 && w > 0) {
                ++onFace;
                ASSERT_EQ(u, 1.0f - v - w) << std::hexfloat << u << " " << v << " " << w;
            } else if (u > 0 && v > 0) {
                ++onEdge;
                ASSERT_EQ(w, 0);
                ASSERT_EQ(u, 1.0f - v) << std::hexfloat << u << " " << v;
            } else if (u > 0 && w > 0) {
                ++onEdge;
                ASSERT_EQ(u, 1.0f - w) << std::hexfloat << u << " " << w;
            } else if (v > 0 && w > 0) {
                ++onEdge;
                ASSERT_EQ(v, 1.0f - w) << std::hexfloat << v << " " << w;
            }
        }
    }
    EXPECT_GT(onFace, 100);
    EXPECT_GT(onEdge, 100);
}

/// On a sliver the single-precision weights of the face can come out a little below 0 or above 1. The blend of its
/// colours stays within the byte range all the same: with one corner red and the others black, a red channel that
/// went below 0 or past 255 would spill into green, blue and alpha.
TEST_P(MeshKernels, ASliversColoursStayWithinTheByteRange) {
    // Corners on the conversion's grid of 2048 steps a voxel, as meshes reach the kernels.
    const auto snap = [](Vec3 p) { return mapComponents(p, [](float v) { return std::round(v * 2048) / 2048; }); };
    int reached = 0;
    for (int i = 0; i < 40000; ++i) {
        const Vec3 a = snap(Vec3(4) + random.point(3)), b = snap(Vec3(4) + random.point(3));
        const Vec3 corners[] = {a, b, snap(lerp(a, b, random.between(0, 1)) + random.point(5e-4f))};
        for (int red = 0; red < 3; ++red) {
            std::vector<ColoredVertex> vertices;
            for (int corner = 0; corner < 3; ++corner)
                vertices.push_back({corners[corner], corner == red ? 0xFFu : 0u});
            IsoBlock distances;
            distances.fill(3);
            ColorBlock colors{};
            kernels.meshToSdfColoredTriangles(Soup(vertices).list(), {}, distances, colors);
            for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
                if (distances[voxel] >= 3) continue;
                ++reached;
                ASSERT_EQ(colors[voxel] & ~0xFFu, 0u) << "triangle " << i << ", red corner " << red << ", voxel "
                                                      << voxel << ": " << std::hex << colors[voxel];
            }
        }
    }
    EXPECT_GT(reached, 500000);
}

/// The textured kernel writes its blend as it is, for its caller to clamp with the texture's product: on a sliver
/// whose weights pass 0 and 1 a little, a red corner's channel follows the weight beyond the range.
TEST_P(MeshKernels, ATexturedSliversBlendIsLeftForItsCallerToClamp) {
    const Vec3 corners[] = {{0x1.a1b8p+2f, 0x1.1a5p+1f, 0x1.587p+1f},
                            {0x1.ac2p+2f, 0x1.ad7p+2f, 0x1.a22p+2f},
                            {0x1.aab8p+2f, 0x1.8628p+2f, 0x1.80ap+2f}};
    // The texture coordinates carry the weights of the first two corners.
    std::vector<TexturedVertex> vertices;
    for (int corner = 0; corner < 3; ++corner)
        vertices.push_back(
            {corners[corner], corner == 0 ? 0xFFu : 0u, Vec2(corner == 0 ? 1.f : 0.f, corner == 1 ? 1.f : 0.f)});
    TexturedBlock voxels;
    for (TexturedVoxel& voxel : voxels)
        voxel.distance = 3;
    kernels.meshToSdfTexturedTriangles(Soup(vertices).list(), {}, voxels);
    constexpr float kHalfByteStep = 0.5f / 255;
    int reached = 0, beyond = 0;
    for (const TexturedVoxel& voxel : voxels) {
        if (voxel.distance >= 3) continue;
        ++reached;
        const float weight = voxel.uv.x;
        beyond += weight < 0 || weight > 1;
        EXPECT_NEAR(voxel.color.r, weight + kHalfByteStep, 1e-6f) << std::hexfloat << weight;
        EXPECT_EQ(voxel.color.g, kHalfByteStep);
        EXPECT_EQ(voxel.color.b, kHalfByteStep);
    }
    EXPECT_GT(reached, 10);
    // The wide build fuses its multiply-adds, and there the sliver's weights leave the range.
    if (GetParam() == InstructionSet::Avx2) EXPECT_GT(beyond, 0);
}

/// Of triangles at the same distance from a voxel, the first applied keeps it: groups of eight in list order, within a
/// group the triangle nearest the start of its own range in z, then y, then x, and then the earlier of the group. A
/// later call replaces only what is nearer.
TEST_P(MeshKernels, ATieGoesToTheFirstTriangleApplied) {
    constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00;
    // Planes one voxel below and above the layer z = 4, whose ranges start at z = 1 and z = 3; and likewise planes one
    // voxel either side of the layers y = 4 and x = 4.
    const auto below = [](uint32_t color) {
        return std::vector<TexturedVertex>{{{-20, -20, 3}, color}, {{60, -20, 3}, color}, {{-20, 60, 3}, color}};
    };
    const auto above = [](uint32_t color) {
        return std::vector<TexturedVertex>{{{-20, -20, 5}, color}, {{-20, 60, 5}, color}, {{60, -20, 5}, color}};
    };
    const auto south = [](uint32_t color) {
        return std::vector<TexturedVertex>{{{-20, 3, -20}, color}, {{-20, 3, 60}, color}, {{60, 3, -20}, color}};
    };
    const auto north = [](uint32_t color) {
        return std::vector<TexturedVertex>{{{-20, 5, -20}, color}, {{60, 5, -20}, color}, {{-20, 5, 60}, color}};
    };
    const auto west = [](uint32_t color) {
        return std::vector<TexturedVertex>{{{3, -20, -20}, color}, {{3, 60, -20}, color}, {{3, -20, 60}, color}};
    };
    const auto east = [](uint32_t color) {
        return std::vector<TexturedVertex>{{{5, -20, -20}, color}, {{5, -20, 60}, color}, {{5, 60, -20}, color}};
    };
    const std::vector<TexturedVertex> far{{{90, 90, 90}}, {{91, 90, 90}}, {{90, 91, 90}}};
    const auto join = [](std::initializer_list<std::vector<TexturedVertex>> triangles) {
        std::vector<TexturedVertex> joined;
        for (const std::vector<TexturedVertex>& triangle : triangles)
            joined.insert(joined.end(), triangle.begin(), triangle.end());
        return joined;
    };
    const struct {
        std::vector<std::vector<TexturedVertex>> calls;
        int axis; ///< The layer 4 across this axis is tied.
        uint32_t winner;
    } cases[] = {
        {{join({below(kRed), above(kGreen)})}, 2, kGreen},
        {{join({above(kGreen), below(kRed)})}, 2, kGreen},
        {{join({below(kRed), far, far, far, far, far, far, above(kGreen)})}, 2, kGreen},
        {{join({below(kRed), far, far, far, far, far, far, far, above(kGreen)})}, 2, kRed},
        {{join({below(kRed), below(kGreen)})}, 2, kRed},
        {{join({south(kRed), north(kGreen)})}, 1, kGreen},
        {{join({north(kGreen), south(kRed)})}, 1, kGreen},
        {{join({west(kRed), east(kGreen)})}, 0, kGreen},
        {{join({east(kGreen), west(kRed)})}, 0, kGreen},
        {{join({west(kGreen), west(kRed)})}, 0, kGreen},
        {{below(kRed), above(kGreen)}, 2, kRed},
        {{above(kGreen), below(kRed)}, 2, kGreen},
    };
    for (size_t index = 0; index < std::size(cases); ++index) {
        const auto& [calls, axis, winner] = cases[index];
        IsoBlock distances;
        distances.fill(3.5f);
        ColorBlock colors{};
        TexturedBlock voxels;
        for (const std::vector<TexturedVertex>& call : calls) {
            std::vector<ColoredVertex> colored;
            for (const TexturedVertex& vertex : call)
                colored.push_back({vertex.position, vertex.color});
            kernels.meshToSdfColoredTriangles(Soup(colored).list(), {}, distances, colors);
            kernels.meshToSdfTexturedTriangles(Soup(call).list(), {}, voxels);
        }
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            if (voxelOffset(voxel)[axis] != 4) continue;
            ASSERT_EQ(distances[voxel], 1) << index;
            ASSERT_EQ(voxels[voxel].distance, 1) << index;
            ASSERT_EQ(colors[voxel], winner & 0xFFFFFF) << index << " at voxel " << voxel;
            const Vec3 bytes = voxels[voxel].color.toVec() * 255;
            ASSERT_EQ(uint32_t(bytes.x) | uint32_t(bytes.y) << 8 | uint32_t(bytes.z) << 16, winner & 0xFFFFFF) << index;
        }
    }
}

TEST_P(MeshKernels, ATieAfterMillionsOfTrianglesGoesToTheFirstApplied) {
    // The kernels order a tie in a word that holds the first 2^21 triangles of a list; the rest come as a later part.
    constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00;
    const std::vector<ColoredVertex> vertices{{{90, 90, 90}},          {{91, 90, 90}},         {{90, 91, 90}},
                                              {{-20, -20, 3}, kRed},   {{60, -20, 3}, kRed},   {{-20, 60, 3}, kRed},
                                              {{-20, -20, 5}, kGreen}, {{-20, 60, 5}, kGreen}, {{60, -20, 5}, kGreen}};
    const std::vector<uint32_t> indices{0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (const uint32_t before : {(1u << 21) - 1, 1u << 21}) {
        // Far triangles, then the plane below the layer z = 4 and the one above it, which reaches the layer first.
        std::vector<uint32_t> offsets(before, 0);
        offsets.insert(offsets.end(), {3, 6});
        IsoBlock distances;
        distances.fill(3.5f);
        ColorBlock colors{};
        kernels.meshToSdfColoredTriangles({offsets, indices, vertices}, {}, distances, colors);
        EXPECT_EQ(distances[voxelIndex({2, 2, 4})], 1) << before;
        EXPECT_EQ(colors[voxelIndex({2, 2, 4})], (before % 8 == 7 ? kRed : kGreen) & 0xFFFFFF) << before;
    }
}

/// A sliver's nearest point, taken from its corners' weights in single precision, can lie voxels away from the sliver
/// itself: the distance must not follow it.
TEST_P(MeshKernels, ASliverIsAsFarAsItsLongestEdge) {
    const struct {
        float reach; ///< Of the second corner from the first, on each axis.
        float width; ///< How far the third corner lies off the line of the other two.
    } cases[] = {{2, 2e-6f}, {8, 2e-6f}, {8, 1e-7f}};
    for (const auto& [reach, width] : cases) {
        for (int i = 0; i < 200; ++i) {
            const Vec3 a = Vec3(4) + random.point(2), b = a + (i % 2 ? random.point(reach) : Vec3(4) - a) * 0.5f;
            const Soup<ColoredVertex> sliver({{a}, {b}, {lerp(a, b, random.between(0, 1)) + random.point(width)}});
            IsoBlock distances;
            ColorBlock colors;
            distances.fill(2);
            kernels.meshToSdfColoredTriangles(sliver.list(), {}, distances, colors);
            for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
                const Vec3 point(voxelOffset(voxel));
                ASSERT_NEAR(distances[voxel], std::min(2.0f, distance(point, closestPointOnSegment(point, a, b))), 1e-4)
                    << "reach " << reach << ", width " << width;
            }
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
