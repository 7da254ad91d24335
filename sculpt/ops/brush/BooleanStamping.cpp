#include "sculpt/ops/brush/BooleanStamping.h"

#include <algorithm>

#include "engine/core/Assert.h"
#include "engine/core/Clock.h"
#include "sculpt/kernels/StampGrid.h"
#include "sculpt/kernels/VoxelColor.h"
#include "sculpt/ops/brush/BrushEvaluator.h"
#include "sculpt/ops/brush/OpStatsHistory.h"
#include "sculpt/volume/BlockRegion.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace morvane {
namespace {

/// Most candidates lie wholly inside or outside the dab and cost a look-up: a dab of radius 32 has about a thousand,
/// of which a fifth are sampled.
constexpr size_t kCandidatesPerWorker = 128;

/// One dab, ready to be sampled.
struct Dab {
    std::unique_ptr<BrushEvaluator> evaluator;
    std::vector<BrushCopy> copies;
    uint32_t color;
};

/// Where a block lies with its band, relative to a dab.
enum class BlockRegion {
    Inside,
    Outside,
    Surface,
    /// Outside, and out of reach of every copy's box.
    Untouched,
};

/// Whether the box of some copy comes within the band of the block.
bool reachesBlock(const Dab& dab, const Vec3i& origin) {
    return std::ranges::any_of(
        dab.copies, [&](const BrushCopy& copy) { return copy.voxels.contains(origin) && copy.touchesBlock(origin); });
}

/// The union of the copies of a dab over one block.
class DabSample {
public:
    /// Voxels are sampled only for the copies whose surface may cross the block.
    BlockRegion take(const Dab& dab, BlockKey key) {
        const Vec3i origin = blockOrigin(key);
        BlockRegion region = BlockRegion::Untouched;
        for (const BrushCopy& copy : dab.copies) {
            if (!copy.voxels.contains(origin)) continue;
            const float atCentre = dab.evaluator->distanceAt(copy, blockCenter(key));
            if (atCentre >= kBlockBandRadius) {
                if (region == BlockRegion::Untouched && copy.touchesBlock(origin)) region = BlockRegion::Outside;
                continue;
            }
            if (!copy.touchesBlock(origin)) continue;
            if (atCentre <= -kBlockBandRadius) return BlockRegion::Inside;

            if (region == BlockRegion::Surface) {
                unite(dab, copy, origin);
            } else {
                m_hasColors = dab.evaluator->sampleBlock(copy, origin, m_distances, m_colors);
                region = BlockRegion::Surface;
            }
        }
        return region;
    }

    ShapeBlock shapeBlock(const Dab& dab) const { return {m_distances, dab.color, m_hasColors ? &m_colors : nullptr}; }

private:
    /// Each voxel takes the colour of the nearest copy.
    void unite(const Dab& dab, const BrushCopy& copy, const Vec3i& origin) {
        IsoBlock distances;
        ColorBlock colors;
        const bool hasColors = dab.evaluator->sampleBlock(copy, origin, distances, colors);
        if (hasColors && !std::exchange(m_hasColors, true)) m_colors.fill(dab.color);
        for (int voxel = 0; m_hasColors && voxel < kVoxelsPerBlock; ++voxel) {
            if (distances[voxel] < m_distances[voxel]) m_colors[voxel] = hasColors ? colors[voxel] : dab.color;
        }
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            m_distances[voxel] = std::min(m_distances[voxel], distances[voxel]);
        }
    }

    alignas(32) IsoBlock m_distances;
    alignas(32) ColorBlock m_colors;
    bool m_hasColors = false;
};

bool blockCannotChange(const SDFBlockReadPtr& block, BooleanOperator op) {
    return op == BooleanOperator::Union ? block.range().isSolid() : block.range().isEmpty();
}

BlockEdit wholeBlockEdit(BlockRegion region, BooleanOperator op) {
    if (region == BlockRegion::Outside || region == BlockRegion::Untouched)
        return op == BooleanOperator::Intersect ? BlockEdit::Outside : BlockEdit::Keep;
    if (op == BooleanOperator::Intersect) return BlockEdit::Keep;
    return op == BooleanOperator::Union ? BlockEdit::Inside : BlockEdit::Outside;
}

