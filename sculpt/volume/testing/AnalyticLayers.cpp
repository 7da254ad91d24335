/*
 * Describes shapes by exact distance functions, samples them into level sets, and measures block
 * maps against a shape or against each other. Sampling and measuring clamp to the same band and
 * cover the same block-aligned region around a shape's bounds, so a sampled shape can be compared
 * voxel by voxel. The gradients, the volume and the digests need no shape: they read the stored
 * distances and colours alone.
 */
#include "sculpt/volume/testing/AnalyticLayers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "engine/math/BitMix.h"
#include "sculpt/volume/BlockRegion.h"

namespace morvane::test {
namespace {

float clampToBand(float distance) {
    return std::clamp(distance, kInsideDistance, kOutsideDistance);
}

Vec3 voxelPosition(BlockKey key, int voxel) {
    return Vec3(blockOrigin(key) + voxelOffset(voxel));
}

} // namespace

AnalyticShape analyticSphere(float radius, const Vec3& centre) {
    return {[=](const Vec3& p) { return length(p - centre) - radius; }, {centre - Vec3(radius), centre + Vec3(radius)}};
}

AnalyticShape analyticBox(const Vec3& halfSize, const Vec3& centre) {
    const auto distance = [=](const Vec3& p) {
        const Vec3 beyond = abs(p - centre) - halfSize;
        // The first term counts outside the box, the second inside. With a half size of (7.5, 4,
        // 4), a point 10 along x from the centre has `beyond` (2.5, -4, -4) and distance 2.5; the
        // centre itself gets 0 - 4 = -4.
        return length(max(beyond, Vec3())) + std::min(maxComponent(beyond), 0.0f);
    };
    return {distance, {centre - halfSize, centre + halfSize}};
}

AnalyticShape analyticTorus(float majorRadius, float minorRadius, const Vec3& centre) {
    const auto distance = [=](const Vec3& p) {
        // The distance to the ring's centre line, less the tube's radius. With radii 10 and 3, the
        // point (14, 0, 3) from the centre gives hypot(4, 3) - 3 = 2.
        return std::hypot(length((p - centre).xy()) - majorRadius, p.z - centre.z) - minorRadius;
    };
    const Vec3 halfSize{majorRadius + minorRadius, majorRadius + minorRadius, minorRadius};
    return {distance, {centre - halfSize, centre + halfSize}};
}

void addShape(SculptLevelSet& levelSet, const AnalyticShape& shape) {
    const auto unite = [&](size_t, const SDFBlockReadPtr& old, SDFBlockData& result) {
        // One sample settles blocks far from the surface. This relies on the shape's distance
        // changing no faster than a true one, so that the centre's value bounds those of all
        // voxels.
        const float atCentre = shape.distance(blockCenter(result.key));
        if (atCentre >= kBlockBandRadius) return BlockEdit::Keep;
        if (atCentre <= -kBlockBandRadius) return BlockEdit::Inside;
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const Vec3 position = voxelPosition(result.key, voxel);
            const float distance = clampToBand(shape.distance(position));
            // On equal distances the shape wins, so its colour replaces the old one there.
            const bool isNearer = distance <= old.distance(voxel);
            result.distances[voxel] = isNearer ? distance : old.distance(voxel);
            result.colors[voxel] = isNearer ? shape.color(position) : old.color(voxel, levelSet.fillColor());
        }
        return BlockEdit::Write;
    };
    const Aabb3i region = blockAlignedVoxelBox(shape.bounds, kNarrowBand);
    // Edits one slab of at most `kChunkSize` voxels in z at a time. The step starts the next slab
    // where the last one ended, and the last is cut at the region's end.
    for (Aabb3i slab = region; slab.min.z < region.max.z; slab.min.z = slab.max.z) {
        slab.max.z = std::min(slab.min.z + kChunkSize, region.max.z);
        levelSet.editBlocks(blockKeysInRegion(slab), unite);
    }
}

float largestDistanceError(const BlockMap& blocks, const AnalyticShape& shape) {
    float largest = 0;
    // The map's own keys find material where the shape has none, and the shape's region finds
    // blocks the map lacks. A block in both is measured twice, which leaves a maximum unchanged.
    for (const auto& keys : {blocks.keys(), blockKeysInRegion(blockAlignedVoxelBox(shape.bounds, kNarrowBand))}) {
        for (const BlockKey key : keys) {
            const SDFBlockReadPtr block = blocks.find(key);
            for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
                const float error = block.distance(voxel) - clampToBand(shape.distance(voxelPosition(key, voxel)));
                // `std::max` would drop a NaN, as comparisons with it are false, and the error
                // would go unseen.
                if (std::isnan(error)) return kInfinity;
                largest = std::max(largest, std::abs(error));
            }
        }
    }
    return largest;
}

