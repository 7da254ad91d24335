/*
 * Turns sets of voxel blocks, kept as one 64-bit word per z layer of a chunk, into sets of mesh
 * blocks at every level. Changed blocks are first spread one block back along x, y and z, across
 * chunk borders. The result is then reduced level by level, with OR to mark a parent for any
 * child, or with AND where one unmarked child clears it.
 */
#include "sculpt/mesher/ChunkLevelMasks.h"

namespace morvane {
namespace {

constexpr int kSide = kChunkSize / kBlockSize;
constexpr uint64_t kFirstColumn = 0x0101010101010101;
constexpr uint64_t kFirstRow = 0xff;

/// Within a layer of a mask, the bits that are the lowest corners of mesh blocks of each level.
constexpr std::array<uint64_t, kLevelCount> kCornersInLayer{~uint64_t{0}, 0x0055005500550055, 0x0000001100000011, 1};

ChunkLevelMasks reduceLevels(const ChunkMask& finest, auto combine) {
    ChunkLevelMasks masks;
    masks.levels[0] = finest;
    for (int level = 1; level < kLevelCount; ++level) {
        const auto& children = masks.levels[level - 1].words;
        const int step = 1 << (level - 1);
        for (int z = 0; z < kSide; z += 2 * step) {
            // For level 2, `step` is 2: words 0 and 2 merge, then shifts by 16 and 2 gather y and
            // x into bits 0, 4, 32 and 36. The other bits mix unrelated blocks, so the corner mask
            // drops them.
            uint64_t layer = combine(children[z], children[z + step]);
            layer = combine(layer, layer >> kSide * step);
            layer = combine(layer, layer >> step);
            masks.levels[level].words[z] = layer & kCornersInLayer[level];
        }
    }
    return masks;
}

/// A mask that was moved one block back along an axis.
struct ShiftedMask {
    ChunkMask within;
    /// What went over into the chunk before.
    ChunkMask before;
};

ShiftedMask shiftBack(const ChunkMask& mask, int axis) {
    ShiftedMask shifted;
    if (axis == 2) {
        std::copy(mask.words.begin() + 1, mask.words.end(), shifted.within.words.begin());
        shifted.before.words.back() = mask.words.front();
        return shifted;
    }
    const uint64_t edge = axis == 0 ? kFirstColumn : kFirstRow;
    const int stride = axis == 0 ? 1 : kSide;
    for (int z = 0; z < kSide; ++z) {
        // Without clearing x = 0 first, bit 8, the start of row 1, would land in bit 7, the end of
        // row 0. It belongs in bit 15 of the chunk before.
        shifted.within.words[z] = (mask.words[z] & ~edge) >> stride;
        shifted.before.words[z] = (mask.words[z] & edge) << stride * (kSide - 1);
    }
    return shifted;
}

using ChunkMaskMap = OpenAddressingMap<ChunkKey, ChunkMask>;

void unite(ChunkMask& target, const ChunkMask& mask) {
    for (int z = 0; z < kSide; ++z)
        target.words[z] |= mask.words[z];
}

ChunkMaskMap dilateBack(const ChunkMaskMap& masks, int axis) {
    ChunkMaskMap dilated = masks;
    const ChunkKey step = ChunkKey{1} << axis * kKeyFieldBits;
    // Reading the input while writing to the copy keeps a mark from moving twice in one pass.
    for (const auto& [chunk, mask] : masks) {
        const ShiftedMask shifted = shiftBack(mask, axis);
        unite(dilated[chunk], shifted.within);
        // At field 0 the subtraction would borrow from outside the field.
        if (keyField(chunk, axis) > 0 && shifted.before != ChunkMask{}) unite(dilated[chunk - step], shifted.before);
    }
    return dilated;
}

} // namespace

ChunkLevelMasks ChunkLevelMasks::whereAny(const ChunkMask& finest) {
    return reduceLevels(finest, std::bit_or{});
}

ChunkLevelMasks ChunkLevelMasks::whereAll(const ChunkMask& finest) {
    return reduceLevels(finest, std::bit_and{});
}

ChunkLevelMaskMap meshBlocksReading(const SparseSdfBlocksSet& dirty) {
    // Each pass spreads the previous result, so block (3, 3, 3) grows to 2, 4 and then 8 blocks,
    // diagonals included.
    const ChunkMaskMap dilated = dilateBack(dilateBack(dilateBack(dirty.chunks(), 0), 1), 2);
    ChunkLevelMaskMap masks;
    masks.reserve(dilated.size());
    for (const auto& [chunk, mask] : dilated)
        masks[chunk] = ChunkLevelMasks::whereAny(mask);
    return masks;
}

} // namespace morvane
