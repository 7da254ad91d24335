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

/// The bit of the mesh block of `level` that holds `voxel`, in its chunk's set of that level: a mesh block has the bit
/// of the voxel block at its first voxel. The shifts are arithmetic, so negative coordinates fall into their blocks.
int meshBlockBit(int level, const Vec3i& voxel) {
    const auto first = [level](int coordinate) { return coordinate >> (level + 3) << level; };
    return voxelIndex({first(voxel.x), first(voxel.y), first(voxel.z)});
}

/// Whether every voxel block of the chunk is marked.
bool isFull(const ChunkMask& mask) {
    return std::ranges::all_of(mask.words, [](uint64_t word) { return word == ~uint64_t{0}; });
}

/// Whether the eight chunks from the one at `origin` along +x, +y and +z are all in `groups`.
bool allInSet(const ChunkKeySet& groups, const Vec3i& origin) {
    for (int corner = 0; corner < kNeighbourhoodSize; ++corner)
        if (!groups.contains(chunkKeyOfVoxel(origin + regularCorner(corner) * kChunkSize))) return false;
    return true;
}

/// Whether every voxel block of the layer beyond the +x, +y and +z faces of the chunk at `origin` is marked: the first
/// voxels of the blocks on the three far faces, the shared edges and the far corner among them.
bool isShellMarked(const ChunkLevelMaskMap& masks, const Vec3i& origin) {
    for (int i = 0; i <= kSide; ++i) {
        for (int j = 0; j <= kSide; ++j) {
            const Vec3i a = origin + Vec3i(kBlockSize * i, kBlockSize * j, kChunkSize);
            const Vec3i b = origin + Vec3i(kBlockSize * i, kChunkSize, kBlockSize * j);
            const Vec3i c = origin + Vec3i(kChunkSize, kBlockSize * i, kBlockSize * j);
            if (!isBlockMarked(masks, a) || !isBlockMarked(masks, b) || !isBlockMarked(masks, c)) return false;
        }
    }
    return true;
}

} // namespace

ChunkNeighbourhood::ChunkNeighbourhood(const BlockMap& blocks, std::span<const ChunkKey> chunks) {
    std::vector<ChunkKey> neighbourhood;
    outsideMasks.reserve(chunks.size());
    for (const ChunkKey chunk : chunks) {
        for (int corner = 0; corner < kNeighbourhoodSize; ++corner) {
            const ChunkKey key = followingChunk(chunk, regularCorner(corner));
            if (outsideMasks.tryEmplace(key).second) neighbourhood.push_back(key);
        }
    }
    insideMasks = outsideMasks;

    parallelFor(neighbourhood, [&](ChunkKey key) {
        const Classes classes = classify(isChunkInDomain(key) ? blocks.findChunk(key) : nullptr);
        *outsideMasks.find(key) = ChunkLevelMasks::whereAll(classes.outside);
        *insideMasks.find(key) = ChunkLevelMasks::whereAll(classes.inside);
    });
    for (const ChunkKey key : neighbourhood) {
        if (isFull(outsideMasks.find(key)->levels[0])) fullOutsideGroups.insert(key);
        if (isFull(insideMasks.find(key)->levels[0])) fullInsideGroups.insert(key);
    }
}

bool isBlockMarked(const ChunkLevelMaskMap& masks, const Vec3i& voxel) {
    const ChunkLevelMasks* marked = masks.find(chunkKeyOfVoxel(voxel));
    return marked && marked->levels[0].test(meshBlockBit(0, voxel));
}

bool isNeighbourhoodMarked(const ChunkLevelMaskMap& masks, int level, const Vec3i& origin) {
    const int size = kBlockSize << level;
    for (int corner = 0; corner < kNeighbourhoodSize; ++corner) {
        const Vec3i voxel = origin + regularCorner(corner) * size;
        const ChunkLevelMasks* marked = masks.find(chunkKeyOfVoxel(voxel));
        if (!marked || !marked->levels[level].test(meshBlockBit(level, voxel))) return false;
    }
    return true;
}

bool isGroupSurfaceFree(const Vec3i& origin, const ChunkKeySet& outsideGroups, const ChunkKeySet& insideGroups,
                        const ChunkLevelMaskMap& outsideMasks, const ChunkLevelMaskMap& insideMasks) {
    if (allInSet(outsideGroups, origin) || allInSet(insideGroups, origin)) return true;
    const ChunkKey own = chunkKeyOfVoxel(origin);
    if (outsideGroups.contains(own) && isShellMarked(outsideMasks, origin)) return true;
    return insideGroups.contains(own) && isShellMarked(insideMasks, origin);
}

} // namespace morvane
