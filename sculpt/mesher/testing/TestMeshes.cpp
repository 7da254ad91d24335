/*
 * Makes input meshes for tests, either a box built from its two corners or triangles read from a
 * text file. Both give indexed vertices with a single colour throughout.
 */
#include "sculpt/mesher/testing/TestMeshes.h"

#include <fstream>
#include <sstream>

namespace morvane::test {

MeshPosColor boxMesh(const Vec3& min, const Vec3& max, uint32_t color) {
    MeshPosColor mesh;
    // Bits 0, 1 and 2 of the number choose the maximum in x, y and z: corner 5 is at max.x, min.y,
    // max.z.
    for (int corner = 0; corner < 8; ++corner)
        mesh.vertices.push_back(
            {{corner & 1 ? max.x : min.x, corner & 2 ? max.y : min.y, corner & 4 ? max.z : min.z}, color});
    // Each face's corners go round it; the winding is then turned to face outwards.
    const uint32_t faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    const Vec3 centre = (min + max) * 0.5f;
    for (const auto& face : faces) {
        const Vec3 a = mesh.vertices[face[0]].position, b = mesh.vertices[face[1]].position,
                   c = mesh.vertices[face[2]].position;
        // The normal of the first three corners is compared with the direction from the centre.
        // The face is flat, so the answer holds for both of its triangles.
        const bool outward = dot(cross(b - a, c - a), a - centre) > 0;
        for (const uint32_t triangle : {0u, 2u}) {
            // The two triangles fan out from the face's first corner: 0, 1, 2 and then 0, 2, 3.
            const uint32_t first = face[0], second = face[1 + triangle / 2], third = face[2 + triangle / 2];
            mesh.indices.insert(mesh.indices.end(), {first, outward ? second : third, outward ? third : second});
        }
    }
    return mesh;
}

MeshPosColor readObj(const char* path, float scale) {
    MeshPosColor mesh;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "v") {
            Vec3 position;
            fields >> position.x >> position.y >> position.z;
            mesh.vertices.push_back({position * scale, 0xffffffff});
        } else if (kind == "f") {
            for (int corner = 0; corner < 3; ++corner) {
                uint32_t index = 0;
                fields >> index;
                // OBJ files count vertices from 1.
                mesh.indices.push_back(index - 1);
            }
        }
    }
    return mesh;
}

} // namespace morvane::test
