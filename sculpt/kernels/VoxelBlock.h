#pragma once

#include <array>

#include "engine/math/Vec.h"

namespace morvane {

inline constexpr int kBlockSize = 8;
inline constexpr int kVoxelsPerBlock = 512;

/// Distances are in voxels, negative inside the material, and clamped to this band on both sides of the surface.
inline constexpr float kNarrowBand = 2.0f;
/// What a missing block reads as.
inline constexpr float kOutsideDistance = kNarrowBand;
inline constexpr float kInsideDistance = -kNarrowBand;

/// x + 8y + 64z of a voxel within its block.
constexpr int voxelIndex(const Vec3i& voxel) {
    return (voxel.x & 7) | (voxel.y & 7) << 3 | (voxel.z & 7) << 6;
}

/// The inverse of `voxelIndex`: each coordinate is from 0 to 7.
constexpr Vec3i voxelOffset(int index) {
    return {index & 7, index >> 3 & 7, index >> 6};
}

/// The voxels of a block, in the order of `voxelIndex`.
using IsoBlock = std::array<float, kVoxelsPerBlock>;
using ColorBlock = std::array<uint32_t, kVoxelsPerBlock>;

bool allFinite(const IsoBlock& distances);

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

} // namespace morvane
