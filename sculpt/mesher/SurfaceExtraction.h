#pragma once

#include <span>
#include <utility>
#include <vector>

#include "engine/core/Assert.h"
#include "engine/core/async/ParallelFor.h"
#include "sculpt/mesher/MeshPosColor.h"
#include "sculpt/mesher/SurfaceMap.h"

namespace morvane {

/// Appends the regular meshes of the blocks, without the seams to their neighbours, in their order, with vertices of
/// the caller's type: `makeVertex(position in voxels, opaque colour)` makes each one, on the workers.
template <class Vertex, class MakeVertex>
void appendBlockMeshes(std::span<const MeshBlock* const> blocks, std::vector<Vertex>& vertices,
                       std::vector<uint32_t>& indices, MakeVertex&& makeVertex) {
    struct PlacedBlock {
        const MeshBlock* block;
        size_t firstVertex;
        size_t firstIndex;
    };
    std::vector<PlacedBlock> placed;
    placed.reserve(blocks.size());
    size_t vertexCount = vertices.size(), indexCount = indices.size();
    for (const MeshBlock* block : blocks) {
        placed.push_back({block, vertexCount, indexCount});
        vertexCount += block->subMeshes[kRegularSubMesh].range.vertexCount;
        indexCount += block->subMeshes[kRegularSubMesh].range.indexCount;
    }
    vertices.resize(vertexCount);
    indices.resize(indexCount);
    parallelFor(placed, [&](const PlacedBlock& each) {
        const MeshBlock& block = *each.block;
        std::ranges::transform(block.subMeshVertices(kRegularSubMesh), vertices.data() + each.firstVertex,
                               [&](const MeshVertex& vertex) {
                                   return makeVertex(block.toVoxels(vertex.position), vertex.color | kOpaqueBlack);
                               });
        std::ranges::transform(block.subMeshIndices(kRegularSubMesh), indices.data() + each.firstIndex,
                               [base = uint32_t(each.firstVertex)](uint16_t index) { return base + index; });
    });
}

/// The same mesh as `extractSurfaceMesh`, with vertices of the caller's type: `makeVertex(position in voxels, opaque
/// colour)` makes each one, on the workers. Returns the vertices and the indices.
template <class Vertex, class MakeVertex>
std::pair<std::vector<Vertex>, std::vector<uint32_t>> extractSurfaceMeshAs(const SculptState& state, int level,
                                                                           MakeVertex&& makeVertex) {
    if (!state.surface || !MORVANE_VERIFY(level >= 0 && level < kLevelCount)) return {};
    std::vector<const MeshBlock*> blocks;
    state.surface->forEachChunk([&](const SurfaceChunk& chunk) {
        for (const auto& [key, block] : chunk.levelMaps[level])
            blocks.push_back(block.get());
    });
    std::pair<std::vector<Vertex>, std::vector<uint32_t>> mesh;
    appendBlockMeshes(blocks, mesh.first, mesh.second, makeVertex);
    return mesh;
}

/// The meshes that a state holds at one level of detail (0 to 3), as one mesh in voxels with opaque colours. Nothing is
/// meshed anew. Vertices on the seams between blocks are repeated, with positions that are equal bit for bit. Any
/// thread that holds the state may call it.
MeshPosColor extractSurfaceMesh(const SculptState& state, int level = 0);

} // namespace morvane
