#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix::fixtures {

using Mesh = SurfaceMesh<float, uint32_t>;

/// The triangle (0, 0, 0), (1, 0, 0), (0, 1, 0), facing +z.
Mesh unit_triangle();
/// An axis-aligned cube of side 1 centred on the origin: 8 vertices, 6 outward quads.
Mesh cube_quads();
/// The same cube as 12 outward triangles.
Mesh cube_triangles();
/// A unit sphere: the icosahedron subdivided `levels` times, 20 × 4^levels outward triangles.
Mesh icosphere(int levels);
/// A torus around the z axis of `major_segments` × `minor_segments` outward quads.
Mesh torus(uint32_t major_segments, uint32_t minor_segments, float major_radius = 1.0f, float minor_radius = 0.25f);
/// An open square sheet in the plane z = 0 of `cells` × `cells` quads over [0, 1]².
Mesh open_grid(uint32_t cells);
/// A strip of a triangle, a quad, a pentagon and a hexagon sharing edges: a hybrid mesh.
Mesh mixed_polygons();
/// `blades` triangles sharing one edge: that edge has `blades` corners, which no manifold allows for more than two.
Mesh non_manifold_fan(uint32_t blades);

/// The positions and triangles of a Wavefront file that holds nothing else, such as the bunny of glmark2-data.
Mesh read_obj(const std::string& path);
/// The bunny of glmark2-data: 69,666 triangles, open at its base.
Mesh read_bunny();

/// The first way in which the mesh's edges and corner chains disagree with its facets, or an empty text: every corner
/// names the edge of its facet side, every edge chain and vertex chain lists exactly its corners, every edge is used.
std::string connectivity_fault(const Mesh& mesh);

/// The signed volume enclosed by a closed mesh, from the fan triangulation of each facet.
double signed_volume(const Mesh& mesh);

/// The text of the error that the action throws, or "(no error)".
std::string failure_text(auto&& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

/// The text of the plain `std::runtime_error` that the action throws; an error of the library's own type is told
/// apart by a "(library error) " before its text.
std::string runtime_failure_text(auto&& action) {
    try {
        action();
    } catch (const Error& error) {
        return std::string("(library error) ") + error.what();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

} // namespace veltrix::fixtures
