#include "sculpt/ops/combine/Combining.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <emmintrin.h>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/convert/CompactLevelSet.h"
#include "sculpt/mesher/SurfaceExtraction.h"
#include "sculpt/volume/BlockRegion.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace morvane {
namespace {

/// Half a cube's diagonal: corners farther from a sample than this give it no colour.
constexpr float kColorReach = 1.7321f;
/// What a sample gives whose eight voxels all lie in one block that the other does not have.
constexpr uint32_t kMissingBlockColor = 0xffffffff;
constexpr int kBoxLimit = kDomainExtent;
/// The most blocks of the target that one combination may visit: a box some 5000 voxels wide.
constexpr uint64_t kMaxBlocksInBox = uint64_t{1} << 28;

/// Without a library call: the build targets processors that have no rounding instruction. Far beyond the domain,
/// where every block is missing, the value is clamped.
Vec3i floorToVoxel(const Vec3& p) {
    static constexpr float kFar = 4 * kDomainExtent;
    const auto floorOf = [](float value) {
        const int truncated = int(std::clamp(value, -kFar, kFar));
        return truncated - int(float(truncated) > value);
    };
    return {floorOf(p.x), floorOf(p.y), floorOf(p.z)};
}

/// What the other holds over a region.
enum class Region { Empty, Solid, Mixed };

/// Reads the other level set at real positions, keeping the last chunk that it looked up. One for each worker.
class OtherSampler {
public:
    explicit OtherSampler(const SculptLevelSet& other) : m_blocks(other.blocks()), m_fillColor(other.fillColor()) {}

    SDFBlockReadPtr blockAt(const Vec3i& voxel) {
        if (!isInDomain(voxel)) return {};
        const BlockKey key = blockKeyOf(voxel);
        const ChunkKey chunk = chunkKeyOfBlock(key);
        if (chunk != m_chunkKey || !m_hasChunk) {
            m_chunk = m_blocks.findChunk(chunk);
            m_chunkKey = chunk, m_hasChunk = true;
        }
        return m_chunk ? m_chunk->block(blockIndexInChunk(key)) : SDFBlockReadPtr{};
    }

    /// Whether the voxels from `first` to `last` all lie in missing or empty blocks, all in solid ones, or neither.
    Region classify(const Vec3i& first, const Vec3i& last) {
        bool anyEmpty = false, anySolid = false;
        for (int z = first.z & ~7; z <= last.z; z += kBlockSize) {
            for (int y = first.y & ~7; y <= last.y; y += kBlockSize) {
                for (int x = first.x & ~7; x <= last.x; x += kBlockSize) {
                    const SDFBlockReadPtr block = blockAt({x, y, z});
                    const DistanceRange range = block ? block.range() : DistanceRange{};
                    if (range.isEmpty())
                        anyEmpty = true;
                    else if (range.isSolid())
                        anySolid = true;
                    else
                        return Region::Mixed;
                    if (anyEmpty && anySolid) return Region::Mixed;
                }
            }
        }
        return anySolid ? Region::Solid : Region::Empty;
    }

    /// Holds the other's blocks over the voxels from `first` to `last` for the samples that follow.
    void focus(const Vec3i& first, const Vec3i& last) {
        m_focusOrigin = Vec3i(first.x & ~7, first.y & ~7, first.z & ~7);
        m_focusCounts = (Vec3i(last.x & ~7, last.y & ~7, last.z & ~7) - m_focusOrigin) / kBlockSize + Vec3i(1);
        m_focused = maxComponent(m_focusCounts) <= kFocusSide;
        if (!m_focused) return;
        for (int z = 0; z < m_focusCounts.z; ++z)
            for (int y = 0; y < m_focusCounts.y; ++y)
                for (int x = 0; x < m_focusCounts.x; ++x)
                    m_focus[focusIndex({x, y, z})] = blockAt(m_focusOrigin + Vec3i(x, y, z) * kBlockSize);
        for (int index = 0; index < focusIndex(m_focusCounts - Vec3i(1)) + 1; ++index) {
            const SDFBlockReadPtr& block = m_focus[index];
            m_focusDistances[index] = {block.distanceData(), block.range().min};
            m_focusColors[index] = {block.colorData(), block.colorData() ? 0 : block.color(0, m_fillColor)};
        }
    }

