/*
 * Keeps the latest CSG updates in a ring of fixed size and derives averages and plot lines from
 * them. Each append overwrites the oldest record once the ring is full, and each member function
 * takes the mutex, so a reader sees whole records. The two functions at the end hand out
 * process-wide objects by reference.
 */
#include "sculpt/ops/csg/CsgUpdateHistory.h"

#include <algorithm>
#include <limits>

namespace morvane {
namespace {

constexpr double kMillisecondsPerNanosecond = 1e-6;

} // namespace

void CsgUpdateHistory::append(const ApplyCsgDebugData& update) {
    const std::lock_guard lock(m_mutex);
    m_records[m_head] = {.pruneRate = update.avgPruneRate,
                         .duration = update.totalTicks,
                         .pruneDuration = update.pruneTicks,
                         .erased = update.erase,
                         .inside = update.inside,
                         .computed = update.compute};
    // After slot 31 the head returns to 0, while the count stays at 32.
    m_head = (m_head + 1) % kCapacity;
    m_count = std::min(m_count + 1, kCapacity);
}

void CsgUpdateHistory::clear() {
    const std::lock_guard lock(m_mutex);
    m_records = {};
    m_head = m_count = 0;
}

uint32_t CsgUpdateHistory::count() const {
    const std::lock_guard lock(m_mutex);
    return m_count;
}

CsgUpdateHistory::Summary CsgUpdateHistory::summary() const {
    const std::lock_guard lock(m_mutex);
    if (!m_count) {
        constexpr double kNoAverage = std::numeric_limits<double>::quiet_NaN();
        return {.averageMs = kNoAverage, .maxMs = 0, .averagePruneMs = kNoAverage, .averagePruneRate = kNoAverage};
    }
    Summary summary;
    // Until the ring is full the records occupy the slots from 0 up, since `clear` resets head and
    // count together; the order does not matter for sums.
    for (uint32_t index = 0; index < m_count; ++index) {
        const CsgUpdateStats& record = m_records[index];
        const double ms = double(record.duration) * kMillisecondsPerNanosecond;
        // The averages serve as running sums until the divisions below. Updates of 2,000,000 and
        // 4,000,000 ns give an average of 3 ms and a maximum of 4 ms.
        summary.averageMs += ms;
        summary.maxMs = std::max(summary.maxMs, ms);
        summary.averagePruneMs += double(record.pruneDuration) * kMillisecondsPerNanosecond;
        summary.averagePruneRate += record.pruneRate;
    }
    summary.averageMs /= m_count;
    summary.averagePruneMs /= m_count;
    summary.averagePruneRate /= m_count;
    return summary;
}

CsgUpdateHistory::Plots CsgUpdateHistory::plots() const {
    const std::lock_guard lock(m_mutex);
    int64_t longest = 0;
    for (uint32_t index = 0; index < m_count; ++index)
        longest = std::max(longest, m_records[index].duration);
    Plots plots;
    for (uint32_t age = 0; age < kCapacity; ++age) {
        // Adding the capacity first keeps the unsigned subtraction from wrapping: with the head at
        // 3, age 0 reads slot 2 and age 3 reads slot 31.
        const CsgUpdateStats& record = m_records[(m_head + kCapacity - 1 - age) % kCapacity];
        plots.pruneRates[age] = float(record.pruneRate);
        // Before any update took time the lines are 0 over a maximum of 0: no value, so nothing is drawn.
        plots.pruneDurations[age] = float(double(record.pruneDuration) / double(longest));
        plots.durations[age] = float(double(record.duration) / double(longest));
    }
    return plots;
}

CsgUpdateHistory& csgUpdateHistory() {
    static CsgUpdateHistory history;
    return history;
}

CsgColorPolicy& csgColorMapping() {
    static CsgColorPolicy policy = CsgColorPolicy::Uniform;
    return policy;
}

} // namespace morvane
