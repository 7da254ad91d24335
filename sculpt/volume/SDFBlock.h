#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "sculpt/volume/BlockKey.h"

namespace morvane {

class SculptAllocator;

/// Half a block's diagonal plus the band: a surface further than this from a block's centre leaves the block flat.
inline constexpr float kBlockBandRadius = 8.928204f;

/// Colours are RGBA8 with red in the lowest byte.
inline constexpr uint32_t kOpaqueBlack = 0xff000000;

/// The position of an element in its pool.
using PoolIndex = uint32_t;
inline constexpr PoolIndex kNoElement = ~PoolIndex{0};

/// Stands for the colours of a block that lies wholly inside, where nobody sees them.
struct CompressedColorBlock {
    uint8_t unused;
};

/// The record of one block. Its storage is trimmed to what the range needs, except while a writer holds it.
struct SDFBlock {
    DistanceRange range;
    /// The map entries and `SharedRecord`s that name it. A shared record never changes; at zero it is garbage.
    std::atomic<int32_t> shareCount = 0;
    /// The `SDFBlockSharedPtr`s that hold it.
    std::atomic<int32_t> useCount = 0;
    PoolIndex nextGarbage = kNoElement;
    PoolIndex isoBlock = kNoElement;
    PoolIndex colorBlock = kNoElement;
    PoolIndex compressedColorBlock = kNoElement;

    /// Whether both store the same, bit for bit. A NaN range is never equal to another.
    bool equals(const SculptAllocator& pools, const SDFBlock& other) const;
};
static_assert(sizeof(SDFBlock) == 32);

/// What a new record is to hold. The arrays are borrowed.
struct BlockContents {
    DistanceRange range;
    const IsoBlock* distances = nullptr;
    const ColorBlock* colors = nullptr;
    bool hasCompressedColor = false;

    static BlockContents solid() { return {.range = {kInsideDistance, kInsideDistance}, .hasCompressedColor = true}; }
};

/// The full value of one block. The arrays start uninitialised.
struct SDFBlockData {
    BlockKey key = 0;
    DistanceRange range;
    alignas(32) IsoBlock distances;
    alignas(32) ColorBlock colors;

    void updateRange() { range = DistanceRange::of(distances); }

    /// As much of it as is worth storing.
    BlockContents trimmed() const {
        return {.range = range,
                .distances = range.isFlat() ? nullptr : &distances,
                .colors = range.needsColors() ? &colors : nullptr,
                .hasCompressedColor = range.isSolid()};
    }
};

} // namespace morvane
