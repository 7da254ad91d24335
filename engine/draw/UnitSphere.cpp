/*
 * Builds the mesh of a sphere from its points alone: there is no table of indices, as two vertices
 * count as joined when they lie close enough. connect runs twice, first to find the icosahedron's
 * edges, then over its corners and the midpoints of those edges together.
 */
#include "engine/draw/UnitSphere.h"

#include <numbers>

namespace morvane {
namespace {

std::vector<Vec3> icosahedronVertices() {
    std::vector<Vec3> vertices;
    // Two signs each for a and b, and three places for the zero, give 2 * 2 * 3 = 12 corners.
    for (float a : {-1.0f, 1.0f})
        for (float b : {-std::numbers::phi_v<float>, std::numbers::phi_v<float>})
            for (Vec3 vertex : {Vec3(0, a, b), Vec3(b, 0, a), Vec3(a, b, 0)})
                vertices.push_back(normalize(vertex));
    return vertices;
}

/// Joins the vertices that lie closer than `reach`, and fills every three that are joined.
UnitSphere connect(std::vector<Vec3> points, float reach) {
    UnitSphere sphere;
    const auto joined = [&](uint32_t a, uint32_t b) { return distance(points[a], points[b]) < reach; };
    for (uint32_t a = 0; a < points.size(); ++a) {
        // b starts after a, and c after b, so an edge or a triangle is found once, from its lowest
        // index.
        for (uint32_t b = a + 1; b < points.size(); ++b) {
            if (!joined(a, b)) continue;
            sphere.edges.insert(sphere.edges.end(), {a, b});
            for (uint32_t c = b + 1; c < points.size(); ++c) {
                if (!joined(a, c) || !joined(b, c)) continue;
                // The triple product is positive when a, b, c run counterclockwise as seen from
                // outside; otherwise b and c change places.
                const bool outward = dot(points[a], cross(points[b], points[c])) > 0;
                sphere.triangles.insert(sphere.triangles.end(), {a, outward ? b : c, outward ? c : b});
            }
        }
    }
    sphere.vertices = std::move(points);
    return sphere;
}

UnitSphere makeUnitSphere() {
    // Between the longest edge and the shortest distance of vertices that share none.
    constexpr float kCoarseReach = 1.2f, kFineReach = 0.7f;
    const UnitSphere coarse = connect(icosahedronVertices(), kCoarseReach);
    std::vector<Vec3> points = coarse.vertices;
    // An edge takes two entries, hence the step of 2. The 30 edges add 30 points to the 12
    // corners, and normalize lifts each from the middle of its chord onto the sphere.
    for (size_t i = 0; i < coarse.edges.size(); i += 2)
        points.push_back(normalize(coarse.vertices[coarse.edges[i]] + coarse.vertices[coarse.edges[i + 1]]));
    return connect(std::move(points), kFineReach);
}

} // namespace

const UnitSphere& unitSphere() {
    // Built at the first call, once even if several threads make it together.
    static const UnitSphere sphere = makeUnitSphere();
    return sphere;
}

} // namespace morvane