    /// The eight voxels around a point.
    struct Cell {
        Vec3 fraction;
        Vec3i first;
        float distances[8];
        /// Where the eight voxels lie in one block in focus: its place, and the index of the first voxel. -1 when they
        /// do not.
        int slot;
        int base;
        /// Whether the eight voxels lie in one block that the other does not have.
        bool inMissingBlock;
    };

    /// The trilinear distance at p, in the other's voxels.
    float distance(const Vec3& p, Cell& cell) {
        const Vec3i first = floorToVoxel(p);
        cell.fraction = p - Vec3(first);
        cell.first = first;
        const int slot = focusSlot(first);
        const bool withinOneBlock = (first.x & 7) != 7 && (first.y & 7) != 7 && (first.z & 7) != 7;
        cell.slot = -1;
        cell.inMissingBlock = withinOneBlock && !(slot >= 0 ? m_focus[size_t(slot)] : blockAt(first));
        if (slot >= 0 && withinOneBlock) {
            // Most cells: the eight corners are neighbours in one block.
            const FocusDistances& block = m_focusDistances[size_t(slot)];
            const int base = voxelIndex(first);
            cell.slot = slot;
            cell.base = base;
            if (block.distances) {
                for (int corner = 0; corner < 8; ++corner)
                    cell.distances[corner] = (*block.distances)[base + kCornerSteps[corner]];
            } else {
                std::fill_n(cell.distances, 8, block.flat);
            }
        } else {
            for (int corner = 0; corner < 8; ++corner)
                cell.distances[corner] = focusedDistance(first + cornerOffset(corner));
        }
        const Vec3 f = cell.fraction;
        const float* d = cell.distances;
        const auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
        return lerp(lerp(lerp(d[0], d[1], f.x), lerp(d[2], d[3], f.x), f.y),
                    lerp(lerp(d[4], d[5], f.x), lerp(d[6], d[7], f.x), f.y), f.z);
    }

    /// The colour of the inside corners, the nearer the more; black without any, and white within a missing block.
    /// Opaque.
    uint32_t color(const Cell& cell) {
        if (cell.inMissingBlock) return kMissingBlockColor;
        // Every corner's distance from the point at once: the loop has no branch, so it runs in vector lanes.
        float reach[8];
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 offset = cell.fraction - Vec3(float(corner & 1), float(corner >> 1 & 1), float(corner >> 2));
            reach[corner] = kColorReach - length(offset);
        }
        const FocusColors* block = cell.slot >= 0 ? &m_focusColors[size_t(cell.slot)] : nullptr;
        // The three channels' weighted sums and, in the fourth lane, the sum of the weights, each lane added in corner
        // order as one number would be. A corner outside adds a weight of zero, which changes no sum: every sum starts
        // at zero and grows. So within one block the loop needs no branch, whose outcome the surface would make
        // unpredictable.
        __m128 sums = _mm_setzero_ps();
        const __m128i zero = _mm_setzero_si128();
        for (int corner = 0; corner < 8; ++corner) {
            const bool isInside = cell.distances[corner] <= 0;
            uint32_t word;
            if (block) {
                word = block->colors ? (*block->colors)[cell.base + kCornerSteps[corner]] : block->uniform;
            } else if (isInside) {
                const Vec3i voxel = cell.first + cornerOffset(corner);
                word = focusedBlockAt(voxel).color(voxelIndex(voxel), m_fillColor);
            } else {
                continue;
            }
            const float weight = isInside ? std::max(0.0f, reach[corner]) : 0.0f;
            const __m128i bytes = _mm_cvtsi32_si128(int((word & 0x00ffffff) | 0x01000000));
            const __m128 channels = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
            sums = _mm_add_ps(sums, _mm_mul_ps(_mm_set1_ps(weight), channels));
        }
        const float weights = _mm_cvtss_f32(_mm_shuffle_ps(sums, sums, _MM_SHUFFLE(3, 3, 3, 3)));
        if (!(weights > 0)) return kOpaqueBlack;
        const __m128 mean =
            _mm_min_ps(_mm_max_ps(_mm_div_ps(sums, _mm_set1_ps(weights)), _mm_setzero_ps()), _mm_set1_ps(255.0f));
        const __m128i levels = _mm_cvttps_epi32(mean);
        const auto packed = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(levels, zero), zero)));
        return (packed & 0x00ffffff) | kOpaqueBlack;
    }

