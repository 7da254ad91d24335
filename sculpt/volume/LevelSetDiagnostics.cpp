/*
 * Examines a level set for broken distances, either by comparing neighbouring voxels or by
 * counting unusual values. The neighbour checks share one walk over the stored blocks, and the
 * callback decides whether it goes on. Each pair is visited from its lower voxel, so none comes up
 * twice.
 */
#include "sculpt/volume/LevelSetDiagnostics.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace morvane {
namespace {

/// Neighbours in a true distance field differ by at most one.
constexpr float kLargestSoundStep = 1.1f;

constexpr Vec3i kSteps[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

/// Calls `accept(pair, difference)` for each voxel of a block against its next one along +x, +y and +z in turn, voxel
/// by voxel, until it answers false.
bool allStepsFrom(const BlockMap& blocks, BlockKey key, auto&& accept) {
    const Vec3i origin = blockOrigin(key);
    const SDFBlockReadPtr block = blocks.find(key);
    std::array<SDFBlockReadPtr, std::size(kSteps)> nextBlocks;
    for (size_t axis = 0; axis < std::size(kSteps); ++axis)
        nextBlocks[axis] = blocks.findAt(origin + kSteps[axis] * kBlockSize);
    // If the block and its three next blocks all hold the same single value, every step is zero.
    // The 1536 comparisons are skipped and `accept` is not called.
    const bool sameFlatValue = block.range().isFlat() && std::ranges::all_of(nextBlocks, [&](const auto& next) {
                                   return next.range() == block.range();
                               });
    if (sameFlatValue) return true;

    for (int index = 0; index < kVoxelsPerBlock; ++index) {
        const Vec3i voxel = origin + voxelOffset(index);
        const float distance = block.distance(index);
        for (size_t axis = 0; axis < std::size(kSteps); ++axis) {
            // The index wraps at the block's edge. From local x = 7 the next voxel has local x =
            // 0, so its index falls from 7 to 0, and a smaller index means that the neighbour lies
            // in the next block.
            const int nextIndex = voxelIndex(voxel + kSteps[axis]);
            const float next = (nextIndex > index ? block : nextBlocks[axis]).distance(nextIndex);
            if (!accept(Discontinuity{voxel, voxel + kSteps[axis]}, std::abs(distance - next))) return false;
        }
    }
    return true;
}

bool allSteps(const BlockMap& blocks, auto&& accept) {
    return std::ranges::all_of(blocks.keys(), [&](BlockKey key) { return allStepsFrom(blocks, key, accept); });
}

} // namespace

bool SculptLevelSet::checkConsistency() const {
    // A step that is not a number compares false here and so counts as inconsistent. The walk ends
    // at the first bad step.
    return allSteps(blocks(), [](const Discontinuity&, float step) { return step < kLargestSoundStep; });
}

std::vector<Discontinuity> SculptLevelSet::findDiscontinuities(float threshold) const {
    std::vector<Discontinuity> found;
    allSteps(blocks(), [&](const Discontinuity& pair, float step) {
        // Here a step that is not a number is not reported, as it is not greater than the
        // threshold.
        if (step > threshold) found.push_back(pair);
        return true;
    });
    return found;
}

DistanceStatistics SculptLevelSet::distanceStatistics() const {
    DistanceStatistics counts;
    blocks().forEachBlock([&](BlockKey, const SDFBlockReadPtr& block) {
        counts.total += kVoxelsPerBlock;
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const float distance = block.distance(voxel);
            counts.nan += std::isnan(distance);
            counts.infinite += std::isinf(distance);
            // The finite test keeps the three counts apart, so an infinite distance is not counted
            // as untruncated too.
            counts.untruncated += std::isfinite(distance) && std::abs(distance) > kNarrowBand;
        }
    });
    return counts;
}

} // namespace morvane
