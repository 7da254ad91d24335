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

    /// The most bytes held at once beyond those held when it began; frees of older blocks count against it.
    int64_t peakGrowth() const;
};

} // namespace morvane::bench
