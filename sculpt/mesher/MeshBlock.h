#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/memory/ChunkAllocator.h"
#include "sculpt/kernels/Kernels.h"
#include "sculpt/volume/BlockKey.h"

namespace morvane {

/// At level L a mesh block has 8³ cells of 2^L voxels: it is one voxel block at level 0, and a whole chunk at level 3.
inline constexpr int kLevelCount = 4;
inline constexpr int kCoarsestLevel = kLevelCount - 1;

/// In voxels.
constexpr int meshBlockSize(int level) {
    return kBlockSize << level;
}

/// The regular cells, and then the transition cells of the faces +x, +y, +z, -x, -y and -z. A transition lies flat in
/// its face and closes the gap to neighbours that are one level finer; level 0 has none.
inline constexpr int kSubMeshCount = 7;
inline constexpr int kRegularSubMesh = 0;

/// A block's indices are padded with zeros to a multiple of this, so that they are copied in units of 16 bytes.
inline constexpr uint32_t kIndexPadding = 8;
/// The size of a vertex in the GPU's vertex heaps.
inline constexpr uint32_t kHeapVertexBytes = 12;

/// The position is in cells from the block's origin, 0 to 8.
using MeshVertex = ColoredVertex;
using SubMeshCullData = MeshRangeCullData;

struct SubMeshRange {
    uint32_t vertexCount = 0;
    uint32_t vertexStart = 0;
    uint32_t indexCount = 0;
    uint32_t indexStart = 0;
};

struct SubMesh {
    SubMeshRange range;
    SubMeshCullData cullData;
};

/// Bytes of a GPU heap, which return to it with their last holder.
using HeapAllocation = std::shared_ptr<const ChunkAllocator::Handle>;

namespace SculptSurfaceInternal {

/// The mesh of one block at one level. It never changes once it is in a chunk. All its triangles, those of the
/// transitions too, run counter-clockwise when seen from outside the material.
struct MeshBlock {
    /// An empty block.
    MeshBlock(BlockKey blockKey, int blockLevel) : key(blockKey), level(blockLevel) {}

    /// Of the voxel block at its lowest corner.
    BlockKey key;
    int level;
    std::vector<MeshVertex> vertices;
    /// Those of a sub-mesh count from its `vertexStart`.
    std::vector<uint16_t> indices;
    /// Of the regular sub-mesh, in the layer's voxels; all zero without one.
    Aabb3f bounds{Vec3(0), Vec3(0)};
    std::array<SubMesh, kSubMeshCount> subMeshes;

    // The `SurfaceUploadSink` writes the rest. `firstVertex` and `firstIndex` count from the start of the allocation.

    uint32_t vertexHeapIndex = 0;
    HeapAllocation vertexAllocation;
    uint32_t firstVertex = 0;
    uint32_t indexHeapIndex = 0;
    HeapAllocation indexAllocation;
    uint32_t firstIndex = 0;

    /// A block without regular triangles has no transitions either.
    bool empty() const { return indices.empty(); }
    /// Whether any sub-mesh has triangles to draw. The upload sink takes away the triangles of a block that it cannot
    /// place, so a block may keep its vertices and indices and yet draw nothing.
    bool hasTriangles() const {
        return std::ranges::any_of(subMeshes, [](const SubMesh& subMesh) { return subMesh.range.indexCount > 0; });
    }

    std::span<const MeshVertex> subMeshVertices(int subMesh) const {
        const SubMeshRange& range = subMeshes[subMesh].range;
        return std::span(vertices).subspan(range.vertexStart, range.vertexCount);
    }

    std::span<const uint16_t> subMeshIndices(int subMesh) const {
        const SubMeshRange& range = subMeshes[subMesh].range;
        return std::span(indices).subspan(range.indexStart, range.indexCount);
    }

    /// A position in this block's cells, in the layer's voxels.
    Vec3 toVoxels(const Vec3& position) const {
        return Vec3(blockOrigin(key)) + position * static_cast<float>(1 << level);
    }
};

} // namespace SculptSurfaceInternal

using SculptSurfaceInternal::MeshBlock;

} // namespace morvane
