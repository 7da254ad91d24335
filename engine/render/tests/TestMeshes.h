/*
 * Generates a box and a sphere for tests as indexed triangle lists, each held as one submesh of a
 * shared constant mesh. Both shapes pass their vertices through one helper, which packs the unit
 * normal into an octahedral code. Triangles run counter-clockwise seen from outside.
 */
#pragma once

#include <memory>
#include <numbers>

#include "engine/math/OctahedralNormal.h"
#include "engine/mesh/Mesh.h"

namespace morvane::test {

inline RigidVertex vertexAt(Vec3 position, Vec3 normal) {
    const Vec2i code = encodeOctahedralNormal(normal);
    // The narrowing casts rely on both components of the code fitting in 16 signed bits.
    return {position, {static_cast<int16_t>(code.x), static_cast<int16_t>(code.y)}};
}

/// An axis-aligned box, its faces outwards.
std::shared_ptr<const Mesh> boxMesh(Vec3 centre, Vec3 halfSize) {
    std::vector<RigidVertex> vertices;
    std::vector<uint32_t> indices;
    for (int axis = 0; axis < 3; ++axis) {
        for (const float side : {-1.0f, 1.0f}) {
            Vec3 normal;
            normal[axis] = side;
            const Vec3 u = axis == 0 ? Vec3::unitY() : axis == 1 ? Vec3::unitZ() : Vec3::unitX();
            // This keeps u x v equal to the normal on both sides. For axis 0 and side -1, u is +Y,
            // v is -Z and u x v is -X, so one corner order faces outwards on all six faces.
            const Vec3 v = cross(normal, u);
            const auto first = static_cast<uint32_t>(vertices.size());
            for (const auto& [a, b] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
                vertices.push_back(vertexAt(centre + (normal + u * a + v * b) * halfSize, normal));
            }
            indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
        }
    }
    MeshData data;
    data.addSubMesh(vertices, indices, 0);
    return std::make_shared<Mesh>(std::move(data));
}

/// A sphere of rings and segments, its faces outwards.
inline std::shared_ptr<const Mesh> sphereMesh(Vec3 centre, float radius, uint32_t rings = 32) {
    const uint32_t segments = 2 * rings;
    std::vector<RigidVertex> vertices;
    std::vector<uint32_t> indices;
    for (uint32_t ring = 0; ring <= rings; ++ring) {
        // The last segment repeats the first position at phi = 2 pi, so no quad has to wrap
        // around: 32 rings give 64 segments and 33 * 65 = 2145 vertices. `rings` has to be at
        // least 1, as the angles divide by it.
        for (uint32_t segment = 0; segment <= segments; ++segment) {
            const float theta = std::numbers::pi_v<float> * ring / rings;
            const float phi = 2 * std::numbers::pi_v<float> * segment / segments;
            const Vec3 normal{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
            vertices.push_back(vertexAt(centre + normal * radius, normal));
        }
    }
    const auto at = [&](uint32_t ring, uint32_t segment) { return ring * (segments + 1) + segment; };
    for (uint32_t ring = 0; ring < rings; ++ring) {
        for (uint32_t segment = 0; segment < segments; ++segment) {
            indices.insert(indices.end(), {at(ring, segment), at(ring + 1, segment), at(ring + 1, segment + 1),
                                           at(ring, segment), at(ring + 1, segment + 1), at(ring, segment + 1)});
        }
    }
    MeshData data;
    data.addSubMesh(vertices, indices, 0);
    return std::make_shared<Mesh>(std::move(data));
}

} // namespace morvane::test