private:
    static constexpr int kFocusSide = 4;
    /// From a cell's first voxel to each of its corners, within one block.
    static constexpr std::array<int, 8> kCornerSteps = [] {
        std::array<int, 8> steps{};
        for (int corner = 0; corner < 8; ++corner)
            steps[size_t(corner)] =
                (corner & 1) + (corner >> 1 & 1) * kBlockSize + (corner >> 2) * kBlockSize * kBlockSize;
        return steps;
    }();

    int focusIndex(const Vec3i& block) const {
        return (block.z * m_focusCounts.y + block.y) * m_focusCounts.x + block.x;
    }

    static Vec3i cornerOffset(int corner) { return {corner & 1, corner >> 1 & 1, corner >> 2}; }

    /// The place of a voxel's block among those in focus, or -1.
    int focusSlot(const Vec3i& voxel) const {
        if (!m_focused) return -1;
        const Vec3i block((voxel.x - m_focusOrigin.x) >> 3, (voxel.y - m_focusOrigin.y) >> 3,
                          (voxel.z - m_focusOrigin.z) >> 3);
        return allLessEqual(Vec3i(0), block) && allLess(block, m_focusCounts) ? focusIndex(block) : -1;
    }

    SDFBlockReadPtr focusedBlockAt(const Vec3i& voxel) {
        const int slot = focusSlot(voxel);
        return slot < 0 ? blockAt(voxel) : m_focus[size_t(slot)];
    }

    float focusedDistance(const Vec3i& voxel) {
        const int slot = focusSlot(voxel);
        if (slot < 0) return blockAt(voxel).distance(voxelIndex(voxel));
        const FocusDistances& block = m_focusDistances[size_t(slot)];
        return block.distances ? (*block.distances)[voxelIndex(voxel)] : block.flat;
    }

    /// What a distance needs of a block in focus.
    struct FocusDistances {
        const IsoBlock* distances;
        float flat;
    };

    /// What a colour needs of a block in focus: its colours, or the one colour of them all.
    struct FocusColors {
        const ColorBlock* colors;
        uint32_t uniform;
    };

    const BlockMap& m_blocks;
    uint32_t m_fillColor;
    bool m_focused = false;
    Vec3i m_focusOrigin, m_focusCounts;
    std::array<SDFBlockReadPtr, kFocusSide * kFocusSide * kFocusSide> m_focus;
    std::array<FocusDistances, kFocusSide * kFocusSide * kFocusSide> m_focusDistances;
    std::array<FocusColors, kFocusSide * kFocusSide * kFocusSide> m_focusColors;
    const BlockChunk* m_chunk = nullptr;
    ChunkKey m_chunkKey = 0;
    bool m_hasChunk = false;
};

/// The box of voxels that hold something in the other, min included and max excluded, or an empty box.
Aabb3i materialBox(const SculptLevelSet& levelSet) {
    Aabb3i box;
    levelSet.blocks().forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
        if (block.range().isEmpty()) return;
        box.extend(blockOrigin(key));
        box.extend(blockOrigin(key) + Vec3i(kBlockSize));
    });
    return box;
}

/// The blocks of the target that the other can reach under the pose, min included and max excluded.
Aabb3i reachedBox(const Aabb3i& otherBox, const Pose& pose) {
    Aabb3f placed;
    placed.extendByTransformed(pose, Aabb3f(Vec3(otherBox.min), Vec3(otherBox.max)));
    const Aabb3i region = blockAlignedVoxelBox(placed, kNarrowBand);
    return {max(region.min, Vec3i(-kBoxLimit)), min(region.max, Vec3i(kBoxLimit))};
}

