#pragma once

#include <cmath>

#include "sculpt/volume/BlockMap.h"

namespace morvane {

/// The sign bit decides, so -0 is inside and +0 outside.
inline bool isInsideDistance(float distance) {
    return std::signbit(distance);
}

struct EdgeCrossing {
    /// In voxels from the start of the edge.
    float offset;
    uint32_t color;
};

/// The voxels that the meshes of one chunk read: its own and those just beyond its +x, +y and +z faces, counted from
/// the chunk's origin. It points into the blocks rather than copying them, so they must not change while it lives.
class MeshingScratch {
public:
    const Vec3i& origin() const { return m_origin; }

    float distance(const Vec3i& voxel) const {
        const Block& block = blockOf(voxel);
        return block.distances ? block.distances[voxelIndex(voxel)] : block.flatDistance;
    }

    uint32_t color(const Vec3i& voxel) const {
        const Block& block = blockOf(voxel);
        return block.colors ? block.colors[voxelIndex(voxel)] : block.uniformColor;
    }

    /// Bit i tells whether the voxel `first + i * step` is inside.
    uint32_t insideBits(Vec3i first, const Vec3i& step, int count) const {
        uint32_t bits = 0;
        for (int i = 0; i < count; ++i, first += step)
            bits |= uint32_t{isInsideDistance(distance(first))} << i;
        return bits;
    }

    /// The same for the nine voxels along x from `first`, which is the first of a row of its block.
    uint32_t insideBitsOfRow(const Vec3i& first) const;

private:
    friend class SculptSurfaceGenerator;

    /// No blocks yet: every voxel reads as outside.
    explicit MeshingScratch(ChunkKey chunk);

    static constexpr int kBlocksPerSide = kChunkSize / kBlockSize + 1;

    struct Block {
        const float* distances = nullptr;
        const uint32_t* colors = nullptr;
        float flatDistance = kOutsideDistance;
        uint32_t uniformColor = kOpaqueBlack;
    };

    static constexpr int blockIndex(const Vec3i& block) {
        return block.x + kBlocksPerSide * (block.y + kBlocksPerSide * block.z);
    }

    const Block& blockOf(const Vec3i& voxel) const { return m_blocks[blockIndex(voxel >> 3)]; }
    void gather(const BlockChunk& chunk, const Vec3i& chunkOffset, uint32_t fillColor);

    Vec3i m_origin;
    std::array<Block, kBlocksPerSide * kBlocksPerSide * kBlocksPerSide> m_blocks;
};

} // namespace morvane
