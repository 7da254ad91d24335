#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace OrvelQuorra::test {

/// The most heap in use at any moment while the object lives, above what was in use when it was made. Only a
/// sanitizer's allocator reports each allocation; elsewhere there is no peak to give.
class HeapPeak {
public:
    HeapPeak();
    std::optional<uint64_t> bytes() const;

private:
    [[maybe_unused]] uint64_t m_start;
};

/// The most memory resident in the process at any moment while the object lives, above what was resident when it was
/// made: the kernel's peak, which making the object resets.
class ResidentPeak {
public:
    ResidentPeak();
    uint64_t bytes() const;

private:
    uint64_t m_start;
};

/// The largest heap that one case of a hostile-input table may take.
inline constexpr uint64_t kCaseHeapLimit = uint64_t{64} << 20;

/// Runs the cases of a hostile-input table, failing one whose heap peak passes `kCaseHeapLimit`, and keeps the
/// slowest case's time and the largest peak as properties of the test.
class CaseBounds {
public:
    template <typename Case>
    void measure(Case run) {
        const HeapPeak heap;
        const auto start = std::chrono::steady_clock::now();
        run();
        m_slowest = std::max(m_slowest, std::chrono::steady_clock::now() - start);
        if (const std::optional<uint64_t> bytes = heap.bytes()) {
            EXPECT_LE(*bytes, kCaseHeapLimit);
            m_largest = std::max(m_largest, *bytes);
        }
    }
    ~CaseBounds() {
        const auto slowest = std::chrono::duration_cast<std::chrono::microseconds>(m_slowest).count();
        ::testing::Test::RecordProperty("slowest_case_us", std::to_string(slowest));
        ::testing::Test::RecordProperty("largest_case_heap_bytes", std::to_string(m_largest));
    }

private:
    std::chrono::steady_clock::duration m_slowest{};
    uint64_t m_largest = 0;
};

} // namespace OrvelQuorra::test