struct BlockPlan {
    BlockKey key;
    BlockEdit edit;
};

/// Resamples the other's distances at every voxel that its band or its inside can reach.
class SamplerCombination {
public:
    SamplerCombination(SculptLevelSet& target, const SculptLevelSet& other, const Pose& pose, CombineOperator op)
        : m_target(target),
          m_other(other),
          m_op(op),
          m_toOther(pose.inverse()),
          m_fromTarget(poseToInverseMatrix(pose)),
          m_scale(std::abs(pose.scale)) {}

    bool run(const Aabb3i& box, ComposedProgressTracker* progress) {
        const auto planning = makeChildProgress(progress, 0.1f);
        const auto writing = makeChildProgress(progress, 1);
        const std::vector<BlockPlan> plans = plan(box, planning.get());
        if (progress && progress->isCancelled()) return false;
        std::vector<BlockKey> keys(plans.size());
        std::ranges::transform(plans, keys.begin(), &BlockPlan::key);
        if (writing) writing->setTotal(keys.size());
        return m_target.editBlocks(
            keys,
            [&](size_t index, const SDFBlockReadPtr& old, SDFBlockData& result) {
                return plans[index].edit == BlockEdit::Write ? resample(old, result) : plans[index].edit;
            },
            writing.get());
    }

private:
    /// The blocks that change, and how: wholly inside, outside, or voxel by voxel.
    std::vector<BlockPlan> plan(const Aabb3i& box, CollectionProgressTracker* progress) {
        // The corners of an empty box lie at the ends of the integers, too far apart to subtract.
        const Vec3i blocks = box.isEmpty() ? Vec3i{} : (box.max - box.min) / kBlockSize;
        const size_t count = size_t(blocks.x) * size_t(blocks.y) * size_t(blocks.z);
        if (progress) progress->setTotal(count);
        std::mutex lock;
        std::vector<BlockPlan> plans;
        parallelForBatch(
            count,
            [&](size_t begin, size_t end) {
                OtherSampler sampler(m_other);
                std::vector<BlockPlan> found;
                for (size_t index = begin; index < end; ++index) {
                    const Vec3i origin =
                        box.min + Vec3i(int(index % size_t(blocks.x)), int(index / size_t(blocks.x) % size_t(blocks.y)),
                                        int(index / (size_t(blocks.x) * size_t(blocks.y)))) *
                                      kBlockSize;
                    const BlockKey key = blockKeyOf(origin);
                    const BlockEdit edit = planBlock(sampler, origin, m_target.getBlock(key));
                    if (edit != BlockEdit::Keep) found.push_back({key, edit});
                }
                if (progress) progress->advance(end - begin);
                const std::lock_guard guard(lock);
                plans.insert(plans.end(), found.begin(), found.end());
            },
            cancelFlagOf(progress));
        return plans;
    }

    BlockEdit planBlock(OtherSampler& sampler, const Vec3i& origin, const SDFBlockReadPtr& old) {
        const DistanceRange range = old ? old.range() : DistanceRange{};
        // Intersecting and subtracting change nothing where the target holds nothing, and uniting nothing where it is
        // solid: a solid block keeps no colours.
        if (m_op != CombineOperator::Union && range.isEmpty()) return BlockEdit::Keep;
        if (m_op == CombineOperator::Union && range.isSolid()) return BlockEdit::Keep;
        const Aabb3f reach = reachInOther(origin);
        const Region region = sampler.classify(Vec3i(floor(reach.min)), Vec3i(floor(reach.max)) + Vec3i(1));
        switch (region) {
            case Region::Mixed: return BlockEdit::Write;
            case Region::Empty: return m_op == CombineOperator::Intersect ? BlockEdit::Outside : BlockEdit::Keep;
            case Region::Solid:
                if (m_op == CombineOperator::Union) return range.isSolid() ? BlockEdit::Keep : BlockEdit::Inside;
                return m_op == CombineOperator::Subtract ? BlockEdit::Outside : BlockEdit::Keep;
        }
        return BlockEdit::Keep;
    }

