#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/containers/Cow.h"
#include "engine/core/containers/OpenAddressingMap.h"
#include "engine/math/Aabb.h"
#include "sculpt/volume/SculptAllocator.h"

namespace morvane {

/// The records of the 8³ blocks of one chunk, at `blockIndexInChunk`. Each entry holds one share of its record.
class BlockChunk {
public:
    explicit BlockChunk(SculptAllocator& pools) : m_pools(pools) { m_records.fill(kNoElement); }
    BlockChunk(const BlockChunk& other);
    BlockChunk& operator=(const BlockChunk&) = delete;
    ~BlockChunk();

    SDFBlockReadPtr block(int index) const { return m_pools.view(m_records[index]); }
    /// `kNoElement` for a missing block.
    const std::array<PoolIndex, kBlocksPerChunk>& records() const { return m_records; }
    int blockCount() const { return m_blockCount; }

    /// `kNoElement` removes the block.
    void set(int index, PoolIndex record);

private:
    SculptAllocator& m_pools;
    int m_blockCount = 0;
    std::array<PoolIndex, kBlocksPerChunk> m_records;
};

/// The chunks of a cube of 256³ voxels, at `chunkIndexInNode`; null for those without blocks.
struct BlockNode {
    std::array<cow<BlockChunk>, kChunksPerNode> chunks;
};

using BlockNodeMap = OpenAddressingMap<NodeKey, cow<BlockNode>>;

/// The blocks of a volume. Copying it takes constant time: copies share the map of nodes, each node, each chunk and
/// each record until one of them writes there, so an edit costs what it touches. No node or chunk is ever empty. Any
/// number of threads may read a map that nobody writes.
class BlockMap {
public:
    explicit BlockMap(std::shared_ptr<SculptAllocator> pools);

    SculptAllocator& pools() const { return *m_root->pools; }
    const std::shared_ptr<SculptAllocator>& sharedPools() const { return m_root->pools; }
    const BlockNodeMap& nodes() const { return m_root->nodes; }
    size_t blockCount() const { return m_root->blockCount; }
    bool empty() const { return blockCount() == 0; }

    /// Null when the chunk has no blocks. One look-up here serves 512 blocks.
    const BlockChunk* findChunk(ChunkKey key) const {
        const cow<BlockNode>* node = nodes().find(topLevelKeyOfChunk(key));
        return node ? (*node)->chunks[chunkIndexInNode(key)].get() : nullptr;
    }

    SDFBlockReadPtr find(BlockKey key) const {
        const BlockChunk* chunk = findChunk(chunkKeyOfBlock(key));
        return chunk ? chunk->block(blockIndexInChunk(key)) : SDFBlockReadPtr{};
    }

    /// The block of a voxel, which may lie beyond the domain.
    SDFBlockReadPtr findAt(const Vec3i& voxel) const {
        return isInDomain(voxel) ? find(blockKeyOf(voxel)) : SDFBlockReadPtr{};
    }

    float distance(const Vec3i& voxel) const { return findAt(voxel).distance(voxelIndex(voxel)); }

    /// Calls `visit(ChunkKey, const BlockChunk&)`.
    void forEachChunk(auto&& visit) const {
        for (const auto& [nodeKey, node] : nodes()) {
            for (int index = 0; index < kChunksPerNode; ++index) {
                if (const auto& chunk = node->chunks[index]) visit(chunkKeyInNode(nodeKey, index), *chunk);
            }
        }
    }

    /// Calls `visit(BlockKey, const SDFBlockReadPtr&)`, chunk by chunk.
    void forEachBlock(auto&& visit) const {
        forEachChunk([&](ChunkKey chunkKey, const BlockChunk& chunk) {
            for (int index = 0; index < kBlocksPerChunk; ++index) {
                if (const SDFBlockReadPtr block = chunk.block(index)) visit(blockKeyInChunk(chunkKey, index), block);
            }
        });
    }

    std::vector<BlockKey> keys() const;
    /// The blocks that hold any voxel of the box, whose maximum is inclusive. It may be of any size: the cost follows
    /// the smaller of the box and the map.
    std::vector<BlockKey> keysInBox(const Aabb3i& box) const;

    /// Makes the block one more sharer of the record.
    void set(BlockKey key, const SharedRecord& record);
    /// Makes each block one more sharer of the record of these pools at the same place, in order, as one `set` after
    /// another would. A run of keys in one chunk costs one look-up, as the keys of a saved layer come.
    void set(std::span<const BlockKey> keys, std::span<const PoolIndex> records);
    /// False when there was no such block.
    bool erase(BlockKey key);
    /// The record of the block, made or copied if need be, so that nothing else shares it.
    PoolIndex exclusiveRecord(BlockKey key);

    /// The memory of the map itself, without that of the records.
    size_t indexBytes() const;

private:
    struct Root {
        /// Stands first, so that the pools outlive the chunks.
        std::shared_ptr<SculptAllocator> pools;
        BlockNodeMap nodes;
        size_t blockCount = 0;
    };

    BlockChunk& writableChunk(ChunkKey key);
    void dropChunk(ChunkKey key);

    cow<Root> m_root;
};

} // namespace morvane
