#include "sculpt/volume/LevelSetDiagnostics.h"

#include <algorithm>
#include <cmath>

namespace morvane {
namespace {

/// Neighbours in a true distance field differ by at most one.
constexpr float kLargestSoundStep = 1.1f;

/// Calls `accept(pair, difference)` for each voxel of a block and its next one along `step`, until it answers false.
bool allStepsAlong(const BlockMap& blocks, BlockKey key, const Vec3i& step, auto&& accept) {
    const Vec3i origin = blockOrigin(key);
    const SDFBlockReadPtr block = blocks.find(key);
    const SDFBlockReadPtr nextBlock = blocks.findAt(origin + step * kBlockSize);
    if (block.range().isFlat() && block.range() == nextBlock.range()) return true;

    for (int index = 0; index < kVoxelsPerBlock; ++index) {
        const Vec3i voxel = origin + voxelOffset(index);
        const int nextIndex = voxelIndex(voxel + step);
        const float next = (nextIndex > index ? block : nextBlock).distance(nextIndex);
        if (!accept(Discontinuity{voxel, voxel + step}, std::abs(block.distance(index) - next))) return false;
    }
    return true;
}

bool allSteps(const BlockMap& blocks, auto&& accept) {
    return std::ranges::all_of(blocks.keys(), [&](BlockKey key) {
        return allStepsAlong(blocks, key, {1, 0, 0}, accept) && allStepsAlong(blocks, key, {0, 1, 0}, accept) &&
               allStepsAlong(blocks, key, {0, 0, 1}, accept);
    });
}

} // namespace

bool SculptLevelSet::checkConsistency() const {
    return allSteps(blocks(), [](const Discontinuity&, float step) { return step < kLargestSoundStep; });
}

std::vector<Discontinuity> SculptLevelSet::findDiscontinuities(float threshold) const {
    std::vector<Discontinuity> found;
    allSteps(blocks(), [&](const Discontinuity& pair, float step) {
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
            counts.untruncated += std::isfinite(distance) && std::abs(distance) > kNarrowBand;
        }
    });
    return counts;
}

} // namespace morvane
