/*
 * Builds sample meshes from fixed lists, by formula or from a file, and offers two ways to check a
 * mesh. The torus and the grid compute vertices and quads from their running index, while the
 * icosphere refines a list of triangles before it makes the mesh. `connectivity_fault` gathers
 * corner sets from the facets and compares the stored edges and chains with them; `signed_volume`
 * needs only facets and positions.
 */
#include "libs/veltrix/core/testing/TestMeshes.h"

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace veltrix::fixtures {

namespace {

using Vertex = std::array<float, 3>;

Mesh from_lists(const std::vector<Vertex>& vertices, const std::vector<std::vector<uint32_t>>& facets) {
    Mesh mesh;
    for (const Vertex& v : vertices)
        mesh.add_vertex({v[0], v[1], v[2]});
    for (const auto& facet : facets)
        mesh.add_polygon(facet);
    return mesh;
}

const std::vector<Vertex> kCubeVertices{{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},
                                        {-0.5f, 0.5f, -0.5f},  {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f},
                                        {0.5f, 0.5f, 0.5f},    {-0.5f, 0.5f, 0.5f}};
// Each quad runs counter-clockwise seen from outside, so `signed_volume` of the cube is +1;
// reversing the lists would flip the sign.
const std::vector<std::vector<uint32_t>> kCubeQuads{{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                                    {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

} // namespace

Mesh cube_quads() {
    return from_lists(kCubeVertices, kCubeQuads);
}

Mesh unit_triangle() {
    Mesh mesh;
    mesh.add_vertex({0, 0, 0});
    mesh.add_vertex({1, 0, 0});
    mesh.add_vertex({0, 1, 0});
    mesh.add_triangle(0, 1, 2);
    return mesh;
}

Mesh cube_triangles() {
    std::vector<std::vector<uint32_t>> triangles;
    for (const auto& q : kCubeQuads) {
        // Both halves share the diagonal from q[0] to q[2] and keep the winding of the quad.
        triangles.push_back({q[0], q[1], q[2]});
        triangles.push_back({q[0], q[2], q[3]});
    }
    return from_lists(kCubeVertices, triangles);
}

// Starts from the 12 corners and 20 faces of an icosahedron and splits each triangle in four per
// level, pushing new vertices out to the unit sphere. Level 1 has 42 vertices and 80 triangles,
// level 2 has 162 and 320. Zero levels or fewer leave the icosahedron.
Mesh icosphere(int levels) {
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<Vertex> vertices{{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                                 {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<uint32_t, 3>> triangles{{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                                   {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                                   {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                                   {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    auto normalise = [](Vertex v) {
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return Vertex{v[0] / length, v[1] / length, v[2] / length};
    };
    for (Vertex& v : vertices)
        v = normalise(v);
    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
        auto midpoint = [&](uint32_t a, uint32_t b) {
            // Neighbouring triangles walk their common side in opposite directions; the sorted key
            // lets both find the same midpoint. Separate vertices there would leave the surface
            // open along the side.
            const auto key = std::minmax(a, b);
            if (const auto found = midpoints.find(key); found != midpoints.end()) return found->second;
            const Vertex& p = vertices[a];
            const Vertex& q = vertices[b];
            // The new point is complete before push_back stores it. The call may move the storage,
            // so `p` and `q` must not be used after it.
            vertices.push_back(normalise({p[0] + q[0], p[1] + q[1], p[2] + q[2]}));
            const auto index = static_cast<uint32_t>(vertices.size() - 1);
            midpoints.emplace(key, index);
            return index;
        };
        std::vector<std::array<uint32_t, 3>> finer;
        for (const auto& [a, b, c] : triangles) {
            const uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            finer.insert(finer.end(), {{a, ab, ca}, {b, bc, ab}, {c, ca, bc}, {ab, bc, ca}});
        }
        triangles = std::move(finer);
    }
    Mesh mesh;
    for (const Vertex& v : vertices)
        mesh.add_vertex({v[0], v[1], v[2]});
    mesh.add_triangles(static_cast<uint32_t>(triangles.size()), [&](uint32_t f, std::span<uint32_t> corners) {
        std::copy(triangles[f].begin(), triangles[f].end(), corners.begin());
    });
    return mesh;
}

// Vertex v lies on ring v / minor_segments, a whole-number division, at step v % minor_segments.
// Either direction needs at least three segments, or two quads would walk a side in the same
// direction.
Mesh torus(uint32_t major_segments, uint32_t minor_segments, float major_radius, float minor_radius) {
    Mesh mesh;
    mesh.add_vertices(major_segments * minor_segments, [&](uint32_t v, std::span<float> p) {
        const double u = 2 * std::numbers::pi * (v / minor_segments) / major_segments;
        const double w = 2 * std::numbers::pi * (v % minor_segments) / minor_segments;
        const double ring = major_radius + minor_radius * std::cos(w);
        p[0] = static_cast<float>(ring * std::cos(u));
        p[1] = static_cast<float>(ring * std::sin(u));
        p[2] = static_cast<float>(minor_radius * std::sin(w));
    });
    // The remainders join the last ring and step to the first. In a 4 by 3 torus, quad 11 has i =
    // 3 and j = 2 and gets corners 11, 2, 0 and 9.
    auto vertex = [&](uint32_t i, uint32_t j) { return (i % major_segments) * minor_segments + j % minor_segments; };
    mesh.add_quads(major_segments * minor_segments, [&](uint32_t f, std::span<uint32_t> corners) {
        const uint32_t i = f / minor_segments, j = f % minor_segments;
        corners[0] = vertex(i, j);
        corners[1] = vertex(i + 1, j);
        corners[2] = vertex(i + 1, j + 1);
        corners[3] = vertex(i, j + 1);
    });
    return mesh;
}

// Covers the unit square at z = 0, with x running fastest and the border left open. `cells` must
// be at least 1, as coordinates are divided by it. With `cells` = 2 there are 9 vertices, and quad
// 3 gets corners 4, 5, 8 and 7.
Mesh open_grid(uint32_t cells) {
    Mesh mesh;
    const uint32_t side = cells + 1;
    mesh.add_vertices(side * side, [&](uint32_t v, std::span<float> p) {
        p[0] = static_cast<float>(v % side) / static_cast<float>(cells);
        p[1] = static_cast<float>(v / side) / static_cast<float>(cells);
        p[2] = 0;
    });
    mesh.add_quads(cells * cells, [&](uint32_t f, std::span<uint32_t> corners) {
        const uint32_t x = f % cells, y = f / cells;
        corners[0] = y * side + x;
        corners[1] = y * side + x + 1;
        corners[2] = (y + 1) * side + x + 1;
        corners[3] = (y + 1) * side + x;
    });
    return mesh;
}

Mesh mixed_polygons() {
    // Bottom row 0..4 at y = 0, top row 5..9 at y = 1; the polygons share their vertical edges.
    std::vector<Vertex> vertices;
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 5; ++x)
            vertices.push_back({static_cast<float>(x), static_cast<float>(row), 0});
    // Vertices 10 and 12 hang below the bottom row and 11 rises above the top one, which turns the
    // last two cells into a pentagon and a hexagon.
    vertices.push_back({2.5f, -0.5f, 0});
    vertices.push_back({3.5f, 1.5f, 0});
    vertices.push_back({3.5f, -0.5f, 0});
    return from_lists(vertices, {{0, 1, 5}, {1, 6, 5}, {1, 2, 7, 6}, {2, 10, 3, 8, 7}, {3, 12, 4, 9, 11, 8}});
}

// The blades all hang on the edge from vertex 0 to vertex 1, so from three blades on, more than
// two facets share it. Each walks it the same way, so even two blades are not consistently
// oriented.
Mesh non_manifold_fan(uint32_t blades) {
    Mesh mesh;
    mesh.add_vertex({0, 0, 0});
    mesh.add_vertex({0, 0, 1});
    for (uint32_t b = 0; b < blades; ++b) {
        const double angle = 2 * std::numbers::pi * b / blades;
        mesh.add_vertex({static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.5f});
        mesh.add_triangle(0, 1, b + 2);
    }
    return mesh;
}

Mesh read_obj(const std::string& path) {
    std::ifstream file(path);
    if (!file.good()) throw Error("Cannot read " + path);
    Mesh mesh;
    std::string line;
    // Lines of other kinds, such as normals, are skipped. A face is read as three plain numbers
    // separated by blanks.
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "v") {
            float x, y, z;
            words >> x >> y >> z;
            mesh.add_vertex({x, y, z});
        } else if (kind == "f") {
            uint32_t a, b, c;
            words >> a >> b >> c;
            // The file counts vertices from 1, the mesh from 0.
            mesh.add_triangle(a - 1, b - 1, c - 1);
        }
    }
    return mesh;
}

// Names the first fault found, or returns an empty text. Corners are checked first, since the
// later loops compare against the sets gathered there.
std::string connectivity_fault(const Mesh& mesh) {
    const auto sorted = [](uint32_t a, uint32_t b) { return std::pair(std::min(a, b), std::max(a, b)); };
    std::vector<std::set<uint32_t>> cornersOfEdge(mesh.get_num_edges());
    std::vector<std::set<uint32_t>> cornersOfVertex(mesh.get_num_vertices());
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const uint32_t begin = mesh.get_facet_corner_begin(f);
        const uint32_t size = mesh.get_facet_corner_end(f) - begin;
        for (uint32_t c = begin; c < begin + size; ++c) {
            const uint32_t e = mesh.get_corner_edge(c);
            // This must come before `e` is used to index `cornersOfEdge`.
            if (e >= mesh.get_num_edges()) return "corner " + std::to_string(c) + " has no edge";
            const auto [u, w] = mesh.get_edge_vertices(e);
            // The edge of a corner joins its vertex to that of the next corner, wrapping within
            // the facet: in a quad starting at corner 3, corner 6 is followed by 3 + 4 % 4 = 3.
            // Sorting both pairs makes the direction of the edge irrelevant.
            if (sorted(u, w) !=
                sorted(mesh.get_corner_vertex(c), mesh.get_corner_vertex(begin + (c - begin + 1) % size)))
                return "corner " + std::to_string(c) + " names the wrong edge";
            cornersOfEdge[e].insert(c);
            cornersOfVertex[mesh.get_corner_vertex(c)].insert(c);
        }
    }
    for (uint32_t e = 0; e < mesh.get_num_edges(); ++e) {
        if (cornersOfEdge[e].empty()) return "edge " + std::to_string(e) + " is unused";
        if (mesh.count_num_corners_around_edge(e) != cornersOfEdge[e].size())
            return "the chain of edge " + std::to_string(e) + " is incomplete";
    }
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        // Sets compare which corners the chain reaches, not their order or repeats; a vertex
        // without corners must have an empty chain.
        std::set<uint32_t> chained;
        mesh.foreach_corner_around_vertex(v, [&](uint32_t c) { chained.insert(c); });
        if (chained != cornersOfVertex[v]) return "the chain of vertex " + std::to_string(v) + " is wrong";
    }
    return "";
}

// Sums the signed tetrahedra between the origin and each triangle of a facet's fan. For a closed
// mesh the parts outside cancel, leaving a positive volume when facets run counter-clockwise seen
// from outside; for an open one the result can depend on where the origin lies. Each facet must
// have at least one vertex.
double signed_volume(const Mesh& mesh) {
    double volume = 0;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto vertices = mesh.get_facet_vertices(f);
        const auto p0 = mesh.get_position(vertices[0]);
        for (size_t k = 1; k + 1 < vertices.size(); ++k) {
            const auto p1 = mesh.get_position(vertices[k]);
            const auto p2 = mesh.get_position(vertices[k + 1]);
            // Widening one factor makes each product a double, so float rounding does not build up
            // in the sum.
            volume += (double{p0[0]} * (double{p1[1]} * p2[2] - double{p1[2]} * p2[1]) -
                       double{p0[1]} * (double{p1[0]} * p2[2] - double{p1[2]} * p2[0]) +
                       double{p0[2]} * (double{p1[0]} * p2[1] - double{p1[1]} * p2[0])) /
                      6.0;
        }
    }
    return volume;
}

// Needs the model installed at this path; `read_obj` throws when it cannot be opened.
Mesh read_bunny() {
    return read_obj("/usr/share/glmark2/models/bunny.obj");
}

} // namespace veltrix::fixtures
