/*
 * Checks buildHalfEdgeMesh and computeVertexValenceHistogram against slow, plain references. The
 * inputs are subdivided octahedra, whole or with triangles removed, repeated or joined at a
 * vertex, and random soups of triangles. Defects are observed through the log and through the
 * marks on vertices. The last test demands the same numbering as onePassHalfEdges, link by link,
 * so work shared among threads has to give the result of a single ordered pass.
 */
#include <gmock/gmock.h>

#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/convert/HalfEdgeAnalysis.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using testing::ElementsAreArray;

/// An octahedron with each face split into four `rounds` times: a closed sphere whose vertices have valence 4 or 6.
MeshPosNormalColor subdividedOctahedron(int rounds = 2) {
    MeshPosNormalColor mesh;
    for (const Vec3& corner :
         {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)})
        mesh.vertices.push_back({.position = corner});
    // Eight faces, all wound the same way, so each edge is crossed once in either direction.
    mesh.indices = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    for (int round = 0; round < rounds; ++round) {
        // Holds one midpoint for each undirected edge. The two faces at an edge share it, which
        // keeps the finer mesh closed.
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
        const auto midpoint = [&](uint32_t a, uint32_t b) {
            // std::minmax returns references to the two parameters, which live until the lambda
            // returns. The map stores copies.
            const auto key = std::minmax(a, b);
            // The vertex count is read before the new vertex is added, so it is that vertex's
            // index. For a known edge the earlier index is kept.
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
            // Three corner triangles and the middle one, wound like their parent. Children stay in
            // the order of their parents, which the tests that cut the index list rely on.
            finer.insert(finer.end(), {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca});
        }
        mesh.indices = std::move(finer);
    }
    return mesh;
}

/// Valences by a naive count: the distinct neighbours of each vertex.
std::array<uint32_t, kValenceBins> naiveValences(const MeshPosNormalColor& mesh) {
    // A set counts a neighbour once, though two faces share the edge to it.
    std::vector<std::set<uint32_t>> neighbours(mesh.vertices.size());
    for (size_t t = 0; t < mesh.indices.size(); t += 3) {
        // Both directions are entered, because an edge on a boundary is crossed by one face alone
        // and would otherwise be missed at one end.
        for (int k = 0; k < 3; ++k) {
            neighbours[mesh.indices[t + k]].insert(mesh.indices[t + (k + 1) % 3]);
            neighbours[mesh.indices[t + (k + 1) % 3]].insert(mesh.indices[t + k]);
        }
    }
    // The last bin also takes all larger valences, and a vertex without triangles falls into bin
    // 0.
    std::array<uint32_t, kValenceBins> bins{};
    for (const auto& around : neighbours)
        ++bins[std::min(around.size(), kValenceBins - 1)];
    return bins;
}