    /// Where the voxels of a block of the target lie in the other.
    Aabb3f reachInOther(const Vec3i& origin) const {
        Aabb3f reach;
        reach.extendByTransformed(m_toOther, Aabb3f(Vec3(origin), Vec3(origin + Vec3i(kBlockSize - 1))));
        return reach;
    }

    BlockEdit resample(const SDFBlockReadPtr& old, SDFBlockData& result) {
        const Vec3i origin = blockOrigin(result.key);
        OtherSampler sampler(m_other);
        const Aabb3f reach = reachInOther(origin);
        sampler.focus(Vec3i(floor(reach.min)), Vec3i(floor(reach.max)) + Vec3i(1));
        old.copyDistancesTo(result.distances);
        old.expandColorsTo(result.colors, m_target.fillColor());
        const float sign = m_op == CombineOperator::Subtract ? -1.0f : 1.0f;
        OtherSampler::Cell cell;
        bool changed = false;
        const Vec3 atOrigin = transformPoint(m_fromTarget, Vec3(origin));
        const Vec3 steps[] = {m_fromTarget[0].xyz(), m_fromTarget[1].xyz(), m_fromTarget[2].xyz()};
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const Vec3i offset = voxelOffset(voxel);
            const Vec3 p =
                atOrigin + steps[0] * float(offset.x) + steps[1] * float(offset.y) + steps[2] * float(offset.z);
            const float incoming = sign * sampler.distance(p, cell) * m_scale;
            float& stored = result.distances[voxel];
            const bool writes = m_op == CombineOperator::Union ? stored > incoming : incoming > stored;
            if (!writes) continue;
            const float clamped = std::clamp(incoming, kInsideDistance, kOutsideDistance);
            changed |= clamped != stored;
            stored = clamped;
            if (m_op == CombineOperator::Subtract) continue;
            const uint32_t color = sampler.color(cell);
            changed |= color != result.colors[voxel] && clamped <= 0;
            result.colors[voxel] = color;
        }
        // A block that would not change is neither copied nor marked dirty. Colours count only where there is material:
        // blocks outside the surface keep none.
        return changed ? BlockEdit::Write : BlockEdit::Keep;
    }

    SculptLevelSet& m_target;
    const SculptLevelSet& m_other;
    CombineOperator m_op;
    /// From the target's voxels into the other's.
    Pose m_toOther;
    Mat4 m_fromTarget;
    float m_scale;
};

/// Converts the other's surface, placed by the pose, and merges the distances: for a pose that shrinks the other,
/// whose voxels would be sampled too sparsely.
class MeshCombination {
public:
    MeshCombination(SculptLevelSet& target, const SculptLevelSet& other, const Pose& pose, CombineOperator op)
        : m_target(target), m_other(other), m_pose(pose), m_op(op) {}

    Result run(ComposedProgressTracker* progress) {
        if (!m_other.blocks().empty() && !m_other.state()->surface)
            return Result::internalError("!A level set is combined through its surface, which it does not have");
        MeshPosColor mesh = extractSurfaceMesh(*m_other.state());
        for (ColoredVertex& vertex : mesh.vertices)
            vertex.position = m_pose.transformPoint(vertex.position);
        if (m_pose.scale < 0) {
            for (size_t first = 0; first < mesh.indices.size(); first += 3)
                std::swap(mesh.indices[first], mesh.indices[first + 1]);
        }
        if (!isValidConversionInput(mesh))
            return Result::internalError("The combined level set lies beyond the domain");
        m_box = computeMeshVoxelBounds(std::vector<const MeshPosColor*>{&mesh});
        translateMeshes({&mesh}, m_box.min);
        m_source = CompactLevelSet::make(m_box.size());
        if (!m_source) return Result::internalError("The combined level set is too large to convert");
        const auto converting = progress ? progress->createChild(2) : nullptr;
        if (!m_source->convertMeshes({&mesh}, nullptr, converting.get())) {
            if (progress && progress->isCancelled()) return Result::aborted();
            return Result::internalError("The combined level set's surface could not be converted");
        }

        const auto writing = makeChildProgress(progress, 1);
        const std::vector<BlockKey> keys = blocksToWrite();
        if (writing) writing->setTotal(keys.size());
        const bool written = m_target.editBlocks(
            keys, [&](size_t, const SDFBlockReadPtr& old, SDFBlockData& result) { return merge(old, result); },
            writing.get());
        if (!written) return Result::aborted();
        if (m_op == CombineOperator::Intersect) m_target.clearOutsideBox({m_box.min, m_box.max - 1});
        return {};
    }

private:
    std::vector<BlockKey> blocksToWrite() const {
        return m_source->placedBlockKeys(m_box.min, [&](const Vec3i& cell, BlockKey key) {
            const SDFBlockReadPtr old = m_target.getBlock(key);
            const bool holdsMaterial = old && !old.range().isEmpty();
            if (m_op != CombineOperator::Union && !holdsMaterial) return false;
            return m_op == CombineOperator::Intersect || !m_source->isRegionEmpty(cell);
        });
    }

