/*
 * Turns a sculpt state into a list of coloured boxes for debug drawing. `sculptDebugBoxes` tests
 * each flag and appends the matching boxes in a fixed order: the layer's bounds, then each chunk's
 * cell and octree nodes, then the voxel blocks. It only reads the state, and an unset flag costs
 * no walk over its data.
 */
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

/// Every node of the chunk's flat octree, depth first from its root: also a block that has no surface of its own and
/// stays for its children.
void addOctreeBoxes(const SurfaceChunk& chunk, std::vector<SculptDebugBox>& boxes) {
    const std::vector<FlatOctreeNode>& nodes = chunk.flatOctreeNodes;
    if (nodes.empty()) return;
    struct Visit {
        size_t node;
        int level;
    };
    // The stack carries the level along with the index, as the level is counted down from the root
    // and not read from the node.
    std::vector<Visit> pending{{0, kCoarsestLevel}};
    while (!pending.empty()) {
        const auto [index, level] = pending.back();
        pending.pop_back();
        const FlatOctreeNode& node = nodes[index];
        const Aabb3f box = cube(blockOrigin(node.key), meshBlockSize(level));
        // Level 3 stands out by 0.03 voxels on each side, level 0 not at all.
        const Vec3 growth(kOctreeLevelGrowth * static_cast<float>(level));
        // The mask keeps the index within the four colours; a level above 3 would start over at
        // the first.
        boxes.push_back({{box.min - growth, box.max + growth}, kOctreeLevelColors[level & 3]});
        if (level == 0) continue;
        // The first child is visited first.
        const size_t firstChild = index + node.firstChildOffset();
        // Children lie side by side, at an offset relative to their parent. They are pushed in
        // reverse because the stack returns the last one first: 7, 6, 5 come off as 5, 6, 7.
        // Indices past the end of the array are skipped.
        for (size_t child = firstChild + node.childCount(); child-- > firstChild;)
            if (child < nodes.size()) pending.push_back({child, level - 1});
    }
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
                // Cells that share a face differ by one in a single coordinate, so the parity of
                // the sum alternates. The mask works below zero too: -1 & 1 is 1, where -1 % 2
                // would be -1.
                boxes.push_back({{cell.min + inset, cell.max - inset}, kCellColors[(place.x + place.y + place.z) & 1]});
            }
            if (has(flags, SculptDebugFlags::Octree)) addOctreeBoxes(chunk, boxes);
        });
    }
    if (has(flags, SculptDebugFlags::BlockRefCounts)) {
        const auto& records = state.blocks.pools().records();
        state.blocks.forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
            if (!block) return;
            // Relaxed is enough: the count only picks a colour, and no other data is read on the
            // strength of it.
            const int32_t shares = records[block.recordIndex()].shareCount.load(std::memory_order_relaxed);
            constexpr int kLastShareColor = static_cast<int>(std::size(kBlockShareColors)) - 1;
            // Counts past the table share its last entry: with nine colours, 12 becomes 8.
            const auto colour = static_cast<size_t>(std::clamp(shares, 0, kLastShareColor));
            boxes.push_back({cube(blockOrigin(key), kBlockSize), kBlockShareColors[colour]});
        });
    }
    return boxes;
}

} // namespace morvane
