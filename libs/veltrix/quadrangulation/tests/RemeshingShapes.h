#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "libs/veltrix/core/Attribute.h"
#include "libs/veltrix/core/testing/MeshChecks.h"
#include "libs/veltrix/core/testing/TestMeshes.h"

namespace veltrix::fixtures {

/// A closed shape with its analytic signed distance, for measuring how far a remeshed surface strays.
struct Shape {
    std::string name;
    Mesh mesh;
    std::function<float(const float*)> distance;
};

inline float length3(float x, float y, float z) {
    return std::sqrt(x * x + y * y + z * z);
}

/// Fans every facet into triangles.
inline Mesh triangulated(const Mesh& mesh) {
    Mesh out;
    out.add_vertices(mesh.get_num_vertices(), mesh.get_vertex_to_position().get_all());
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        for (size_t k = 1; k + 1 < v.size(); ++k)
            out.add_triangle(v[0], v[k], v[k + 1]);
    }
    return out;
}

/// A box of half-size 1 whose edges are rounded with `radius`: a cube of `cells`² quads per face pushed out onto it,
/// as outward triangles.
inline Mesh rounded_box(uint32_t cells, float radius) {
    Mesh mesh;
    std::map<std::array<int, 3>, uint32_t> index;
    const float inner = 1.0f - radius;
    auto vertex = [&](std::array<int, 3> grid) {
        const auto [it, added] = index.try_emplace(grid, mesh.get_num_vertices());
        if (added) {
            float p[3], core[3];
            for (int k = 0; k < 3; ++k) {
                p[k] = 2.0f * float(grid[k]) / float(cells) - 1.0f;
                core[k] = std::clamp(p[k], -inner, inner);
            }
            const float d[3] = {p[0] - core[0], p[1] - core[1], p[2] - core[2]};
            const float n = length3(d[0], d[1], d[2]);
            mesh.add_vertex({core[0] + radius * d[0] / n, core[1] + radius * d[1] / n, core[2] + radius * d[2] / n});
        }
        return it->second;
    };
    const int c = int(cells);
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            for (int i = 0; i < c; ++i) {
                for (int j = 0; j < c; ++j) {
                    auto at = [&](int a, int b) {
                        std::array<int, 3> g{};
                        g[axis] = side * c;
                        g[u] = a;
                        g[w] = b;
                        return vertex(g);
                    };
                    const uint32_t q[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
                    if (side == 1) {
                        mesh.add_triangle(q[0], q[1], q[2]);
                        mesh.add_triangle(q[0], q[2], q[3]);
                    } else {
                        mesh.add_triangle(q[0], q[2], q[1]);
                        mesh.add_triangle(q[0], q[3], q[2]);
                    }
                }
            }
        }
    }
    return mesh;
}

/// The unit sphere, a torus of radii 1 and 0.25, and a box of half-size 1 rounded with 0.3, each of about 20,000
/// triangles.
inline std::vector<Shape> closed_shapes() {
    constexpr float kMajor = 1.0f, kMinor = 0.25f, kRounding = 0.3f;
    return {
        {"sphere", icosphere(5), [](const float* p) { return length3(p[0], p[1], p[2]) - 1.0f; }},
        {"torus", triangulated(torus(200, 50, kMajor, kMinor)),
         [=](const float* p) { return length3(std::hypot(p[0], p[1]) - kMajor, p[2], 0.0f) - kMinor; }},
        {"rounded box", rounded_box(40, kRounding),
         [=](const float* p) {
             const float inner = 1.0f - kRounding;
             float q[3];
             for (int k = 0; k < 3; ++k)
                 q[k] = std::max(std::abs(p[k]) - inner, 0.0f);
             return length3(q[0], q[1], q[2]) - kRounding;
         }},
    };
}

/// The largest distance of a vertex from the surface, over the diagonal of the mesh's bounding box.
inline float relative_distance(const Mesh& mesh, const std::function<float(const float*)>& distance) {
    float worst = 0, low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        const auto p = mesh.get_position(v);
        worst = std::max(worst, std::abs(distance(p.data())));
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], p[k]);
            high[k] = std::max(high[k], p[k]);
        }
    }
    return worst / length3(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
}

/// The share of vertices on exactly four facets.
inline double valence_four_share(const Mesh& mesh) {
    std::vector<int> valence(mesh.get_num_vertices(), 0);
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f)
        for (const uint32_t v : mesh.get_facet_vertices(f))
            ++valence[v];
    return double(std::count(valence.begin(), valence.end(), 4)) / double(std::max<size_t>(1, valence.size()));
}

/// A colour that varies smoothly over space, in [0, 1] within the unit box and beyond it.
inline void colour_of(const float* p, float* rgb) {
    for (int k = 0; k < 3; ++k)
        rgb[k] = 0.5f + 0.4f * std::sin(1.3f * p[k] + float(k));
}

inline void paint(Mesh& mesh, std::string_view name) {
    std::vector<float> colours(size_t(mesh.get_num_vertices()) * 3);
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v)
        colour_of(mesh.get_position(v).data(), &colours[3 * v]);
    mesh.create_attribute<float>(name, AttributeElement::Vertex, AttributeUsage::Color, 3, colours);
}

} // namespace veltrix::fixtures
