/*
 * Makes and measures triangle meshes for the conversion tests. Spheres come out of the sculpt
 * mesher, meshes are joined by renumbering indices, and distances are found by exhaustive search,
 * as a plain reference.
 */
#include "sculpt/convert/tests/ConversionMeshes.h"

#include "engine/math/ClosestPoint.h"
#include "sculpt/mesher/testing/MeshedLayers.h"

namespace morvane::test {

MeshPosColor sphereMesh(float radius, const Vec3& centre) {
    const auto levelSet = makeMeshedLevelSet(analyticSphere(radius, centre));
    // The mesh is extracted from the layer's state, so the surface has to be brought up to date
    // first.
    levelSet->updateSurface();
    return extractSurfaceMesh(*levelSet->state());
}

void appendMesh(MeshPosColor& mesh, const MeshPosColor& other) {
    // Taken before the vertices are added, since the appended indices count from here.
    const auto base = uint32_t(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(), other.vertices.begin(), other.vertices.end());
    for (const uint32_t index : other.indices)
        mesh.indices.push_back(base + index);
}

float bruteForceDistance(const MeshPosColor& mesh, const Vec3& point) {
    // Stays infinite for a mesh without triangles.
    float nearest = kInfinity;
    for (size_t first = 0; first < mesh.indices.size(); first += 3) {
        const Vec3 a = mesh.vertices[mesh.indices[first]].position, b = mesh.vertices[mesh.indices[first + 1]].position,
                   c = mesh.vertices[mesh.indices[first + 2]].position;
        // Weights of the three corners, which give the closest point when summed with them.
        const Vec3 weights = closestPointOnTriangle(point, a, b, c);
        nearest = std::min(nearest, length(a * weights.x + b * weights.y + c * weights.z - point));
    }
    return nearest;
}

} // namespace morvane::test
