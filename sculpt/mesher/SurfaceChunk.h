#pragma once

#include "engine/core/containers/OpenAddressingMap.h"
#include "sculpt/mesher/MeshBlock.h"
#include "sculpt/volume/SculptState.h"

namespace morvane {

namespace SculptSurfaceInternal {

/// One mesh block in the breadth-first list of a chunk's blocks. Shaders read it.
struct FlatOctreeNode {
    static constexpr int kChildCountShift = 28;
    static constexpr int32_t kNoMeshDesc = -1;

    BlockKey key = 0;
    /// The number of children in the top four bits, and below them how many nodes further on the first one stands.
    uint32_t children = 0;
    /// For each sub-mesh, its place in the chunk's `meshDescs`, until the upload sink makes it a place in the heap.
    std::array<int32_t, kSubMeshCount> meshDescIndex{};

    uint32_t childCount() const { return children >> kChildCountShift; }
    uint32_t firstChildOffset() const { return children & ((1u << kChildCountShift) - 1); }
};
static_assert(sizeof(FlatOctreeNode) == 40 && offsetof(FlatOctreeNode, meshDescIndex) == 12);

} // namespace SculptSurfaceInternal

using SculptSurfaceInternal::FlatOctreeNode;

/// One sub-mesh that can be drawn. Shaders read it.
struct MeshDesc {
    static constexpr int kLevelShift = 16;
    static constexpr uint32_t kTransitionFlag = 1u << 24;

    BlockKey key = 0;
    /// The low 16 bits of the index count, the level, and `kTransitionFlag`.
    uint32_t countAndLevel = 0;
    uint32_t vertexCount = 0;
    /// From the start of the vertex heap's buffer; likewise `firstIndex`.
    uint32_t firstVertex = 0;
    uint32_t indexCount = 0;
    uint32_t firstIndex = 0;
    uint32_t vertexHeapIndex = 0;
    uint32_t indexHeapIndex = 0;
    /// Of the whole block.
    Aabb3f bounds;
    SubMeshCullData cullData;
    uint32_t reserved = 0;

    int level() const { return static_cast<uint8_t>(countAndLevel >> kLevelShift); }
};
static_assert(sizeof(MeshDesc) == 112 && offsetof(MeshDesc, bounds) == 36 && offsetof(MeshDesc, cullData) == 60);

using MeshBlockRef = std::shared_ptr<const MeshBlock>;
using MeshBlockMap = OpenAddressingMap<BlockKey, MeshBlockRef>;

/// The meshes of one chunk at every level. Copies share their mesh blocks and allocations.
struct SurfaceChunk {
    explicit SurfaceChunk(ChunkKey chunkKey) : origin(chunkOrigin(chunkKey)), key(chunkKey) {}

    Vec3i origin;
    ChunkKey key;
    /// Sums over `meshDescs`, as `bounds` is their union.
    SurfaceStatistics statistics;
    Aabb3f bounds;
    /// Every block's parent is there too: an empty block stays for as long as it has a child.
    std::array<MeshBlockMap, kLevelCount> levelMaps;
    /// The root stands first, and the children of a node side by side.
    std::vector<FlatOctreeNode> flatOctreeNodes;
    std::vector<MeshDesc> meshDescs;

    /// Where the upload sink has put the two lists.
    HeapAllocation flatOctreeAllocation;
    HeapAllocation meshDescAllocation;

    bool empty() const { return levelMaps[kCoarsestLevel].empty(); }

    const MeshBlock* findBlock(int level, BlockKey blockKey) const {
        const MeshBlockRef* block = levelMaps[level].find(blockKey);
        return block ? block->get() : nullptr;
    }

    /// Puts the blocks in the places of those with their keys and levels, and drops those without triangles that have
    /// no children: a finest one at once, a coarser one once its children are gone.
    void applyMeshBlocks(std::vector<MeshBlockRef> blocks);
    /// Works out the two lists, the statistics and the bounds from the level maps.
    void buildFlatOctree();
};

} // namespace morvane
