#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sculpt/ops/csg/CsgTreeDiff.h"

namespace morvane {

/// What one update of a CSG tree's layer did.
struct CsgUpdateStats {
    /// The average share of the tree's primitives that the computed blocks kept, 0 to 1.
    double pruneRate = 0;
    /// Of the whole update, and of finding what each cell keeps of the tree, in nanoseconds.
    int64_t duration = 0;
    int64_t pruneDuration = 0;
    std::vector<BlockKey> erased;
    std::vector<BlockKey> inside;
    std::vector<BlockKey> computed;
};

/// The last updates of the CSG trees' layers, which the sculpt thread appends and the developer's panel reads. Any
/// thread.
class CsgUpdateHistory {
public:
    static constexpr uint32_t kCapacity = 32;

    /// Averages and the longest update, in milliseconds.
    struct Summary {
        double averageMs = 0;
        double maxMs = 0;
        double averagePruneMs = 0;
        /// 0 to 1.
        double averagePruneRate = 0;
    };

    /// For each of the `kCapacity` places, newest first, whether it holds an update or not: the prune rate, and the
    /// two durations as shares of the longest update (0 while none took any time).
    struct Plots {
        std::array<float, kCapacity> pruneRates{};
        std::array<float, kCapacity> pruneDurations{};
        std::array<float, kCapacity> durations{};
    };

    void append(const ApplyCsgDebugData& update);
    void clear();

    uint32_t count() const;
    /// While the history is empty the averages are not numbers and the longest update is 0.
    Summary summary() const;
    Plots plots() const;
    /// Calls `read` with the newest update under the lock, unless the history is empty.
    template <class Read>
    void readNewest(Read&& read) const {
        const std::lock_guard lock(m_mutex);
        if (m_count) read(m_records[(m_head + kCapacity - 1) % kCapacity]);
    }

private:
    mutable std::mutex m_mutex;
    std::array<CsgUpdateStats, kCapacity> m_records;
    /// Where the next update goes.
    uint32_t m_head = 0;
    uint32_t m_count = 0;
};

/// The history of the editor's CSG updates, for the whole process.
CsgUpdateHistory& csgUpdateHistory();
/// How the editor's CSG updates colour their blocks, for the whole process. Main thread.
CsgColorPolicy& csgColorMapping();

} // namespace morvane
