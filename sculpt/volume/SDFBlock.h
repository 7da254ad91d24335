#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "sculpt/volume/BlockKey.h"

namespace morvane {

/// Distances are in voxels, negative inside the material, and clamped to this band on both sides of the surface.
inline constexpr float kNarrowBand = 2.0f;
/// What a missing block reads as.
inline constexpr float kOutsideDistance = kNarrowBand;
inline constexpr float kInsideDistance = -kNarrowBand;
/// Half a block's diagonal plus the band: a surface further than this from a block's centre leaves the block flat.
inline constexpr float kBlockBandRadius = 8.928204f;

/// Colours are RGBA8 with red in the lowest byte.
inline constexpr uint32_t kOpaqueBlack = 0xff000000;

/// The position of an element in its pool.
using PoolIndex = uint32_t;
inline constexpr PoolIndex kNoElement = ~PoolIndex{0};

/// The voxels of a block, in the order of `voxelIndex`.
using IsoBlock = std::array<float, kVoxelsPerBlock>;
using ColorBlock = std::array<uint32_t, kVoxelsPerBlock>;

/// Stands for the colours of a block that lies wholly inside, where nobody sees them.
struct CompressedColorBlock {
    uint8_t unused;
};

/// The smallest and the largest distance of a block.
struct DistanceRange {
    float min = kOutsideDistance;
    float max = kOutsideDistance;

    /// NaNs are ignored.
    static DistanceRange of(const IsoBlock& distances);

    bool isFlat() const { return min == max; }
    /// Wholly inside, beyond the band.
    bool isSolid() const { return max <= kInsideDistance; }
    /// Wholly outside, beyond the band: as good as missing.
    bool isEmpty() const { return min >= kOutsideDistance; }
    /// Holds no material, though the band of a surface nearby may reach into it.
    bool isOutside() const { return min > 0; }
    bool needsColors() const { return !isSolid() && !isOutside(); }

    bool operator==(const DistanceRange&) const = default;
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
