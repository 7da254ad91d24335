#include "sculpt/render/SculptLayerDebugGeometry.h"

#include <algorithm>

#include "sculpt/mesher/SurfaceMap.h"
#include "sculpt/volume/SculptAllocator.h"
#include "sculpt/volume/SculptState.h"

namespace morvane {
namespace {

bool has(SculptDebugFlags flags, SculptDebugFlags flag) {
    return (flags & flag) != SculptDebugFlags::None;
}

Aabb3f cube(const Vec3i& origin, int size) {
    const Vec3 low(origin);
    return {low, low + Vec3(static_cast<float>(size))};
}

} // namespace

std::vector<SculptDebugBox> sculptDebugBoxes(const SculptState& state, SculptDebugFlags flags) {
    std::vector<SculptDebugBox> boxes;
    if (has(flags, SculptDebugFlags::LayerBounds) && !state.bounds.isEmpty())
        boxes.push_back({state.bounds, kLayerBoundsColor});
    if (state.surface && (has(flags, SculptDebugFlags::BatchBounds) || has(flags, SculptDebugFlags::Octree))) {
        state.surface->forEachChunk([&](const SurfaceChunk& chunk) {
            if (has(flags, SculptDebugFlags::BatchBounds)) {
                const Aabb3f cell = cube(chunk.origin, kChunkSize);
                const Vec3 inset(kCellInset);
                const Vec3i place = chunk.origin / kChunkSize;
                boxes.push_back({{cell.min + inset, cell.max - inset}, kCellColors[(place.x + place.y + place.z) & 1]});
            }
            if (!has(flags, SculptDebugFlags::Octree)) return;
            for (int level = 0; level < kLevelCount; ++level) {
                for (const auto& [key, block] : chunk.levelMaps[level]) {
                    if (!block || block->empty()) continue;
                    const Aabb3f box = cube(blockOrigin(key), meshBlockSize(level));
                    const Vec3 growth(kOctreeLevelGrowth * static_cast<float>(level));
                    boxes.push_back({{box.min - growth, box.max + growth}, kOctreeLevelColors[level & 3]});
                }
            }
        });
    }
    if (has(flags, SculptDebugFlags::BlockRefCounts)) {
        const auto& records = state.blocks.pools().records();
        state.blocks.forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
            if (!block) return;
            const int32_t shares = records[block.recordIndex()].shareCount.load(std::memory_order_relaxed);
            constexpr int kLastShareColor = static_cast<int>(std::size(kBlockShareColors)) - 1;
            const auto colour = static_cast<size_t>(std::clamp(shares, 0, kLastShareColor));
            boxes.push_back({cube(blockOrigin(key), kBlockSize), kBlockShareColors[colour]});
        });
    }
    return boxes;
}

} // namespace morvane