Vec3 distanceGradient(const BlockMap& blocks, const Vec3& point) {
    const Vec3 floorPoint(std::floor(point.x), std::floor(point.y), std::floor(point.z));
    const Vec3 f = point - floorPoint;
    Vec3 gradient{};
    for (int corner = 0; corner < 8; ++corner) {
        // The bits of `corner` are the offsets in x, y and z: corner 5 is (1, 0, 1).
        const Vec3i voxel = Vec3i(floorPoint) + Vec3i(corner & 1, corner >> 1 & 1, corner >> 2);
        const float weight = (corner & 1 ? f.x : 1 - f.x) * (corner & 2 ? f.y : 1 - f.y) * (corner & 4 ? f.z : 1 - f.z);
        const auto across = [&](const Vec3i& step) {
            // Not halved, though the samples are two voxels apart: where distances change by one
            // per voxel, the gradient has length 2.
            return blocks.distance(voxel + step) - blocks.distance(voxel - step);
        };
        gradient += weight * Vec3(across({1, 0, 0}), across({0, 1, 0}), across({0, 0, 1}));
    }
    return gradient;
}

Vec3 distanceGradient(const BlockMap& blocks, const Vec3& point, int level) {
    constexpr float kMaxAlongSurface = 2, kRimLookFactor = 2, kRimFrom = 0.25f, kRimTo = 0.5f;
    const Vec3 gradient = distanceGradient(blocks, point);
    if (level == 0) return gradient;
    const float size = length(gradient);
    // A zero or non-finite gradient has no direction, so z takes its place.
    const Vec3 normal = size > 0 && std::isfinite(size) ? gradient / size : Vec3(0, 0, 1);
    const float along = std::min(static_cast<float>(1 << level), kMaxAlongSurface);
    std::array<Vec3, 3> steps;
    float offSurface = 0;
    for (int axis = 0; axis < 3; ++axis) {
        // The axis less its part along the normal. For the normal (0, 0, 1) the x step stays (1,
        // 0, 0), while the z step becomes zero and so weighs nothing.
        steps[axis] = -normal[axis] * normal;
        steps[axis][axis] += 1;
        const float weight = dot(steps[axis], steps[axis]);
        for (const float side : {1.0f, -1.0f}) {
            const Vec3 farther = point + side * (kRimLookFactor * along * steps[axis]);
            const Vec3 voxel(std::floor(farther.x + 0.5f), std::floor(farther.y + 0.5f), std::floor(farther.z + 0.5f));
            // How far the distance stored at the nearest voxel strays from that of a flat surface
            // through `point`. The dot product makes up for rounding `farther` to a voxel.
            offSurface =
                std::max(offSurface, weight * std::abs(blocks.distance(Vec3i(voxel)) - dot(normal, voxel - farther)));
        }
    }
    const float t = std::clamp((offSurface - kRimFrom) / (kRimTo - kRimFrom), 0.0f, 1.0f);
    // Eases in from 0 at `kRimFrom` to 1 at `kRimTo`: an `offSurface` of 0.375 gives t = 0.5 and a
    // share of 0.5.
    const float share = t * t * (3 - 2 * t);
    if (share <= 0) return gradient;
    Vec3 aside{};
    for (const Vec3& step : steps) {
        aside += dot(step, step) *
                 (distanceGradient(blocks, point + along * step) + distanceGradient(blocks, point - along * step));
    }
    return gradient + share * aside;
}

double voxelVolume(const BlockMap& blocks) {
    double volume = 0;
    blocks.forEachBlock([&](BlockKey, const SDFBlockReadPtr& block) {
        // A voxel counts in full from half a voxel inside, by half on the surface, and not at all
        // from half a voxel outside.
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel)
            volume += saturate(0.5f - block.distance(voxel));
    });
    return volume;
}

bool sameDistances(const BlockMap& a, const BlockMap& b) {
    bool same = a.blockCount() == b.blockCount();
    a.forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
        const SDFBlockReadPtr other = b.find(key);
        for (int voxel = 0; voxel < kVoxelsPerBlock && same; ++voxel) {
            // Comparing bits tells 0 from -0 and lets equal NaNs match, which `==` on floats would
            // not.
            same = std::bit_cast<uint32_t>(block.distance(voxel)) == std::bit_cast<uint32_t>(other.distance(voxel));
        }
    });
    return same;
}

uint64_t fingerprint(const BlockMap& blocks) {
    uint64_t sum = 0;
    blocks.forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
        uint64_t digest = fmix64(key);
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const uint64_t distanceBits = std::bit_cast<uint32_t>(block.distance(voxel));
            // Chained, so that the order of voxels within a block matters.
            digest = fmix64(digest + (distanceBits << 32 | block.color(voxel, 0)));
        }
        // Added up, so that the order in which the map visits its blocks does not matter.
        sum += digest;
    });
    return sum;
}

uint64_t keptFingerprint(const BlockMap& blocks) {
    uint64_t sum = 0;
    blocks.forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
        // A solid block takes the layer's fill colour when it is read: the file keeps none of its own.
        const bool keepsColors = !block.contents().hasCompressedColor;
        uint64_t digest = fmix64(key);
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const float distance = block.distance(voxel);
            // Setting the alpha bits makes colours that differ in alpha alone equal. Voxels
            // outside and those of solid blocks add 0, whatever colour they read as.
            const uint64_t color = keepsColors && distance <= 0 ? block.color(voxel, 0) | kOpaqueBlack : 0;
            digest = fmix64(digest + (uint64_t(std::bit_cast<uint32_t>(distance)) << 32 | color));
        }
        sum += digest;
    });
    return sum;
}

} // namespace morvane::test