/// The half-edge form as one pass over the triangles in their order makes it, written plainly: each corner's edge takes
/// the oldest faceless half-edge that runs its way, or else gets a new half-edge, paired with the oldest faceless one
/// that runs back or else with a new faceless one. Then the holes of three edges are closed in the order of their
/// first half-edges, and the vertices on boundaries, on edges that two faces cross one way and on open fans marked.
HalfEdgeMesh onePassHalfEdges(const MeshPosNormalColor& source) {
    HalfEdgeMesh mesh;
    mesh.vertices.resize(source.vertices.size(), HalfEdgeMesh::Vertex{});
    const size_t triangles = source.indices.size() / 3;
    mesh.faces.resize(triangles, HalfEdgeMesh::Face{});
    // The faceless half-edges that leave each vertex, in the order they were made, with their targets.
    std::vector<std::vector<std::pair<uint32_t, int32_t>>> waiting(source.vertices.size());
    // Finds the oldest faceless half-edge between two vertices and takes it off the list, so that
    // a second face can't claim it. Erasing keeps the order of the rest. Returns -1 if none is
    // waiting.
    const auto take = [&](uint32_t from, uint32_t to) -> int32_t {
        auto& list = waiting[from];
        const auto found = std::ranges::find(list, to, &std::pair<uint32_t, int32_t>::first);
        if (found == list.end()) return -1;
        const int32_t halfedge = found->second;
        list.erase(found);
        return halfedge;
    };
    // How many times faces cross each edge from its lower to its higher vertex.
    std::map<std::pair<uint32_t, uint32_t>, int> ascending;
    for (size_t triangle = 0; triangle < triangles; ++triangle) {
        std::array<int32_t, 3> edges{};
        for (int k = 0; k < 3; ++k) {
            const uint32_t from = source.indices[3 * triangle + k], to = source.indices[3 * triangle + (k + 1) % 3];
            // For triangles (0, 2, 4) and (2, 1, 4), the first makes half-edges 0, 2 and 4 with
            // the faceless twins 1, 3 and 5. The second makes 6 to 9 for its first two edges, and
            // its third, from 4 to 2, takes the waiting half-edge 3.
            int32_t edge = take(from, to);
            if (edge < 0) {
                edge = int32_t(mesh.halfedges.size());
                mesh.halfedges.push_back({.target = int32_t(to)});
                // When a second face crosses an edge the same way, it takes the twin still waiting
                // there. The first half-edge keeps pointing at that twin, so following twin twice
                // need not lead back to the start.
                int32_t twin = take(to, from);
                if (twin < 0) {
                    twin = int32_t(mesh.halfedges.size());
                    mesh.halfedges.push_back({.target = int32_t(from)});
                    waiting[to].emplace_back(from, twin);
                }
                mesh.halfedges[edge].twin = twin;
                mesh.halfedges[twin].twin = edge;
            }
            mesh.halfedges[edge].face = int32_t(triangle);
            // A vertex keeps the first half-edge that leaves it with a face. It stays negative
            // when no triangle uses the vertex.
            if (mesh.vertices[from].halfedge < 0) mesh.vertices[from].halfedge = edge;
            if (from < to) ++ascending[{from, to}];
            edges[k] = edge;
        }
        // Linked in a second loop, since the half-edge that follows is not known until all three
        // have been found.
        for (int k = 0; k < 3; ++k)
            mesh.halfedges[edges[k]].next = edges[(k + 1) % 3];
        // Starts at the first corner, so this half-edge's target is the triangle's second corner.
        mesh.faces[triangle].halfedge = edges[0];
    }
    struct Open {
        uint32_t from, to;
        int32_t halfedge;
    };
    std::vector<Open> open;
    for (uint32_t from = 0; from < waiting.size(); ++from)
        for (const auto& [to, halfedge] : waiting[from])
            open.push_back({from, to, halfedge});
    // The lists were gathered by vertex. Sorting by number restores the order of creation, which
    // decides the order in which holes are closed.
    std::ranges::sort(open, {}, &Open::halfedge);
    std::vector<bool> closed(open.size());
    // The oldest open half-edge that leaves the vertex, or open.size() if there is none.
    const auto firstFrom = [&](uint32_t vertex) {
        for (size_t k = 0; k < open.size(); ++k)
            if (!closed[k] && open[k].from == vertex) return k;
        return open.size();
    };
    for (size_t first = 0; first < open.size(); ++first) {
        if (closed[first]) continue;
        // Follows just the oldest continuation at each vertex and doesn't go back to try another,
        // so the choice is fixed where several boundaries meet.
        const size_t second = firstFrom(open[first].to);
        if (second == open.size()) continue;
        const size_t third = firstFrom(open[second].to);
        if (third == open.size() || open[third].to != open[first].from) continue;
        const size_t loop[] = {first, second, third};
        for (int k = 0; k < 3; ++k) {
            // The new face's number is read before the face is added, so it equals its index.
            // Closing faces come after those of the triangles.
            mesh.halfedges[open[loop[k]].halfedge].face = int32_t(mesh.faces.size());
            mesh.halfedges[open[loop[k]].halfedge].next = open[loop[(k + 1) % 3]].halfedge;
            closed[loop[k]] = true;
        }
        mesh.faces.push_back({open[first].halfedge});
    }
    // What is left belongs to holes that were not closed, and both ends of each such half-edge are
    // marked.
    for (size_t k = 0; k < open.size(); ++k)
        if (!closed[k]) mesh.vertices[open[k].from].marked = mesh.vertices[open[k].to].marked = true;
    for (const auto& [edge, count] : ascending)
        if (count > 1) mesh.vertices[edge.first].marked = mesh.vertices[edge.second].marked = true;
    // Counts all half-edges that end at a vertex, whichever fan they belong to. The valence comes
    // from one fan, so a difference reveals a second: where two spheres touch at a vertex of
    // valence 4, it is 4 against 8.
    std::vector<int32_t> incoming(mesh.vertices.size());
    for (const HalfEdgeMesh::HalfEdge& edge : mesh.halfedges)
        ++incoming[edge.target];
    for (size_t vertex = 0; vertex < mesh.vertices.size(); ++vertex)
        if (!mesh.vertices[vertex].marked && mesh.vertices[vertex].halfedge >= 0 &&
            mesh.valence(int32_t(vertex)) != incoming[vertex])
            mesh.vertices[vertex].marked = true;
    return mesh;
}

