/*
 * Keeps the records of recent boolean operations in a ring and the debug blocks of the latest one,
 * in two process-wide objects whose writers take a mutex.
 */
#include "sculpt/ops/brush/OpStatsHistory.h"

#include <algorithm>

namespace morvane {

std::atomic<uint32_t> OpStatsHistory::exitStageMask = 0;

OpStatsHistory& OpStatsHistory::instance() {
    static OpStatsHistory history;
    return history;
}

void OpStatsHistory::append(const OpStats& stats) {
    const std::lock_guard guard(m_lock);
    // `m_head` is the slot to write next. It wraps from 127 to 0 while the count stops at 128, so
    // a 129th record replaces the oldest.
    m_records[m_head] = stats;
    m_head = (m_head + 1) % kCapacity;
    m_count.store(std::min(count() + 1, kCapacity), std::memory_order_relaxed);
}

void OpStatsHistory::clear() {
    const std::lock_guard guard(m_lock);
    m_records.fill({});
    m_head = 0;
    m_count.store(0, std::memory_order_relaxed);
}

BoolOpDebugRecords& BoolOpDebugRecords::instance() {
    static BoolOpDebugRecords records;
    return records;
}

void BoolOpDebugRecords::replace(std::vector<Block> blocks, const Pose& layerFromVoxels) {
    const std::lock_guard guard(m_lock);
    m_blocks = std::move(blocks);
    m_layerFromVoxels = layerFromVoxels;
}

} // namespace morvane