/// The blocks near the copies. Only adding needs those that do not exist.
std::vector<BlockKey> candidateBlocks(const BlockMap& blocks, const Dab& dab, BooleanOperator op) {
    const auto blocksNear = [&](const BrushCopy& copy) {
        if (op != BooleanOperator::Union) return blocks.keysInBox(copy.voxels);
        return blockKeysInRegion({copy.voxels.min, copy.voxels.max + Vec3i(1)});
    };
    if (dab.copies.size() == 1) return blocksNear(dab.copies.front());

    SparseSdfBlocksSet distinct;
    for (const BrushCopy& copy : dab.copies) {
        for (const BlockKey key : blocksNear(copy))
            distinct.insert(key);
    }
    std::vector<BlockKey> keys;
    distinct.forEachKey([&](BlockKey key) { keys.push_back(key); });
    return keys;
}

/// Where one block left the operation.
enum class BlockExit : uint8_t {
    /// The operation cannot change the block.
    Irrelevant,
    Disjoint,
    FarInside,
    FarOutside,
    FullEvaluation,
    /// A full evaluation that changed no voxel.
    Wasted,
};

/// An intersection takes no block out of the evaluation for being out of reach: such a block is far outside.
BlockExit exitOf(BlockRegion region, BooleanOperator op) {
    switch (region) {
        case BlockRegion::Untouched:
            return op == BooleanOperator::Intersect ? BlockExit::FarOutside : BlockExit::Disjoint;
        case BlockRegion::Inside: return BlockExit::FarInside;
        case BlockRegion::Outside: return BlockExit::FarOutside;
        case BlockRegion::Surface: break;
    }
    return BlockExit::FullEvaluation;
}

BlockExitStage stageOf(BlockExit exit) {
    switch (exit) {
        case BlockExit::Disjoint: return BlockExitStage::IntersectionFailure;
        case BlockExit::Irrelevant: return BlockExitStage::ShapeIrrelevant;
        case BlockExit::FarInside: return BlockExitStage::FarInside;
        case BlockExit::FarOutside: return BlockExitStage::FarOutside;
        case BlockExit::FullEvaluation:
        case BlockExit::Wasted: break;
    }
    return BlockExitStage::FullEvaluation;
}

/// While the developer asks for some stages, the blocks that left the operation at them are kept for drawing.
void recordExitStages(const SculptLevelSet& levelSet, std::span<const BlockKey> candidates,
                      std::span<const BlockExit> exits) {
    const uint32_t mask = OpStatsHistory::exitStageMask.load(std::memory_order_relaxed);
    if (mask == 0) return;
    std::vector<BoolOpDebugRecords::Block> blocks;
    for (size_t index = 0; index < candidates.size(); ++index) {
        const BlockExitStage stage = stageOf(exits[index]);
        if (mask & static_cast<uint32_t>(stage)) blocks.push_back({blockOrigin(candidates[index]), stage});
    }
    BoolOpDebugRecords::instance().replace(std::move(blocks), Pose{Quat(), {}, 1 / levelSet.resolution()});
}

/// The workers note each block's exit in a slot of its own, so that they share no counter while they work.
OpStats countExits(std::span<const BlockExit> exits, int64_t start) {
    const auto count = [&](BlockExit exit) { return static_cast<uint32_t>(std::ranges::count(exits, exit)); };
    const uint32_t wasted = count(BlockExit::Wasted);
    return {.blocks = static_cast<uint32_t>(exits.size()),
            .disjoint = count(BlockExit::Disjoint),
            .irrelevant = count(BlockExit::Irrelevant),
            .farInside = count(BlockExit::FarInside),
            .farOutside = count(BlockExit::FarOutside),
            .fullEvaluation = count(BlockExit::FullEvaluation) + wasted,
            .wasted = wasted,
            .duration = Clock::ticks() - start};
}

