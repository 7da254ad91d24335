#include "sculpt/convert/tests/ConversionMeshes.h"

#include "engine/math/ClosestPoint.h"
#include "sculpt/mesher/testing/MeshedLayers.h"

namespace morvane::test {

MeshPosColor boxMesh(const Vec3& min, const Vec3& max, uint32_t color) {
    MeshPosColor mesh;
    for (int corner = 0; corner < 8; ++corner)
        mesh.vertices.push_back(
            {{corner & 1 ? max.x : min.x, corner & 2 ? max.y : min.y, corner & 4 ? max.z : min.z}, color});
    // Each face's corners go round it; the winding is then turned to face outwards.
    const uint32_t faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    const Vec3 centre = (min + max) * 0.5f;
    for (const auto& face : faces) {
        const Vec3 a = mesh.vertices[face[0]].position, b = mesh.vertices[face[1]].position,
                   c = mesh.vertices[face[2]].position;
        const bool outward = dot(cross(b - a, c - a), a - centre) > 0;
        for (const uint32_t triangle : {0u, 2u}) {
            const uint32_t first = face[0], second = face[1 + triangle / 2], third = face[2 + triangle / 2];
            mesh.indices.insert(mesh.indices.end(), {first, outward ? second : third, outward ? third : second});
        }
    }
    return mesh;
}

MeshPosColor sphereMesh(float radius, const Vec3& centre) {
    const auto levelSet = makeMeshedLevelSet(analyticSphere(radius, centre));
    levelSet->updateSurface();
    return extractSurfaceMesh(*levelSet->state());
}

void appendMesh(MeshPosColor& mesh, const MeshPosColor& other) {
    const auto base = uint32_t(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(), other.vertices.begin(), other.vertices.end());
    for (const uint32_t index : other.indices)
        mesh.indices.push_back(base + index);
}

float bruteForceDistance(const MeshPosColor& mesh, const Vec3& point) {
    float nearest = kInfinity;
    for (size_t first = 0; first < mesh.indices.size(); first += 3) {
        const Vec3 a = mesh.vertices[mesh.indices[first]].position, b = mesh.vertices[mesh.indices[first + 1]].position,
                   c = mesh.vertices[mesh.indices[first + 2]].position;
        const Vec3 weights = closestPointOnTriangle(point, a, b, c);
        nearest = std::min(nearest, length(a * weights.x + b * weights.y + c * weights.z - point));
    }
    return nearest;
}

} // namespace morvane::test
