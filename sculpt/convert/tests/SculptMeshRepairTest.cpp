/*
 * Exercises the steps that turn loose triangles into a clean indexed mesh: merging equal
 * positions, dropping degenerate triangles, cancelling repeated and opposed ones, and removing
 * unused vertices. Small cases run the steps in sequence through repair, and one goes through
 * SculptMesh::repairTransformInPlace, which also applies a pose. The two large tests run on
 * workers and compare against a serial model computed in the test itself. Colours there hold the
 * vertex's original index, so each vertex can be traced after it moves.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "engine/core/async/ProcessExecutors.h"
#include "engine/math/testing/MathAssertions.h"
#include "sculpt/convert/SculptMeshExtraction.h"
#include "sculpt/convert/SculptMeshRepair.h"
#include "sculpt/convert/tests/ConversionMeshes.h"

namespace morvane::test {
namespace {

using Vertex = MeshPosNormalColor::Vertex;

/// Every corner of every triangle a vertex of its own, as blocks deliver them.
MeshPosNormalColor soupOf(const MeshPosColor& mesh) {
    // The normals have length 2 on purpose: the pose test can then see that they are brought to
    // unit length.
    MeshPosNormalColor soup;
    for (const uint32_t index : mesh.indices) {
        soup.indices.push_back(uint32_t(soup.vertices.size()));
        soup.vertices.push_back({mesh.vertices[index].position, {0, 0, 2}, mesh.vertices[index].color});
    }
    return soup;
}

/// Vertices whose positions, compared byte by byte, come in the order of their indices.
MeshPosNormalColor withTriangles(std::vector<uint32_t> indices, size_t vertexCount = 6) {
    MeshPosNormalColor mesh;
    for (uint32_t index = 0; index < vertexCount; ++index)
        mesh.vertices.push_back({{std::bit_cast<float>(0x40000000u + index), float(index), 1}, {1, 0, 0}, 0});
    mesh.indices = std::move(indices);
    return mesh;
}

// The order matters. Merging makes the corners of a collapsed triangle share an index, which is
// what marks it as degenerate, and makes copies of a triangle comparable. Unused vertices come
// last because the steps before leave some behind.
void repair(MeshPosNormalColor& mesh) {
    trimDuplicates(mesh);
    trimDegenerateTriangles(mesh);
    trimDoubleSidedTriangles(mesh);
    trimUnusedVertices(mesh);
}

TEST(SculptMeshRepair, ABoxDeliveredCornerByCornerBecomesClosedWithEightVertices) {
    MeshPosNormalColor box = soupOf(boxMesh(Vec3(2), Vec3(10)));
    // 12 triangles with 3 corners each.
    ASSERT_EQ(box.vertices.size(), 36u);
    repair(box);
    EXPECT_EQ(box.vertices.size(), 8u);
    ASSERT_EQ(box.indices.size(), 36u);
    // Each edge is walked once in each direction.
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (size_t first = 0; first < box.indices.size(); first += 3)
        for (int corner = 0; corner < 3; ++corner)
            ++edges[{box.indices[first + corner], box.indices[first + (corner + 1) % 3]}];
    // One walk each way means that exactly two triangles meet at the edge and that their windings
    // agree, so the surface is closed.
    for (const auto& [edge, count] : edges) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(edges.count({edge.second, edge.first}), 1u);
    }
}

// The expected indices are those after renumbering. {5, 4, 3} is rotated to {3, 5, 4}, keeping its
// winding, and with vertices 0 to 2 gone it becomes {0, 2, 1}.
TEST(SculptMeshRepair, DropsDegenerateRepeatedAndBackToBackTriangles) {
    const struct {
        const char* name;
        std::vector<uint32_t> indices;
        std::vector<uint32_t> repaired;
    } cases[] = {
        {"repeated", {0, 1, 2, 1, 2, 0}, {0, 1, 2}},
        {"back to back", {0, 1, 2, 0, 2, 1}, {}},
        {"corner twice", {0, 1, 1, 2, 3, 4}, {0, 1, 2}},
        {"turned to start at its smallest index", {5, 3, 4}, {0, 1, 2}},
        {"wound the other way", {5, 4, 3}, {0, 2, 1}},
    };
    for (const auto& [name, indices, repaired] : cases) {
        MeshPosNormalColor mesh = withTriangles(indices);
        repair(mesh);
        EXPECT_EQ(mesh.indices, repaired) << name;
        EXPECT_EQ(mesh.vertices.size(), repaired.empty() ? 0 : 3u) << name;
    }

    // The corners of a triangle at one point merge, and then the triangle and its vertex go.
    MeshPosNormalColor point = withTriangles({0, 1, 2}, 3);
    for (Vertex& vertex : point.vertices)
        vertex.position = {4, 4, 4};
    repair(point);
    EXPECT_TRUE(point.indices.empty());
    EXPECT_TRUE(point.vertices.empty());
}

TEST(SculptMeshRepair, MergesOnlyBitIdenticalPositions) {
    MeshPosNormalColor mesh = withTriangles({0, 1, 2, 3, 4, 5});
    mesh.vertices[3].position = mesh.vertices[0].position;
    // Vertices 1 and 4 now differ only in the sign of a zero x. They compare equal as floats but
    // not as bytes, so they stay apart; only 0 and 3 merge, leaving 5 of 6.
    mesh.vertices[1].position.x = -0.0f;
    mesh.vertices[4].position = {0.0f, mesh.vertices[1].position.y, 1};
    trimDuplicates(mesh);
    EXPECT_EQ(mesh.vertices.size(), 5u);
    EXPECT_EQ(mesh.indices[0], mesh.indices[3]);
    EXPECT_NE(mesh.indices[1], mesh.indices[4]);
}

TEST(SculptMeshRepair, MovesPositionsByThePoseAndKeepsNormalsUnitAndFinite) {
    const RealtimePoolScope workers(3);
    std::vector<MeshPosNormalColor> meshes{soupOf(boxMesh(Vec3(2), Vec3(10))), withTriangles({0, 1, 2}, 3)};
    meshes[1].vertices[1].normal = {};
    // The pose scales, then turns, then moves. The box from 2 to 10 grows to 4 to 20; the quarter
    // turn about z takes (x, y) to (-y, x), so x spans -20 to -4; adding (1, 2, 3) gives -19 to -3
    // in x, 6 to 22 in y and 7 to 23 in z.
    const Pose turned{quatFromAxisAngle(Vec3::unitZ(), 1.5707964f), {1, 2, 3}, 2};
    SculptMesh::repairTransformInPlace(&meshes, {turned, Pose::identity()}, {});

    Aabb3f bounds;
    for (const Vertex& vertex : meshes[0].vertices) {
        bounds.extend(vertex.position);
        EXPECT_NEAR(length(vertex.normal), 1, 1e-6);
    }
    EXPECT_TRUE(isNear(bounds.min, Vec3(-19, 6, 7), 1e-4));
    EXPECT_TRUE(isNear(bounds.max, Vec3(-3, 22, 23), 1e-4));
    // Vertex 1 had a normal of no length. The repair sorts the vertices.
    for (const Vertex& vertex : meshes[1].vertices)
        EXPECT_EQ(vertex.normal, vertex.position.y == 1 ? Vec3(0, 1, 0) : Vec3(1, 0, 0));
}

// Large meshes are sorted on the workers; the result must not depend on how the work was divided.
TEST(SculptMeshRepair, OnTheWorkersEachGroupKeepsItsFirstVertexAndCopiesOfATriangleMeetInWindingOrder) {
    const RealtimePoolScope workers(3);
    // A fixed seed, so each run gets the same input.
    std::mt19937 random(11);
    constexpr uint32_t kVertices = 200'000, kPositions = 5000;
    MeshPosNormalColor mesh;
    std::map<std::array<uint8_t, 12>, uint32_t> firstAt;
    for (uint32_t index = 0; index < kVertices; ++index) {
        const uint32_t spot = random() % kPositions;
        // z alone is different for each spot, so there are as many distinct positions as spots
        // drawn.
        const Vec3 position{float(spot % 17) - 8, float(spot / 17 % 19) * 0.25f, float(spot) * 1e-3f};
        mesh.vertices.push_back({position, {0, 0, 1}, index});
        std::array<uint8_t, 12> bytes;
        std::memcpy(bytes.data(), &position, sizeof bytes);
        // try_emplace leaves an existing entry alone, so the lowest index stays. The map orders
        // its keys byte by byte, the order expected of the merged vertices.
        firstAt.try_emplace(bytes, index);
    }
    // Triangles over the first vertex of every group, so that every corner set recurs in both windings.
    std::vector<uint32_t> firsts;
    for (const auto& [bytes, index] : firstAt)
        firsts.push_back(index);
    for (int triangle = 0; triangle < 150'000; ++triangle) {
        // Three neighbours in the list are always distinct, so no triangle is degenerate. With
        // 2000 sets for 150,000 triangles, each set recurs about 75 times.
        const uint32_t set = random() % 2000, a = firsts[set], b = firsts[(set + 1) % firsts.size()],
                       c = firsts[(set + 2) % firsts.size()];
        if (random() % 2)
            mesh.indices.insert(mesh.indices.end(), {a, b, c});
        else
            mesh.indices.insert(mesh.indices.end(), {b, a, c});
    }
    const MeshPosNormalColor input = mesh;

    trimDuplicates(mesh);
    ASSERT_EQ(mesh.vertices.size(), firstAt.size());
    size_t group = 0;
    for (const auto& [bytes, index] : firstAt) {
        EXPECT_EQ(std::memcmp(&mesh.vertices[group].position, bytes.data(), bytes.size()), 0);
        EXPECT_EQ(mesh.vertices[group].color, index) << "group " << group;
        ++group;
    }
    // The triangles use only the first vertex of each group, whose colour is its old index, so the
    // colour must equal the corner's index before the merge.
    for (size_t corner = 0; corner < mesh.indices.size(); ++corner)
        ASSERT_EQ(mesh.vertices[mesh.indices[corner]].color, input.indices[corner]);

    // The copies of each corner set, those that keep their winding first, taken pair by pair as the step takes them.
    std::map<std::array<uint32_t, 3>, std::vector<int>> copies;
    for (size_t first = 0; first < mesh.indices.size(); first += 3) {
        // Rotating the smallest index to the front keeps the winding: {7, 5, 6} becomes {5, 6, 7},
        // unflipped, while {6, 5, 7} becomes {5, 7, 6}, flipped.
        std::array<uint32_t, 3> corners{mesh.indices[first], mesh.indices[first + 1], mesh.indices[first + 2]};
        std::ranges::rotate(corners, std::ranges::min_element(corners));
        copies[{corners[0], std::min(corners[1], corners[2]), std::max(corners[1], corners[2])}].push_back(corners[2] <
                                                                                                           corners[1]);
    }
    std::vector<uint32_t> expected;
    for (auto& [set, flips] : copies) {
        std::ranges::sort(flips);
        std::optional<bool> kept;
        // Opposed neighbours cancel and both are skipped; of equal neighbours only the first is. A
        // triangle survives only if the walk ends on a copy without a successor: 0, 0 keeps 0; 0,
        // 0, 1 keeps nothing; 0, 0, 1, 1 drops the middle pair and keeps 1.
        for (size_t k = 0; k < flips.size(); ++k) {
            if (k + 1 < flips.size()) {
                if (flips[k] != flips[k + 1]) ++k;
                continue;
            }
            kept = flips[k];
        }
        if (kept) expected.insert(expected.end(), {set[0], *kept ? set[2] : set[1], *kept ? set[1] : set[2]});
    }
    trimDoubleSidedTriangles(mesh);
    EXPECT_EQ(mesh.indices, expected);
}

TEST(SculptMeshRepair, OnTheWorkersDegenerateTrianglesAndUnusedVerticesGoInOrder) {
    const RealtimePoolScope workers(3);
    std::mt19937 random(5);
    constexpr uint32_t kVertices = 300'000, kTriangles = 120'000;
    MeshPosNormalColor mesh;
    for (uint32_t index = 0; index < kVertices; ++index)
        mesh.vertices.push_back({{float(index), 0, 0}, {0, 0, 1}, index});
    for (uint32_t triangle = 0; triangle < kTriangles; ++triangle) {
        const uint32_t a = random() % kVertices, b = random() % kVertices;
        // About one triangle in eight repeats its first corner and has to go.
        const uint32_t c = random() % 8 == 0 ? a : random() % kVertices;
        mesh.indices.insert(mesh.indices.end(), {a, b, c});
    }

    // One thread's walk: the triangles without a repeated corner in their order, then the vertices that they use,
    // renumbered in their order.
    std::vector<uint32_t> kept;
    for (size_t first = 0; first < mesh.indices.size(); first += 3) {
        const uint32_t a = mesh.indices[first], b = mesh.indices[first + 1], c = mesh.indices[first + 2];
        if (a != b && b != c && a != c) kept.insert(kept.end(), {a, b, c});
    }
    std::vector<bool> used(kVertices);
    for (const uint32_t index : kept)
        used[index] = true;
    // The colours are noted before the trimming changes the mesh. If vertices 0, 2 and 5 are used,
    // they become 0, 1 and 2; unused ones keep a 0 that is never looked up.
    std::vector<uint32_t> renumbered(kVertices, 0), keptColors;
    for (uint32_t index = 0; index < kVertices; ++index)
        if (used[index]) {
            renumbered[index] = uint32_t(keptColors.size());
            keptColors.push_back(mesh.vertices[index].color);
        }

    trimDegenerateTriangles(mesh);
    // Checked between the two steps, while the indices still have their old numbers.
    ASSERT_EQ(mesh.indices, kept);
    trimUnusedVertices(mesh);
    ASSERT_EQ(mesh.vertices.size(), keptColors.size());
    for (size_t v = 0; v < keptColors.size(); ++v)
        ASSERT_EQ(mesh.vertices[v].color, keptColors[v]) << v;
    for (size_t corner = 0; corner < kept.size(); ++corner)
        ASSERT_EQ(mesh.indices[corner], renumbered[kept[corner]]) << corner;
}

} // namespace
} // namespace morvane::test