/// Fails with the first place where two half-edge forms differ.
void expectSameHalfEdges(const HalfEdgeMesh& built, const HalfEdgeMesh& expected, const std::string& what) {
    // Sizes come first because the loops below index both meshes. A failed ASSERT leaves this
    // helper alone, and the caller has to check for it.
    ASSERT_EQ(built.halfedges.size(), expected.halfedges.size()) << what;
    ASSERT_EQ(built.faces.size(), expected.faces.size()) << what;
    ASSERT_EQ(built.vertices.size(), expected.vertices.size()) << what;
    for (size_t k = 0; k < expected.halfedges.size(); ++k) {
        const HalfEdgeMesh::HalfEdge &a = built.halfedges[k], &b = expected.halfedges[k];
        ASSERT_EQ(std::tie(a.target, a.face, a.next, a.twin), std::tie(b.target, b.face, b.next, b.twin))
            << what << " half-edge " << k;
    }
    for (size_t k = 0; k < expected.faces.size(); ++k)
        ASSERT_EQ(built.faces[k].halfedge, expected.faces[k].halfedge) << what << " face " << k;
    for (size_t k = 0; k < expected.vertices.size(); ++k) {
        ASSERT_EQ(built.vertices[k].halfedge, expected.vertices[k].halfedge) << what << " vertex " << k;
        ASSERT_EQ(built.vertices[k].marked, expected.vertices[k].marked) << what << " vertex " << k;
    }
}

/// A soup of `triangles` random triangles among `vertices` vertices, with no corner repeated within a triangle unless
/// `degenerate`.
MeshPosNormalColor randomSoup(std::mt19937& random, uint32_t vertices, size_t triangles, bool degenerate) {
    MeshPosNormalColor soup;
    soup.vertices.resize(vertices);
    std::uniform_int_distribution<uint32_t> vertex(0, vertices - 1);
    // Rejected triples are drawn again, so the count is exact. Without `degenerate` at least three
    // vertices are needed, or the loop wouldn't end.
    while (soup.indices.size() < 3 * triangles) {
        const uint32_t a = vertex(random), b = vertex(random), c = vertex(random);
        if (degenerate || (a != b && b != c && a != c)) soup.indices.insert(soup.indices.end(), {a, b, c});
    }
    return soup;
}

// Parts of the messages logged for defects. None of them may appear for a closed sphere.
constexpr const char* kDefectLines[] = {"closed", "boundary halfedges", "nonmanifold edges", "nonmanifold vertices"};

TEST(HalfEdgeAnalysis, AClosedSphereHasNoDefectAndTheValencesOfANaiveCount) {
    const MeshPosNormalColor sphere = subdividedOctahedron();
    // Has to exist before the analysis runs, to catch what it logs.
    const LogCapture log;
    const auto bins = computeVertexValenceHistogram(sphere);
    for (const char* line : kDefectLines)
        EXPECT_FALSE(log.contains(line)) << line;
    EXPECT_THAT(bins, ElementsAreArray(naiveValences(sphere)));
    // The octahedron's six corners keep valence 4 through each split, while the midpoints added on
    // the edges get 6.
    EXPECT_EQ(bins[4], 6u);
    EXPECT_EQ(bins[0], 0u);
    const HalfEdgeMesh mesh = buildHalfEdgeMesh(sphere);
    EXPECT_TRUE(std::ranges::none_of(mesh.vertices, &HalfEdgeMesh::Vertex::marked));
    // Two half-edges for each edge and three for each triangle come to the same number on a closed
    // mesh: 128 triangles give 384.
    EXPECT_EQ(mesh.halfedges.size(), sphere.indices.size());
}

TEST(HalfEdgeAnalysis, AMissingTriangleIsClosedAndItsVerticesKeepTheirFullValence) {
    const MeshPosNormalColor sphere = subdividedOctahedron();
    MeshPosNormalColor holed = sphere;
    // Removes triangle 10 whole, which leaves a hole of three edges.
    holed.indices.erase(holed.indices.begin() + 30, holed.indices.begin() + 33);
    const LogCapture log;
    const HalfEdgeMesh mesh = buildHalfEdgeMesh(holed);
    EXPECT_EQ(log.count("closed 1 boundary triangles"), 1);
    EXPECT_FALSE(log.contains("boundary halfedges"));
    EXPECT_EQ(mesh.faces.size(), holed.indices.size() / 3 + 1);
    // The closing face restores the missing edges, so the valences are compared with those of the
    // complete sphere.
    EXPECT_THAT(computeVertexValenceHistogram(holed), ElementsAreArray(naiveValences(sphere)));
}

