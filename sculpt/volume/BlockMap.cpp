/*
 * Keeps a sparse volume as a copy-on-write tree: a root with a map of nodes, 64 chunks to a node
 * and 512 record indices to a chunk. Reads walk the shared tree directly, while writes go through
 * `writableChunk` or `dropChunk`, which detach the path from the root down so that other copies
 * see no change. Three tallies must move together with each entry: the record's shares in the
 * pools, the chunk's block count and the root's block count.
 */
#include "sculpt/volume/BlockMap.h"

#include "engine/core/Assert.h"

#include <algorithm>
#include <span>

namespace morvane {
namespace {

/// Calls `visit(record, count)` for each run of entries with the same record. Solid interiors are long runs.
void forEachRun(std::span<const PoolIndex> records, auto&& visit) {
    // Grouping turns many share updates into one, so a chunk filled with one record needs a single
    // call with a count of 512. Only neighbouring entries are grouped: records 7, 7, none, 7 give
    // (7, 2) and then (7, 1).
    for (auto run = records.begin(); run != records.end();) {
        const auto end = std::find_if(run, records.end(), [&](PoolIndex record) { return record != *run; });
        if (*run != kNoElement) visit(*run, static_cast<int>(end - run));
        run = end;
    }
}

bool overlapsCube(const Aabb3i& box, const Vec3i& origin, int size) {
    return box.intersects(voxelCube(origin, size));
}

uint64_t nodesTouchedBy(const Aabb3i& box) {
    // The mask rounds down to a multiple of 256, for negative coordinates too. From -10 to 300 the
    // first node starts at -256, and (300 + 256) / 256 + 1 = 3 nodes are touched.
    const Vec3i nodes = (box.max - (box.min & -kNodeSize)) / kNodeSize + Vec3i(1);
    // The domain is 4096 nodes wide, so the product can reach 2^36 and needs 64 bits.
    return uint64_t(nodes.x) * nodes.y * nodes.z;
}

void appendKeysInRange(std::vector<BlockKey>& keys, NodeKey nodeKey, const BlockNode& node, const Aabb3i& range) {
    for (int chunkIndex = 0; chunkIndex < kChunksPerNode; ++chunkIndex) {
        const cow<BlockChunk>& chunk = node.chunks[chunkIndex];
        const ChunkKey chunkKey = chunkKeyInNode(nodeKey, chunkIndex);
        // Testing the whole chunk first saves going through its 512 entries. Blocks are still
        // tested one by one below, since a chunk may overlap the range only in part.
        if (!chunk || !overlapsCube(range, chunkOrigin(chunkKey), kChunkSize)) continue;
        for (int index = 0; index < kBlocksPerChunk; ++index) {
            if (chunk->records()[index] == kNoElement) continue;
            const BlockKey key = blockKeyInChunk(chunkKey, index);
            if (overlapsCube(range, blockOrigin(key), kBlockSize)) keys.push_back(key);
        }
    }
}

} // namespace

// Copying the indices adds no shares by itself, so the body takes one for each copied entry.
// Without that, the two destructors would give back more shares than were taken.
BlockChunk::BlockChunk(const BlockChunk& other)
    : m_pools(other.m_pools), m_blockCount(other.m_blockCount), m_records(other.m_records) {
    forEachRun(m_records, [this](PoolIndex record, int count) { m_pools.addShares(record, count); });
}

BlockChunk::~BlockChunk() {
    forEachRun(m_records, [this](PoolIndex record, int count) { m_pools.removeShares(record, count); });
}

void BlockChunk::set(int index, PoolIndex record) {
    // The new share is taken before the old one is given back. When an entry is set to the record
    // it already has, its shares thus never drop to zero in between, and the block count ends
    // where it began.
    if (record != kNoElement) {
        m_pools.addShares(record);
        ++m_blockCount;
    }
    if (const PoolIndex old = std::exchange(m_records[index], record); old != kNoElement) {
        m_pools.removeShares(old);
        --m_blockCount;
    }
}

BlockMap::BlockMap(std::shared_ptr<SculptAllocator> pools) : m_root(cow<Root>::make(Root{.pools = std::move(pools)})) {}

std::vector<BlockKey> BlockMap::keys() const {
    std::vector<BlockKey> keys;
    keys.reserve(blockCount());
    forEachBlock([&](BlockKey key, const SDFBlockReadPtr&) { keys.push_back(key); });
    return keys;
}

std::vector<BlockKey> BlockMap::keysInBox(const Aabb3i& box) const {
    // Keys exist only inside the domain, so the box is cut to it before any coordinate is packed.
    const Aabb3i range = box.intersection(kVoxelDomain);
    if (range.isEmpty()) return {};

    std::vector<BlockKey> keys;
    // Walks whichever is smaller, the nodes of the map or the node positions in the box. A box
    // over the whole domain would otherwise mean 2^36 look-ups, even for a map of three nodes. The
    // order of the keys depends on the path taken.
    if (nodesTouchedBy(range) > nodes().size()) {
        for (const auto& [nodeKey, node] : nodes()) {
            if (overlapsCube(range, blockOrigin(nodeKey), kNodeSize)) appendKeysInRange(keys, nodeKey, *node, range);
        }
        return keys;
    }
    for (int z = range.min.z & -kNodeSize; z <= range.max.z; z += kNodeSize) {
        for (int y = range.min.y & -kNodeSize; y <= range.max.y; y += kNodeSize) {
            for (int x = range.min.x & -kNodeSize; x <= range.max.x; x += kNodeSize) {
                const NodeKey nodeKey = blockKeyOf({x, y, z});
                if (const auto* node = nodes().find(nodeKey)) appendKeysInRange(keys, nodeKey, **node, range);
            }
        }
    }
    return keys;
}

void BlockMap::set(BlockKey key, const SharedRecord& record) {
    BlockChunk& chunk = writableChunk(chunkKeyOfBlock(key));
    const int index = blockIndexInChunk(key);
    // The entry must be looked at before `chunk.set` fills it. The root is already unshared here,
    // so writing to it again leaves the chunk reference valid.
    if (chunk.records()[index] == kNoElement) ++m_root.write().blockCount;
    chunk.set(index, record.index());
}

void BlockMap::set(std::span<const BlockKey> keys, std::span<const PoolIndex> records) {
    MORVANE_ASSERT(keys.size() == records.size());
    size_t added = 0;
    for (size_t first = 0; first < keys.size();) {
        const ChunkKey chunkKey = chunkKeyOfBlock(keys[first]);
        BlockChunk& chunk = writableChunk(chunkKey);
        size_t end = first;
        // The chunk is looked up again only when the chunk key changes. Keys from chunks A, A, B,
        // A work as well, but cost three look-ups.
        for (; end < keys.size() && chunkKeyOfBlock(keys[end]) == chunkKey; ++end) {
            const int index = blockIndexInChunk(keys[end]);
            // A key that comes twice is counted once, as its entry is filled by the second time.
            // The records must be real ones, because the count takes each entry to be filled
            // afterwards.
            added += chunk.records()[index] == kNoElement;
            chunk.set(index, records[end]);
        }
        first = end;
    }
    if (added > 0) m_root.write().blockCount += added;
}

bool BlockMap::erase(BlockKey key) {
    const ChunkKey chunkKey = chunkKeyOfBlock(key);
    const int index = blockIndexInChunk(key);
    const BlockChunk* chunk = findChunk(chunkKey);
    // The check reads without detaching anything, so erasing a missing block copies nothing.
    if (!chunk || chunk->records()[index] == kNoElement) return false;

    // Removing the last block drops the whole chunk. This keeps empty chunks out of the tree and
    // avoids copying a shared chunk only to clear it.
    if (chunk->blockCount() == 1) {
        dropChunk(chunkKey);
    } else {
        writableChunk(chunkKey).set(index, kNoElement);
    }
    --m_root.write().blockCount;
    return true;
}

PoolIndex BlockMap::exclusiveRecord(BlockKey key) {
    const SDFBlockReadPtr block = find(key);
    // Two maps that share a chunk reach a record through a single share. Detaching the chunk adds
    // a share for the copied entry, and only then does `isShared` notice the other map.
    if (block) {
        // A record's share count tells of other states only once the chunk is ours.
        writableChunk(chunkKeyOfBlock(key));
        if (!pools().isShared(block.recordIndex())) return block.recordIndex();
    }
    // The entry's share keeps the original alive while it is copied.
    const SharedRecord copy = pools().createRecord(block.contents());
    set(key, copy);
    // The index outlives the local handle because the entry now holds a share of its own.
    return copy.index();
}

size_t BlockMap::indexBytes() const {
    size_t bytes = nodes().size() * sizeof(BlockNode);
    // Nodes and chunks shared with other copies are counted in full, so adding up the sizes of
    // several copies can count the same memory more than once.
    forEachChunk([&](ChunkKey, const BlockChunk& chunk) { bytes += sizeof chunk; });
    return bytes;
}

// Detaches from the root downwards, since writing below a shared parent would change the other
// maps too. A missing node or chunk is created empty, so the caller must put a block in it.
BlockChunk& BlockMap::writableChunk(ChunkKey key) {
    Root& root = m_root.write();
    const NodeKey nodeKey = topLevelKeyOfChunk(key);
    cow<BlockNode>* node = root.nodes.find(nodeKey);
    if (!node) node = &(root.nodes[nodeKey] = cow<BlockNode>::make());
    cow<BlockChunk>& chunk = node->write().chunks[chunkIndexInNode(key)];
    if (!chunk) chunk = cow<BlockChunk>::make(*root.pools);
    return chunk.write();
}

// The chunk must exist, as the result of the node look-up is used unchecked; `erase` makes sure of
// that.
void BlockMap::dropChunk(ChunkKey key) {
    BlockNodeMap& nodes = m_root.write().nodes;
    const NodeKey nodeKey = topLevelKeyOfChunk(key);
    auto& chunks = nodes.find(nodeKey)->write().chunks;
    chunks[chunkIndexInNode(key)] = {};
    // A node goes with its last chunk. `chunks` refers into that node and must not be used
    // afterwards.
    if (std::ranges::none_of(chunks, [](const cow<BlockChunk>& chunk) { return bool(chunk); })) nodes.erase(nodeKey);
}

} // namespace morvane
