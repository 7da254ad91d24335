#include "sculpt/mesher/ChunkNeighbourhood.h"

#include "engine/core/async/ParallelFor.h"
#include "sculpt/mesher/TransvoxelTables.h"

namespace morvane {
namespace {

constexpr int kNeighbourhoodSize = 8;
constexpr int kSide = kChunkSize / kBlockSize;

/// A chunk key has bits to spare, so this also names the chunks just beyond the domain.
constexpr ChunkKey followingChunk(ChunkKey chunk, const Vec3i& offset) {
    return chunk + packKeyFields(offset.x, offset.y, offset.z);
}

bool isChunkInDomain(ChunkKey chunk) {
    constexpr int kChunksAcross = 2 * kDomainExtent / kChunkSize;
    return std::max({keyField(chunk, 0), keyField(chunk, 1), keyField(chunk, 2)}) < kChunksAcross;
}

struct Classes {
    ChunkMask outside;
    ChunkMask inside;
};

Classes classify(const BlockChunk* chunk) {
    Classes classes;
    if (!chunk) {
        classes.outside.words.fill(~uint64_t{0});
        return classes;
    }
    for (int index = 0; index < kBlocksPerChunk; ++index) {
        const DistanceRange range = chunk->block(index).range();
        if (range.min > 0) classes.outside.set(index);
        if (range.max < 0) classes.inside.set(index);
    }
    return classes;
}

/// For each chunk of a neighbourhood, its blocks that touch the first chunk: all of that one's own.
const std::array<ChunkMask, kNeighbourhoodSize> kGroupAndShell = [] {
    std::array<ChunkMask, kNeighbourhoodSize> masks;
    for (int corner = 0; corner < kNeighbourhoodSize; ++corner) {
        for (int index = 0; index < kBlocksPerChunk; ++index) {
            if (voxelOffset(index) * regularCorner(corner) == Vec3i(0)) masks[corner].set(index);
        }
    }
    return masks;
}();

bool includes(const ChunkMask& mask, const ChunkMask& part) {
    return std::ranges::equal(mask.words, part.words, [](uint64_t has, uint64_t needs) { return (needs & ~has) == 0; });
}

} // namespace

ChunkNeighbourhood::ChunkNeighbourhood(const BlockMap& blocks, std::span<const ChunkKey> chunks) {
    std::vector<ChunkKey> neighbourhood;
    m_outsideMasks.reserve(chunks.size());
    for (const ChunkKey chunk : chunks) {
        for (int corner = 0; corner < kNeighbourhoodSize; ++corner) {
            const ChunkKey key = followingChunk(chunk, regularCorner(corner));
            if (m_outsideMasks.tryEmplace(key).second) neighbourhood.push_back(key);
        }
    }
    m_insideMasks = m_outsideMasks;

    parallelFor(neighbourhood, [&](ChunkKey key) {
        const Classes classes = classify(isChunkInDomain(key) ? blocks.findChunk(key) : nullptr);
        *m_outsideMasks.find(key) = ChunkLevelMasks::whereAll(classes.outside);
        *m_insideMasks.find(key) = ChunkLevelMasks::whereAll(classes.inside);
    });
}

bool ChunkNeighbourhood::hasNoSurface(ChunkKey chunk) const {
    return isGroupAndShellMarked(m_outsideMasks, chunk) || isGroupAndShellMarked(m_insideMasks, chunk);
}

bool ChunkNeighbourhood::isGroupAndShellMarked(const ChunkLevelMaskMap& masks, ChunkKey chunk) {
    for (int corner = 0; corner < kNeighbourhoodSize; ++corner) {
        const ChunkLevelMasks* marked = masks.find(followingChunk(chunk, regularCorner(corner)));
        if (!marked || !includes(marked->levels[0], kGroupAndShell[corner])) return false;
    }
    return true;
}

bool ChunkLevelMaskMap::allCellsSet(int level, BlockKey key) const {
    const ChunkKey chunk = chunkKeyOfBlock(key);
    const ChunkLevelMasks* own = find(chunk);
    const Vec3i first = voxelOffset(blockIndexInChunk(key));
    for (int corner = 0; corner < kNeighbourhoodSize; ++corner) {
        const Vec3i block = first + regularCorner(corner) * (1 << level);
        const Vec3i chunkOffset = block / kSide;
        const ChunkLevelMasks* marked = chunkOffset == Vec3i(0) ? own : find(followingChunk(chunk, chunkOffset));
        if (!marked || !marked->levels[level].test(voxelIndex(block))) return false;
    }
    return true;
}

} // namespace morvane