OpStats applyGenericBooleanOperation(SculptLevelSet& levelSet, const Dab& dab, BooleanOperator op) {
    const int64_t start = Clock::ticks();
    const auto misses = [&](const BrushCopy& copy) { return copy.misses(levelSet); };
    // Such an operation examines nothing, and counts nothing.
    if (op != BooleanOperator::Union && std::ranges::all_of(dab.copies, misses)) {
        if (op == BooleanOperator::Intersect) levelSet.reset(levelSet.resolution());
        return {};
    }

    const std::vector<BlockKey> candidates = candidateBlocks(levelSet.blocks(), dab, op);
    std::vector<BlockExit> exits(candidates.size());

    const auto combineBlock = [&](size_t index, const SDFBlockReadPtr& old, SDFBlockData& result) {
        // Out of reach comes first: it says more about the dab than about the block.
        if (op != BooleanOperator::Intersect && !reachesBlock(dab, blockOrigin(result.key))) {
            exits[index] = BlockExit::Disjoint;
            return BlockEdit::Keep;
        }
        if (blockCannotChange(old, op)) {
            exits[index] = BlockExit::Irrelevant;
            return BlockEdit::Keep;
        }
        DabSample sample;
        const BlockRegion region = sample.take(dab, result.key);
        exits[index] = exitOf(region, op);
        if (region != BlockRegion::Surface) return wholeBlockEdit(region, op);

        old.copyDistancesTo(result.distances);
        old.expandColorsTo(result.colors, levelSet.fillColor());
        const bool changed = simdCombineBlock(result.distances, &result.colors, sample.shapeBlock(dab), op).changed;
        if (!changed) exits[index] = BlockExit::Wasted;
        return changed ? BlockEdit::Write : BlockEdit::Keep;
    };
    levelSet.editBlocks(candidates, combineBlock, nullptr, kCandidatesPerWorker);

    if (op == BooleanOperator::Intersect) {
        std::vector<Aabb3i> kept;
        for (const BrushCopy& copy : dab.copies)
            kept.push_back(copy.voxels);
        levelSet.clearOutsideRegions(kept);
    }
    recordExitStages(levelSet, candidates, exits);
    return countExits(exits, start);
}

/// None if any copy has no place.
std::vector<BrushCopy> placeCopies(const std::vector<Pose>& poses, const Pose& brushFromShape, const Aabb3f& bound) {
    std::vector<BrushCopy> copies;
    for (const Pose& pose : poses) {
        auto copy = BrushCopy::place(pose * brushFromShape, bound);
        if (!copy) return {};
        copy->isOriginal = copies.empty();
        copies.push_back(*copy);
    }
    return copies;
}

std::optional<Dab> makeDab(const SdFunction& shape, const std::vector<Pose>& poses, const BrushColor& color) {
    const color3 linear = srgbToLinear(color.color);
    const auto gridDab = [&](const StampDenseGrid& stamp, float scale) {
        // The shape takes up the middle half of the grid on each axis.
        const float size = static_cast<float>(stamp.grid.size);
        const Pose brushFromGrid = Pose::fromScale(scale / (size / 4)) * Pose::fromPosition(Vec3(-(size - 1) / 2));
        const auto tint = color.source == StampColor::Stamp ? std::optional(linear) : std::nullopt;
        return Dab{makeGridEvaluator(stamp, tint),
                   placeCopies(poses, brushFromGrid, {Vec3(size / 4), Vec3(3 * size / 4)}), packVoxelColor(linear)};
    };

    if (shape.func == SdFuncType::Stamp) {
        if (!MORVANE_VERIFY(shape.stampGrid, "stamp is needed")) return std::nullopt;
        return gridDab(*shape.stampGrid, 1);
    }
    if (shape.func == SdFuncType::ParametricStamp) {
        const ParametricStamp* stamp = shape.parametricStamp.get();
        if (!MORVANE_VERIFY(stamp && stamp->formula, "parametricStamp is needed")) return std::nullopt;
        if (stamp->discretized && !stamp->grid) return std::nullopt;
        if (stamp->discretized) return gridDab(*stamp->grid, shape.params[0] * stamp->halfSize);
    }
    return Dab{makeAnalyticEvaluator(shape, true), placeCopies(poses, Pose::identity(), shape.bound()),
               packVoxelColor(linear)};
}

} // namespace

OpStats applySdFunction(SculptLevelSet& levelSet, const SdFunction& shape, const Pose& pose,
                        const BrushSymmetry& symmetry, const BrushColor& color, BooleanOperator op) {
    const std::optional<Dab> dab = makeDab(shape, symmetryPoses(symmetry, pose), color);
    if (dab && !dab->copies.empty()) return applyGenericBooleanOperation(levelSet, *dab, op);
    return {};
}

} // namespace morvane
