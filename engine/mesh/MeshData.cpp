/*
 * Appends submeshes to a mesh's arrays and checks that the arrays fit together. `isConsistent` is
 * the gate that the query code and the file reader rely on before they follow an index without
 * checking it again.
 */
#include "engine/mesh/MeshData.h"

#include <algorithm>

#include "engine/core/Log.h"

namespace morvane {

void MeshData::addSubMesh(std::span<const RigidVertex> newVertices, std::span<const uint32_t> newIndices,
                          uint32_t materialIndex) {
    // Taken before the arrays grow, so the sizes are the start of the new ranges; the new indices
    // count from 0 within `newVertices`. Adding 4 vertices and 6 indices to 100 and 300 gives base
    // 100, first index 300 and count 6.
    SubMesh submesh{static_cast<int32_t>(vertices.size()), static_cast<uint32_t>(indices.size()),
                    static_cast<uint32_t>(newIndices.size()), materialIndex};
    for (const RigidVertex& vertex : newVertices)
        submesh.bounds.extend(vertex.position);
    bounds.extend(submesh.bounds);

    submeshes.push_back(submesh);
    subsetIndices.push_back(static_cast<uint32_t>(subsets.size()));
    subsets.push_back({"subset"});
    vertices.insert(vertices.end(), newVertices.begin(), newVertices.end());
    indices.insert(indices.end(), newIndices.begin(), newIndices.end());
}

bool MeshData::acceptsVertices(uint64_t existing, uint64_t added) {
    // Subtracting avoids a sum that could overflow, and the first test keeps the subtraction from
    // wrapping. With 0xFFFFFFF0 vertices present, 15 more fit and 16 do not.
    if (existing <= kMaxVertexCount && added <= kMaxVertexCount - existing) return true;
    logSevere("We don't support static meshes as big as 4.3 billion vertices. Aborting setVertexAndIndexData");
    return false;
}

bool MeshData::isConsistent() const {
    size_t next = 0;
    for (const SubMesh& submesh : submeshes) {
        // `next` grows only by counts that passed this test, so the subtraction cannot wrap.
        if (submesh.firstIndex != next || submesh.indexCount % 3 != 0 || submesh.indexCount > indices.size() - next)
            return false;
        if (!materials.empty() && submesh.materialIndex >= materials.size()) return false;
        for (const uint32_t index : std::span(indices).subspan(next, submesh.indexCount)) {
            // Signed 64-bit, so that index 2 with base -3 becomes -1 and is refused instead of
            // wrapping.
            const int64_t vertex = int64_t{index} + submesh.baseVertex;
            if (vertex < 0 || vertex >= std::ssize(vertices)) return false;
        }
        next += submesh.indexCount;
    }
    return subsetIndices.size() == submeshes.size() &&
           std::ranges::all_of(subsetIndices, [&](uint32_t subset) { return subset < subsets.size(); }) &&
           std::ranges::all_of(
               inlineTextures,
               [&](const InlineTexture& texture) { return texture.materialIndex < materials.size(); }) &&
           std::ranges::all_of(vertices, [](const RigidVertex& vertex) { return isFinite(vertex.position); });
}

} // namespace morvane
