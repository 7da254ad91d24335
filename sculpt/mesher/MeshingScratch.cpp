/*
 * Builds a grid of pointers to the voxel blocks of a chunk and of its neighbours on the positive
 * sides, so that meshing reads across chunk faces without looking up chunks. gatherNeighbourhood
 * visits the chunks, gather enters the part of each that the grid covers, and insideBitsOfRow
 * reads signs from the result. Entries left unfilled read as outside.
 */
#include "sculpt/mesher/MeshingScratch.h"

#include <xmmintrin.h>

#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/mesher/TransvoxelTables.h"

namespace morvane {

MeshingScratch::MeshingScratch(ChunkKey chunk) : m_origin(chunkOrigin(chunk)) {}

MeshingScratch SculptSurfaceGenerator::gatherNeighbourhood(const BlockMap& blocks, ChunkKey chunk, uint32_t fillColor) {
    MeshingScratch scratch(chunk);
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3i offset = regularCorner(corner);
        const Vec3i origin = scratch.m_origin + offset * kChunkSize;
        // A corner beyond the domain, like a chunk that is not found, leaves its entries at the
        // outside default.
        if (!isInDomain(origin)) continue;
        if (const BlockChunk* found = blocks.findChunk(chunkKeyOfBlock(blockKeyOf(origin))))
            scratch.gather(*found, offset, fillColor);
    }
    return scratch;
}

void MeshingScratch::gather(const BlockChunk& chunk, const Vec3i& chunkOffset, uint32_t fillColor) {
    // The chunk itself fills all but the last layer on each axis, and a neighbour only that last
    // layer. If kBlocksPerSide were 9, the chunk would fill x 0 to 7 and its +x neighbour x 8
    // alone.
    const Vec3i first = chunkOffset * (kBlocksPerSide - 1);
    const Vec3i end = min(first + Vec3i(kBlocksPerSide - 1), Vec3i(kBlocksPerSide));
    for (int z = first.z; z < end.z; ++z) {
        for (int y = first.y; y < end.y; ++y) {
            for (int x = first.x; x < end.x; ++x) {
                const SDFBlockReadPtr block = chunk.block(voxelIndex({x, y, z}));
                if (!block) continue;
                m_blocks[blockIndex({x, y, z})] = {
                    .distances = block.distanceData() ? block.distanceData()->data() : nullptr,
                    .colors = block.colorData() ? block.colorData()->data() : nullptr,
                    .flatDistance = block.range().min,
                    .uniformColor = block.contents().hasCompressedColor ? fillColor : kOpaqueBlack};
            }
        }
    }
}

uint32_t MeshingScratch::insideBitsOfRow(const Vec3i& first) const {
    const uint32_t last = uint32_t{isInsideDistance(distance(first + Vec3i(kBlockSize, 0, 0)))} << kBlockSize;
    const Block& block = blockOf(first);
    if (!block.distances) return last | (isInsideDistance(block.flatDistance) ? 0xff : 0);

    // The mask takes the sign bits of four floats, the same test as isInsideDistance. The second
    // four move up to bits 4 to 7; bit 8 is the ninth voxel, which lies in the next block.
    const float* row = block.distances + voxelIndex(first);
    return last | _mm_movemask_ps(_mm_loadu_ps(row)) | _mm_movemask_ps(_mm_loadu_ps(row + 4)) << 4;
}

} // namespace morvane
