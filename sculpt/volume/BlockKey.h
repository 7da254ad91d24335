#pragma once

#include <cstdint>

#include "engine/math/Aabb.h"
#include "sculpt/kernels/VoxelBlock.h"

// The voxel lattice is cut into blocks of 8³ voxels, chunks of 8³ blocks and nodes of 4³ chunks. A key packs the three
// coordinates of one of them, counted from the corner of the domain, into 17 bits each.

namespace morvane {

inline constexpr int kChunkSize = 64;
inline constexpr int kNodeSize = 256;
inline constexpr int kBlocksPerChunk = 512;
inline constexpr int kChunksPerNode = 64;

/// Voxel coordinates run from -kDomainExtent to kDomainExtent - 1. Keys exist only for those.
inline constexpr int kDomainExtent = 1 << 19;
inline constexpr Aabb3i kVoxelDomain{Vec3i(-kDomainExtent), Vec3i(kDomainExtent - 1)};

/// The voxels of a block, a chunk or a node, given its first one and its size.
constexpr Aabb3i voxelCube(const Vec3i& origin, int size) {
    return {origin, origin + Vec3i(size - 1)};
}

using BlockKey = uint64_t;
/// Counts in chunks.
using ChunkKey = uint64_t;
/// The key of the node's first block.
using NodeKey = uint64_t;

inline constexpr int kKeyFieldBits = 17;
inline constexpr uint64_t kKeyFieldMask = (1 << kKeyFieldBits) - 1;

constexpr uint64_t packKeyFields(uint64_t x, uint64_t y, uint64_t z) {
    return x | y << kKeyFieldBits | z << 2 * kKeyFieldBits;
}

constexpr int keyField(uint64_t key, int axis) {
    return static_cast<int>(key >> axis * kKeyFieldBits & kKeyFieldMask);
}

constexpr bool isValidBlockKey(uint64_t key) {
    return key >> 3 * kKeyFieldBits == 0;
}

constexpr bool isInDomain(const Vec3i& voxel) {
    return kVoxelDomain.contains(voxel);
}

constexpr BlockKey blockKeyOf(const Vec3i& voxel) {
    return packKeyFields((voxel.x + kDomainExtent) >> 3, (voxel.y + kDomainExtent) >> 3,
                         (voxel.z + kDomainExtent) >> 3);
}

/// The first voxel of a block or a node.
constexpr Vec3i blockOrigin(BlockKey key) {
    return {keyField(key, 0) * kBlockSize - kDomainExtent, keyField(key, 1) * kBlockSize - kDomainExtent,
            keyField(key, 2) * kBlockSize - kDomainExtent};
}

constexpr NodeKey topLevelKeyOfBlock(BlockKey key) {
    return key & ~packKeyFields(31, 31, 31);
}

constexpr ChunkKey chunkKeyOfBlock(BlockKey key) {
    return (key & ~packKeyFields(7, 7, 7)) >> 3;
}

/// x + 8y + 64z of a block within its chunk.
constexpr int blockIndexInChunk(BlockKey key) {
    return voxelIndex({keyField(key, 0), keyField(key, 1), keyField(key, 2)});
}

constexpr BlockKey blockKeyInChunk(ChunkKey chunk, int blockIndex) {
    const Vec3i offset = voxelOffset(blockIndex);
    return chunk << 3 | packKeyFields(offset.x, offset.y, offset.z);
}

/// The first voxel of a chunk.
constexpr Vec3i chunkOrigin(ChunkKey chunk) {
    return blockOrigin(blockKeyInChunk(chunk, 0));
}

/// x + 4y + 16z of a chunk within its node.
constexpr int chunkIndexInNode(ChunkKey chunk) {
    return (keyField(chunk, 0) & 3) | (keyField(chunk, 1) & 3) << 2 | (keyField(chunk, 2) & 3) << 4;
}

constexpr ChunkKey chunkKeyInNode(NodeKey node, int chunkIndex) {
    return chunkKeyOfBlock(node) | packKeyFields(chunkIndex & 3, chunkIndex >> 2 & 3, chunkIndex >> 4);
}

constexpr NodeKey topLevelKeyOfChunk(ChunkKey chunk) {
    return topLevelKeyOfBlock(blockKeyInChunk(chunk, 0));
}

} // namespace morvane