TEST(HalfEdgeAnalysis, TwoSpheresTouchingAtAVertexMarkIt) {
    const MeshPosNormalColor sphere = subdividedOctahedron();
    MeshPosNormalColor pair = sphere;
    // The second sphere shares the first's vertex 0 and has vertices of its own for the rest.
    const auto offset = uint32_t(pair.vertices.size());
    // Copies all the vertices, so the second sphere's own vertex 0 is left without triangles once
    // its indices are redirected.
    pair.vertices.insert(pair.vertices.end(), sphere.vertices.begin(), sphere.vertices.end());
    for (const uint32_t index : sphere.indices)
        pair.indices.push_back(index == 0 ? 0 : index + offset);
    const LogCapture log;
    const HalfEdgeMesh mesh = buildHalfEdgeMesh(pair);
    EXPECT_EQ(log.count("nonmanifold vertices: 1"), 1) << testing::PrintToString(log.lines());
    EXPECT_TRUE(mesh.vertices[0].marked);
    EXPECT_FALSE(log.contains("boundary halfedges"));

    MeshPosNormalColor open = sphere;
    // The first half holds the children of the octahedron's first four faces, the side around +z.
    // Its rim has 16 edges, too many to be closed as a triangular hole.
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
        // Closing holes may add faces, so the count can exceed that of the triangles.
        ASSERT_GE(mesh.faces.size(), soup.indices.size() / 3) << round;
        // The faces of the input come first and in their order. Each must return to its start
        // after three steps and begin at the triangle's first edge.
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
            // A faceless twin has no next to follow, so just its target can be checked.
            if (mesh.halfedges[twin].next >= 0)
                EXPECT_EQ(source(twin), mesh.halfedges[halfedge].target) << round << " halfedge " << halfedge;
        }
        uint32_t counted = 0;
        for (const uint32_t bin : computeVertexValenceHistogram(soup))
            counted += bin;
        // An upper bound and not an equality, so the histogram may leave vertices out but can't
        // count one twice.
        EXPECT_LE(counted, soup.vertices.size()) << round;
    }
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

TEST(HalfEdgeAnalysis, TheWorkersBuildTheHalfEdgesOfOnePassOverTheTriangles) {
    const RealtimePoolScope workers(3);
    const MeshPosNormalColor sphere = subdividedOctahedron();
    MeshPosNormalColor holed = sphere;
    holed.indices.erase(holed.indices.begin() + 30, holed.indices.begin() + 33);
    MeshPosNormalColor open = sphere;
    open.indices.resize(open.indices.size() / 2);
    // All triangles appear twice, so each edge is crossed twice in both directions.
    MeshPosNormalColor twice = sphere;
    twice.indices.insert(twice.indices.end(), sphere.indices.begin(), sphere.indices.end());
    std::vector<std::pair<std::string, MeshPosNormalColor>> meshes = {
        {"sphere", sphere}, {"holed", holed}, {"open", open}, {"twice", twice}};
    // Soups of every density, with and without corners repeated within a triangle, and one large enough that the
    // workers share its vertices and corners.
    std::mt19937 random(2027);
    for (int round = 0; round < 24; ++round) {
        // Cycles through 4, 12 and 60 vertices while the triangles grow from 8 to 215. Odd rounds
        // allow repeated corners, so each vertex count occurs with and without them.
        const uint32_t vertices = round % 3 == 0 ? 4 : round % 3 == 1 ? 12 : 60;
        meshes.emplace_back("soup " + std::to_string(round),
                            randomSoup(random, vertices, size_t(8 + 9 * round), round % 2 == 1));
    }
    // A fine sphere with its vertices numbered at random, its triangles in a random order, a few of them left out and a
    // few repeated: large enough for the workers to share its vertices and corners.
    MeshPosNormalColor fine = subdividedOctahedron(6);
    // Only the indices are renumbered and the positions stay put, since the comparison looks at
    // connections alone.
    std::vector<uint32_t> numbers(fine.vertices.size());
    std::iota(numbers.begin(), numbers.end(), 0u);
    std::ranges::shuffle(numbers, random);
    std::vector<std::array<uint32_t, 3>> faces;
    for (size_t t = 0; t < fine.indices.size(); t += 3)
        faces.push_back({numbers[fine.indices[t]], numbers[fine.indices[t + 1]], numbers[fine.indices[t + 2]]});
    std::ranges::shuffle(faces, random);
    fine.indices.clear();
    for (size_t face = 0; face < faces.size(); ++face) {
        // Leaves out seven faces, 7, 5007 and so on to 30007. The next line repeats eleven, from
        // 11 to 30011, each copy directly after its original.
        if (face % 5000 == 7) continue;
        const int copies = face % 3000 == 11 ? 2 : 1;
        for (int copy = 0; copy < copies; ++copy)
            fine.indices.insert(fine.indices.end(), faces[face].begin(), faces[face].end());
    }
    meshes.emplace_back("fine sphere", std::move(fine));
    for (const auto& [what, mesh] : meshes) {
        expectSameHalfEdges(buildHalfEdgeMesh(mesh), onePassHalfEdges(mesh), what);
        // Stops at the first mesh that differs, because the ASSERT in the helper doesn't end this
        // test.
        if (testing::Test::HasFatalFailure()) return;
    }
}

} // namespace
} // namespace morvane::test
