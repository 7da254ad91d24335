#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/math/Pose.h"

namespace morvane {

/// How one boolean operation spent its work: the blocks it examined and the stage at which each left the evaluation.
/// The counts are of 8×8×8 blocks.
struct OpStats {
    uint32_t blocks = 0;
    /// No copy of the padded shape reaches the block.
    uint32_t disjoint = 0;
    /// The operation cannot change the block: adding to a solid one, taking from an empty one.
    uint32_t irrelevant = 0;
    uint32_t farInside = 0;
    uint32_t farOutside = 0;
    /// Sampled voxel by voxel.
    uint32_t fullEvaluation = 0;
    /// Full evaluations that changed no voxel.
    uint32_t wasted = 0;
    uint32_t reserved = 0;
    /// `Clock` ticks from the start of the operation to its end.
    int64_t duration = 0;

    bool operator==(const OpStats&) const = default;
};
static_assert(sizeof(OpStats) == 40);

/// The stages at which a block leaves a boolean operation, as bits of `OpStatsHistory::exitStageMask`.
enum class BlockExitStage : uint32_t {
    IntersectionFailure = 1u << 0,
    ShapeIrrelevant = 1u << 1,
    FarInside = 1u << 2,
    FarOutside = 1u << 3,
    FullEvaluation = 1u << 4,
};

/// The records of the last boolean operations, newest last, for the developer windows. Written by the operations on
/// the sculpt thread and read on the main thread, both under `lock`.
class OpStatsHistory {
public:
    static constexpr uint32_t kCapacity = 128;

    static OpStatsHistory& instance();

    void append(const OpStats& stats);
    void clear();

    /// The record `age` operations before the newest (0 is the newest); `count()` must exceed `age`.
    const OpStats& newest(uint32_t age) const { return m_records[(m_head + kCapacity - 1 - age) % kCapacity]; }
    const std::array<OpStats, kCapacity>& records() const { return m_records; }
    uint32_t count() const { return m_count.load(std::memory_order_relaxed); }

    std::mutex& lock() { return m_lock; }

    /// The stages whose blocks the developer windows draw; read without the lock.
    static std::atomic<uint32_t> exitStageMask;

private:
    std::mutex m_lock;
    std::array<OpStats, kCapacity> m_records{};
    uint32_t m_head = 0;
    std::atomic<uint32_t> m_count = 0;
};

/// The blocks of the latest boolean operation that left it at one of the stages of `OpStatsHistory::exitStageMask`,
/// for the editor's debug drawing. Written on the sculpt thread and read on the main thread, both under `lock`.
class BoolOpDebugRecords {
public:
    struct Block {
        /// The block's first voxel.
        Vec3i corner;
        BlockExitStage stage;
    };

    static BoolOpDebugRecords& instance();

    void replace(std::vector<Block> blocks, const Pose& layerFromVoxels);

    std::mutex& lock() { return m_lock; }
    const std::vector<Block>& blocks() const { return m_blocks; }
    const Pose& layerFromVoxels() const { return m_layerFromVoxels; }

private:
    std::mutex m_lock;
    std::vector<Block> m_blocks;
    Pose m_layerFromVoxels;
};

} // namespace morvane