    BlockEdit merge(const SDFBlockReadPtr& old, SDFBlockData& result) const {
        CompactLevelSet::Block source;
        const Vec3i cell = blockOrigin(result.key) - m_box.min;
        if (m_source->isRegionEmpty(cell)) {
            source.distance.fill(kOutsideDistance);
            source.color.fill(CompactLevelSet::kNoColor);
        } else {
            m_source->extractBlock(source, cell);
        }
        old.copyDistancesTo(result.distances);
        old.expandColorsTo(result.colors, m_target.fillColor());
        bool changed = false;
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const float c = std::clamp(source.distance[voxel], kInsideDistance, kOutsideDistance);
            float& stored = result.distances[voxel];
            const float before = stored;
            switch (m_op) {
                case CombineOperator::Union:
                    if (stored > 0) {
                        changed |= result.colors[voxel] != source.color[voxel] && c <= 0;
                        result.colors[voxel] = source.color[voxel];
                    }
                    stored = std::min(c, stored);
                    break;
                case CombineOperator::Intersect: stored = std::max(c, stored); break;
                case CombineOperator::Subtract: stored = std::max(-c, stored); break;
            }
            changed |= stored != before;
        }
        return changed ? BlockEdit::Write : BlockEdit::Keep;
    }

    SculptLevelSet& m_target;
    const SculptLevelSet& m_other;
    Pose m_pose;
    CombineOperator m_op;
    VoxelBox m_box;
    std::unique_ptr<CompactLevelSet> m_source;
};

} // namespace

Result combineLevelSet(SculptLevelSet& target, const SculptLevelSet& other, const Pose& pose, CombineOperator op,
                       ComposedProgressTracker* progress) {
    if (!isFinite(pose.position) || !isFinite(pose.rotation) || !std::isfinite(pose.scale) || pose.scale == 0)
        return Result::internalError("A level set cannot be combined under a pose that is not finite");
    const Stopwatch stopwatch;
    SculptLevelSet::Rollback rollback(target);
    if (std::abs(pose.scale) < 1) {
        TRY(MeshCombination(target, other, pose, op).run(progress));
    } else {
        const Aabb3i otherBox = materialBox(other);
        const Aabb3i box = otherBox.isEmpty() ? Aabb3i{} : reachedBox(otherBox, pose);
        if (!box.isEmpty()) {
            const Vec3i blocks = (box.max - box.min) / kBlockSize;
            if (uint64_t(blocks.x) * uint64_t(blocks.y) * uint64_t(blocks.z) > kMaxBlocksInBox)
                return Result::internalError("The combined level set is too large to resample");
        }
        if (!SamplerCombination(target, other, pose, op).run(box, progress)) return Result::aborted();
        if (op == CombineOperator::Intersect)
            target.clearOutsideBox(box.isEmpty() ? box : Aabb3i{box.min, box.max - 1});
    }
    rollback.commit();
    logInfo("_combineLevelSet: {} {:4.1f} ms", int(op), stopwatch.milliseconds());
    return {};
}

} // namespace morvane
