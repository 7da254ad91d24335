#pragma once

#include <utility>
#include <vector>

#include "engine/core/Assert.h"
#include "engine/core/async/ParallelFor.h"
#include "sculpt/mesher/MeshPosColor.h"
#include "sculpt/mesher/SurfaceMap.h"

namespace morvane {

/// The same mesh as `extractSurfaceMesh`, with vertices of the caller's type: `makeVertex(position in voxels, opaque
/// colour)` makes each one, on the workers. Returns the vertices and the indices.
template <class Vertex, class MakeVertex>
std::pair<std::vector<Vertex>, std::vector<uint32_t>> extractSurfaceMeshAs(const SculptState& state, int level,
                                                                           MakeVertex&& makeVertex) {
    if (!state.surface || !MORVANE_VERIFY(level >= 0 && level < kLevelCount)) return {};

    struct PlacedBlock {
        const MeshBlock* block;
        uint32_t firstVertex;
        size_t firstIndex;
    };
    std::vector<PlacedBlock> blocks;
    uint32_t vertexCount = 0;
    size_t indexCount = 0;
    state.surface->forEachChunk([&](const SurfaceChunk& chunk) {
        for (const auto& [key, block] : chunk.levelMaps[level]) {
            blocks.push_back({block.get(), vertexCount, indexCount});
            vertexCount += block->subMeshes[kRegularSubMesh].range.vertexCount;
            indexCount += block->subMeshes[kRegularSubMesh].range.indexCount;
        }
    });

    std::pair<std::vector<Vertex>, std::vector<uint32_t>> mesh;
    auto& [vertices, indices] = mesh;
    vertices.resize(vertexCount);
    indices.resize(indexCount);
    parallelFor(blocks, [&](const PlacedBlock& placed) {
        const MeshBlock& block = *placed.block;
        std::ranges::transform(block.subMeshVertices(kRegularSubMesh), vertices.data() + placed.firstVertex,
                               [&](const MeshVertex& vertex) {
                                   return makeVertex(block.toVoxels(vertex.position), vertex.color | kOpaqueBlack);
                               });
        std::ranges::transform(block.subMeshIndices(kRegularSubMesh), indices.data() + placed.firstIndex,
                               [base = placed.firstVertex](uint16_t index) { return base + index; });
    });
    return mesh;
}

/// The meshes that a state holds at one level of detail (0 to 3), as one mesh in voxels with opaque colours. Nothing is
/// meshed anew. Vertices on the seams between blocks are repeated, with positions that are equal bit for bit. Any
/// thread that holds the state may call it.
MeshPosColor extractSurfaceMesh(const SculptState& state, int level = 0);

} // namespace morvane
