#include "sculpt/mesher/SurfaceExtraction.h"

#include "engine/core/async/ParallelFor.h"
#include "sculpt/mesher/SurfaceMap.h"

namespace morvane {
namespace {

struct PlacedBlock {
    const MeshBlock* block;
    uint32_t firstVertex;
    size_t firstIndex;
};

void copyRegularSubMesh(const PlacedBlock& placed, MeshPosColor& mesh) {
    const MeshBlock& block = *placed.block;
    std::ranges::transform(block.subMeshVertices(kRegularSubMesh), mesh.vertices.data() + placed.firstVertex,
                           [&](const MeshVertex& vertex) {
                               return ColoredVertex{block.toVoxels(vertex.position), vertex.color | kOpaqueBlack};
                           });
    std::ranges::transform(block.subMeshIndices(kRegularSubMesh), mesh.indices.data() + placed.firstIndex,
                           [base = placed.firstVertex](uint16_t index) { return base + index; });
}

} // namespace

MeshPosColor extractSurfaceMesh(const SculptState& state, int level) {
    if (!state.surface || !MORVANE_VERIFY(level >= 0 && level < kLevelCount)) return {};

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

    MeshPosColor mesh;
    mesh.vertices.resize(vertexCount);
    mesh.indices.resize(indexCount);
    parallelFor(blocks, [&](const PlacedBlock& block) { copyRegularSubMesh(block, mesh); });
    return mesh;
}

} // namespace morvane
