#pragma once

#include <cstdint>

namespace morvane::bench {

/// Follows the bytes that `operator new` hands out while it lives, and the most of them at one time. One at a time.
class HeapPeak {
public:
    HeapPeak();
    ~HeapPeak();
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    /// The bytes held beyond those held when it began, and the most of them at once; frees of older blocks count
    /// against them.
    int64_t growth() const;
    int64_t peakGrowth() const;
};

} // namespace morvane::bench
