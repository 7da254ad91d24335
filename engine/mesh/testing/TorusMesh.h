#pragma once

#include "engine/math/OctahedralNormal.h"
#include "engine/math/Scalar.h"
#include "engine/mesh/MeshData.h"

namespace morvane::test {

/// Adds a torus about the Z axis as one submesh, with its triangles facing outwards.
inline void addTorus(MeshData& data, Vec3 centre, float ringRadius, float tubeRadius, uint32_t segments,
                     uint32_t materialIndex = 0) {
    std::vector<RigidVertex> vertices;
    std::vector<uint32_t> indices;
    const auto at = [&](uint32_t ring, uint32_t tube) { return ring % segments * segments + tube % segments; };
    for (uint32_t ring = 0; ring < segments; ++ring) {
        for (uint32_t tube = 0; tube < segments; ++tube) {
            const float u = kTwoPi * ring / segments, v = kTwoPi * tube / segments;
            const Vec3 outwards{std::cos(u), std::sin(u), 0},
                normal = outwards * std::cos(v) + Vec3::unitZ() * std::sin(v);
            const Vec2i code = encodeOctahedralNormal(normal);
            vertices.push_back({centre + outwards * ringRadius + normal * tubeRadius,
                                {static_cast<int16_t>(code.x), static_cast<int16_t>(code.y)}});
            indices.insert(indices.end(), {at(ring, tube), at(ring + 1, tube), at(ring + 1, tube + 1), at(ring, tube),
                                           at(ring + 1, tube + 1), at(ring, tube + 1)});
        }
    }
    data.addSubMesh(vertices, indices, materialIndex);
}

/// Two tori one above the other, each a submesh of its own slot: the first names the white material, the second
/// none. The first has a locator.
inline MeshData twoTori(uint32_t segments) {
    MeshData data{.materials = {Path{PathRoot::RawAssetsDirectory, "materials/white"}, std::nullopt},
                  .locators = {{"grip", Pose::fromPosition({1, 2, 3}), {"a", "default"}}}};
    addTorus(data, {}, 1, 0.25f, segments, 0);
    addTorus(data, {0, 0, 4}, 1, 0.25f, segments, 1);
    return data;
}

} // namespace morvane::test
