/*
 * Keeps a chunk's mesh blocks as an octree and flattens it into the lists that shaders read.
 * applyMeshBlocks must run first, since it settles which blocks exist; buildFlatOctree then walks
 * the level maps from the root, writes a node per block and a descriptor per sub-mesh with
 * indices, and has summarise total the descriptors. Both find children through forEachChild, which
 * works them out from the parent's key.
 */
#include "sculpt/mesher/SurfaceChunk.h"

#include "sculpt/mesher/TransvoxelTables.h"

namespace morvane {
namespace {

/// Calls `visit(const MeshBlock&)` for the children that exist, x changing fastest.
void forEachChild(const SurfaceChunk& chunk, const MeshBlock& parent, auto&& visit) {
    // The finest level has no children, and going on would look in level -1.
    if (parent.level == 0) return;
    const int level = parent.level - 1;
    for (int corner = 0; corner < 8; ++corner) {
        // Children of one level stand 2^level voxel blocks apart: below a parent of level 2 they
        // are of level 1, at offsets 0 or 2 on each axis.
        const Vec3i offset = regularCorner(corner) << level;
        if (const MeshBlock* child = chunk.findBlock(level, parent.key + packKeyFields(offset.x, offset.y, offset.z)))
            visit(*child);
    }
}

bool hasChildren(const SurfaceChunk& chunk, const MeshBlock& parent) {
    bool found = false;
    forEachChild(chunk, parent, [&](const MeshBlock&) { found = true; });
    return found;
}

// Turns a byte offset in the heap into a count of elements: byte 96 is index 48 for two-byte
// indices. Without an allocation it gives 0.
uint32_t firstElement(const HeapAllocation& allocation, uint32_t elementBytes) {
    return allocation ? static_cast<uint32_t>(allocation->offset / elementBytes) : 0;
}

// The first vertex and index add up three starts: the allocation in the heap, the block in the
// allocation, the sub-mesh in the block. For a transition sub-mesh of level 2 with 300 indices,
// `countAndLevel` is 0x0102012c.
MeshDesc describe(const MeshBlock& block, int subMesh) {
    const auto& [range, cullData] = block.subMeshes[subMesh];
    const uint32_t flags = subMesh == kRegularSubMesh ? 0 : MeshDesc::kTransitionFlag;
    return {
        .key = block.key,
        .countAndLevel = static_cast<uint16_t>(range.indexCount) | block.level << MeshDesc::kLevelShift | flags,
        .vertexCount = range.vertexCount,
        .firstVertex = firstElement(block.vertexAllocation, kHeapVertexBytes) + block.firstVertex + range.vertexStart,
        .indexCount = range.indexCount,
        .firstIndex = firstElement(block.indexAllocation, sizeof(uint16_t)) + block.firstIndex + range.indexStart,
        .vertexHeapIndex = block.vertexHeapIndex,
        .indexHeapIndex = block.indexHeapIndex,
        .bounds = block.bounds,
        .cullData = cullData};
}

void summarise(SurfaceChunk& chunk) {
    chunk.statistics = {};
    chunk.bounds = {};
    for (const MeshDesc& desc : chunk.meshDescs) {
        chunk.bounds.extend(desc.bounds);
        chunk.statistics.indexCount += desc.indexCount;
        chunk.statistics.vertexCount += desc.vertexCount;
        if (desc.level() != 0) continue;
        chunk.statistics.indexCountLevel0 += desc.indexCount;
        chunk.statistics.vertexCountLevel0 += desc.vertexCount;
    }
}

} // namespace

void SurfaceChunk::applyMeshBlocks(std::vector<MeshBlockRef> blocks) {
    for (MeshBlockRef& block : blocks) {
        MeshBlockMap& map = levelMaps[block->level];
        // Copied because the pointer is moved from in the same call that needs the key.
        const BlockKey blockKey = block->key;
        if (block->level == 0 && !block->hasTriangles())
            map.erase(blockKey);
        else
            map.insertOrAssign(blockKey, std::move(block));
    }
    // Going from fine to coarse lets one pass clear a whole branch: a block dropped at level 1 may
    // leave its parent at level 2 childless in turn. hasChildren looks only in the finer map,
    // which is settled by then, not in the one being changed.
    for (int level = 1; level < kLevelCount; ++level)
        levelMaps[level].eraseIf(
            [&](const auto& entry) { return !entry.value->hasTriangles() && !hasChildren(*this, *entry.value); });
}

void SurfaceChunk::buildFlatOctree() {
    size_t blockCount = 0;
    for (const MeshBlockMap& map : levelMaps)
        blockCount += map.size();
    std::vector<const MeshBlock*> blocks;
    blocks.reserve(blockCount);
    if (!empty()) blocks.push_back(levelMaps[kCoarsestLevel].begin()->value.get());

    flatOctreeNodes.clear();
    flatOctreeNodes.reserve(blockCount);
    meshDescs.clear();
    // The list grows while it is walked, which gives breadth-first order and puts the children of
    // a node side by side.
    for (size_t index = 0; index < blocks.size(); ++index) {
        const MeshBlock& block = *blocks[index];
        const size_t firstChild = blocks.size();
        forEachChild(*this, block, [&](const MeshBlock& child) { blocks.push_back(&child); });

        FlatOctreeNode& node = flatOctreeNodes.emplace_back();
        node.key = block.key;
        // A root with eight children gets 0x80000001: count 8, first child one node further on. A
        // leaf has count 0, and its offset then means nothing.
        node.children = static_cast<uint32_t>((blocks.size() - firstChild) << FlatOctreeNode::kChildCountShift |
                                              (firstChild - index));
        node.meshDescIndex.fill(FlatOctreeNode::kNoMeshDesc);
        for (int subMesh = 0; subMesh < kSubMeshCount; ++subMesh) {
            // A sub-mesh without indices gets no descriptor and keeps kNoMeshDesc.
            if (block.subMeshes[subMesh].range.indexCount == 0) continue;
            node.meshDescIndex[subMesh] = static_cast<int32_t>(meshDescs.size());
            meshDescs.push_back(describe(block, subMesh));
        }
    }
    summarise(*this);
}

} // namespace morvane
