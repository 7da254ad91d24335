/*
 * Recolours voxels in blocks whose range needs colours, by blending a brush into them or filling
 * them with one colour. Both ways gather block keys first, then pass `editBlocks` a callback that
 * writes `result.colors` and ends in `recolored`, which turns an edit without effect into `Keep`.
 * Blending decodes stored bytes to linear light and encodes the mix again through tables filled
 * once at start-up.
 */
#include "sculpt/ops/brush/Painting.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "sculpt/kernels/VoxelColor.h"
#include "sculpt/ops/brush/BrushEvaluator.h"
#include "sculpt/volume/BlockRegion.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace morvane {
namespace {

/// Converts between the bytes of a voxel's colour and linear light without raising anything to a power.
class ChannelCodec {
public:
    ChannelCodec() {
        const auto toLinear = [](double byte) {
            return static_cast<float>(std::pow(byte / 255, 1.0 / kVoxelGammaExponent));
        };
        for (int byte = 0; byte < kLevels; ++byte) {
            m_linear[byte] = toLinear(byte);
            m_lowest[byte] = toLinear(std::max(byte - 0.5, 0.0));
        }
    }

    float decode(uint8_t byte) const { return m_linear[byte]; }

    // Binary search, without a branch, for the highest byte whose least light does not exceed
    // `linear`. The light of byte 200 takes the steps 128, 64 and 8 and refuses the others. Light
    // below zero or not a number gives 0 and light above 1 gives 255, so callers need not clamp.
    uint32_t encode(float linear) const {
        uint32_t byte = 0;
        for (uint32_t step = kLevels / 2; step != 0; step /= 2)
            byte += step * (m_lowest[byte + step] <= linear);
        return byte;
    }

private:
    static constexpr int kLevels = 256;

    std::array<float, kLevels> m_linear;
    /// The least light that rounds to each byte.
    std::array<float, kLevels> m_lowest;
};

const ChannelCodec kCodec;

uint32_t blend(uint32_t stored, const Vec3& linear, float amount) {
    uint32_t blended = kOpaqueBlack;
    for (int channel = 0; channel < 3; ++channel) {
        const float old = kCodec.decode(static_cast<uint8_t>(stored >> 8 * channel));
        blended |= kCodec.encode(old * (1 - amount) + linear[channel] * amount) << 8 * channel;
    }
    return blended;
}

/// Solid blocks and those outside keep no colours, so painting them would leave no mark.
bool keepsColors(const SDFBlockReadPtr& block) {
    return block.range().needsColors();
}

/// Completes an edit that has written `result.colors`.
BlockEdit recolored(const SDFBlockReadPtr& old, SDFBlockData& result) {
    if (old.colorData() && *old.colorData() == result.colors) return BlockEdit::Keep;
    // Neither caller fills the distances, so they are carried over before the block is written.
    old.copyDistancesTo(result.distances);
    return BlockEdit::Write;
}

/// The existing blocks near enough to the brush's surface for its band to reach them, judged at each block's centre.
std::vector<BlockKey> getNarrowBandBlocksInVolume(const SculptLevelSet& levelSet, const BrushEvaluator& shape,
                                                  const BrushCopy& brush) {
    const std::vector<BlockKey> candidates = levelSet.blocks().keysInBox(brush.voxels);
    // Bytes rather than packed bits, so that workers can set neighbouring flags without a race.
    std::vector<uint8_t> inBand(candidates.size());
    parallelForRange(candidates.size(), [&](size_t index) {
        const BlockKey key = candidates[index];
        // The test is one-sided: deep inside the brush the distance is negative and passes, as
        // paint covers the interior too. A distance that is not a number also passes.
        inBand[index] =
            brush.touchesBlock(blockOrigin(key)) && !(shape.distanceAt(brush, blockCenter(key)) >= kBlockBandRadius);
    });
    std::vector<BlockKey> keys;
    for (size_t index = 0; index < candidates.size(); ++index) {
        if (inBand[index]) keys.push_back(candidates[index]);
    }
    return keys;
}

} // namespace

void applyPaint(SculptLevelSet& levelSet, const SdFunction& shape, const Pose& pose, const Paint& paint) {
    const Stopwatch elapsed;
    const auto brush = BrushCopy::place(pose, shape.bound());
    if (!brush || brush->misses(levelSet)) return;
    const auto evaluator = makeAnalyticEvaluator(shape);
    const std::vector<BlockKey> keys = getNarrowBandBlocksInVolume(levelSet, *evaluator, *brush);
    if (keys.empty()) return;

    const Vec3 linear = srgbToLinear(paint.color).toVec();
    // Infinite for a hard brush, which then paints everything strictly inside at full weight.
    const float weightPerDepth = 1 / (shape.boundingRadius() * absScale(pose) * (1 - paint.hardness));

    levelSet.editBlocks(keys, [&](size_t, const SDFBlockReadPtr& old, SDFBlockData& result) {
        if (!keepsColors(old)) return BlockEdit::Keep;
        IsoBlock brushDistances;
        evaluator->sampleBlock(*brush, blockOrigin(result.key), brushDistances, result.colors);
        // Has to follow the sampling, which is handed the same colour block: the loop blends onto
        // the old colours.
        old.expandColorsTo(result.colors, levelSet.fillColor());
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            // For a placed bounding radius of 10 voxels and a hardness of 0.5, `weightPerDepth` is
            // 0.2: a depth of 2 gives 0.4, and from 5 on the cap of 1 holds. On the surface of a
            // hard brush, zero times infinity is not a number and fails the test below.
            const float weight = -brushDistances[voxel] * weightPerDepth;
            if (weight > 0)
                result.colors[voxel] = blend(result.colors[voxel], linear, std::min(weight, 1.0f) * paint.rate);
        }
        return recolored(old, result);
    });
    logInfo("Applying paint on sculpt took: {:4.1f} ms", elapsed.milliseconds());
}

void applyPaintBucket(SculptLevelSet& levelSet, uint32_t srgbColor) {
    const uint32_t color = packVoxelColor(srgbToLinear(unpackColorRGBA8(srgbColor).rgb()));
    // Collected before the edit, so that the block map is not changed while it is walked.
    std::vector<BlockKey> keys;
    levelSet.blocks().forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
        if (keepsColors(block)) keys.push_back(key);
    });
    levelSet.editBlocks(keys, [&](size_t, const SDFBlockReadPtr& old, SDFBlockData& result) {
        result.colors.fill(color);
        return recolored(old, result);
    });
}

} // namespace morvane
