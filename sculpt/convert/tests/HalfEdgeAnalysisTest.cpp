#include <gmock/gmock.h>

#include <map>
#include <random>
#include <set>

#include "sculpt/convert/HalfEdgeAnalysis.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using testing::ElementsAreArray;

/// An octahedron with each face split into four twice: a closed sphere whose vertices have valence 4 or 6.
MeshPosNormalColor subdividedOctahedron() {
    MeshPosNormalColor mesh;
    for (const Vec3& corner :
         {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)})
        mesh.vertices.push_back({.position = corner});
    mesh.indices = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    for (int round = 0; round < 2; ++round) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
        const auto midpoint = [&](uint32_t a, uint32_t b) {
            const auto key = std::minmax(a, b);
            const auto [found, added] = midpoints.emplace(key, uint32_t(mesh.vertices.size()));
            if (added) {
                mesh.vertices.push_back(
                    {.position = normalize((mesh.vertices[a].position + mesh.vertices[b].position) * 0.5f)});
            }
            return found->second;
        };
        std::vector<uint32_t> finer;
        for (size_t t = 0; t < mesh.indices.size(); t += 3) {
            const uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
            const uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            finer.insert(finer.end(), {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca});
        }
        mesh.indices = std::move(finer);
    }
    return mesh;
}

/// Valences by a naive count: the distinct neighbours of each vertex.
std::array<uint32_t, kValenceBins> naiveValences(const MeshPosNormalColor& mesh) {
    std::vector<std::set<uint32_t>> neighbours(mesh.vertices.size());
    for (size_t t = 0; t < mesh.indices.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            neighbours[mesh.indices[t + k]].insert(mesh.indices[t + (k + 1) % 3]);
            neighbours[mesh.indices[t + (k + 1) % 3]].insert(mesh.indices[t + k]);
        }
    }
    std::array<uint32_t, kValenceBins> bins{};
    for (const auto& around : neighbours)
        ++bins[std::min(around.size(), kValenceBins - 1)];
    return bins;
}

constexpr const char* kDefectLines[] = {"closed", "boundary halfedges", "nonmanifold edges", "nonmanifold vertices"};

TEST(HalfEdgeAnalysis, AClosedSphereHasNoDefectAndTheValencesOfANaiveCount) {
    const MeshPosNormalColor sphere = subdividedOctahedron();
    const LogCapture log;
    const auto bins = computeVertexValenceHistogram(sphere);
    for (const char* line : kDefectLines)
        EXPECT_FALSE(log.contains(line)) << line;
    EXPECT_THAT(bins, ElementsAreArray(naiveValences(sphere)));
    EXPECT_EQ(bins[4], 6u);
    EXPECT_EQ(bins[0], 0u);
    const HalfEdgeMesh mesh = buildHalfEdgeMesh(sphere);
    EXPECT_TRUE(std::ranges::none_of(mesh.vertices, &HalfEdgeMesh::Vertex::marked));
    EXPECT_EQ(mesh.halfedges.size(), sphere.indices.size());
}

TEST(HalfEdgeAnalysis, AMissingTriangleIsClosedAndItsVerticesKeepTheirFullValence) {
    const MeshPosNormalColor sphere = subdividedOctahedron();
    MeshPosNormalColor holed = sphere;
    holed.indices.erase(holed.indices.begin() + 30, holed.indices.begin() + 33);
    const LogCapture log;
    const HalfEdgeMesh mesh = buildHalfEdgeMesh(holed);
    EXPECT_EQ(log.count("closed 1 boundary triangles"), 1);
    EXPECT_FALSE(log.contains("boundary halfedges"));
    EXPECT_EQ(mesh.faces.size(), holed.indices.size() / 3 + 1);
    EXPECT_THAT(computeVertexValenceHistogram(holed), ElementsAreArray(naiveValences(sphere)));
}

TEST(HalfEdgeAnalysis, TwoSpheresTouchingAtAVertexMarkIt) {
    const MeshPosNormalColor sphere = subdividedOctahedron();
    MeshPosNormalColor pair = sphere;
    // The second sphere shares the first's vertex 0 and has vertices of its own for the rest.
    const auto offset = uint32_t(pair.vertices.size());
    pair.vertices.insert(pair.vertices.end(), sphere.vertices.begin(), sphere.vertices.end());
    for (const uint32_t index : sphere.indices)
        pair.indices.push_back(index == 0 ? 0 : index + offset);
    const LogCapture log;
    const HalfEdgeMesh mesh = buildHalfEdgeMesh(pair);
    EXPECT_EQ(log.count("nonmanifold vertices: 1"), 1) << testing::PrintToString(log.lines());
    EXPECT_TRUE(mesh.vertices[0].marked);
    EXPECT_FALSE(log.contains("boundary halfedges"));

    MeshPosNormalColor open = sphere;
    open.indices.resize(open.indices.size() / 2);
    const LogCapture openLog;
    buildHalfEdgeMesh(open);
    EXPECT_TRUE(openLog.contains("boundary halfedges"));
}

TEST(HalfEdgeAnalysis, SoupsOfTrianglesThatShareEdgesInEveryWayAreAnalysed) {
    // Few vertices and many triangles: edges used twice in one direction, by three faces and more, and triangles
    // repeated and back to back.
    std::mt19937 random(144);
    for (int round = 0; round < 30; ++round) {
        MeshPosNormalColor soup;
        soup.vertices.resize(40);
        std::uniform_int_distribution<uint32_t> vertex(0, 39);
        while (soup.indices.size() < size_t(3 * (10 + 5 * round))) {
            const uint32_t a = vertex(random), b = vertex(random), c = vertex(random);
            if (a != b && b != c && a != c) soup.indices.insert(soup.indices.end(), {a, b, c});
        }
        const HalfEdgeMesh mesh = buildHalfEdgeMesh(soup);
        ASSERT_GE(mesh.faces.size(), soup.indices.size() / 3) << round;
        for (size_t face = 0; face < soup.indices.size() / 3; ++face) {
            const int32_t first = mesh.faces[face].halfedge;
            const int32_t third = mesh.halfedges[mesh.halfedges[first].next].next;
            EXPECT_EQ(mesh.halfedges[third].next, first) << round << " face " << face;
            EXPECT_EQ(uint32_t(mesh.halfedges[first].target), soup.indices[3 * face + 1]) << round;
        }
        // A face's half-edge and its twin run the two ways along one edge.
        const auto source = [&](int32_t halfedge) {
            return mesh.halfedges[mesh.halfedges[mesh.halfedges[halfedge].next].next].target;
        };
        for (int32_t halfedge = 0; halfedge < int32_t(mesh.halfedges.size()); ++halfedge) {
            const int32_t twin = mesh.halfedges[halfedge].twin;
            if (mesh.halfedges[halfedge].next < 0 || twin < 0) continue;
            ASSERT_LT(size_t(twin), mesh.halfedges.size()) << round;
            EXPECT_EQ(mesh.halfedges[twin].target, source(halfedge)) << round << " halfedge " << halfedge;
            if (mesh.halfedges[twin].next >= 0)
                EXPECT_EQ(source(twin), mesh.halfedges[halfedge].target) << round << " halfedge " << halfedge;
        }
        uint32_t counted = 0;
        for (const uint32_t bin : computeVertexValenceHistogram(soup))
            counted += bin;
        EXPECT_LE(counted, soup.vertices.size()) << round;
    }
}

} // namespace
} // namespace morvane::test
