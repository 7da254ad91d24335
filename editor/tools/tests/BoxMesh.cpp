/*
 * Builds the box face by face; each of the six sides gets four vertices of its own and two
 * triangles, 24 vertices and 36 indices in all.
 */
#include "editor/tools/tests/BoxMesh.h"

#include <utility>
#include <vector>

#include "engine/mesh/Mesh.h"

namespace morvane::test {

std::shared_ptr<const Mesh> boxMesh(Vec3 half) {
    std::vector<RigidVertex> vertices;
    std::vector<uint32_t> indices;
    for (int axis = 0; axis < 3; ++axis)
        for (const float side : {1.f, -1.f}) {
            Vec3 normal, u, v;
            normal[axis] = side;
            u[(axis + 1) % 3] = 1;
            v[(axis + 2) % 3] = 1;
            // u cross v points along the positive axis. Swapping them turns it round for the
            // negative side, which keeps the triangles counter-clockwise from outside.
            if (side < 0) std::swap(u, v);
            const auto first = uint32_t(vertices.size());
            for (const auto [a, b] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}})
                vertices.push_back({.position = (normal + u * float(a) + v * float(b)) * half});
            for (const uint32_t corner : {0u, 1u, 2u, 0u, 2u, 3u})
                indices.push_back(first + corner);
        }
    MeshData data;
    data.addSubMesh(vertices, indices, 0);
    return std::make_shared<Mesh>(std::move(data));
}

} // namespace morvane::test
