/*
 * Exercises reserved memory at page granularity and the table allocator around its size threshold.
 * Filling the memory and reading it back shows which pages were kept, and oversized requests must
 * fail rather than crash.
 */
#include "engine/platform/VirtualMemory.h"

#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(VirtualMemory, CommitsTouchedPagesAndDecommitsWholeOnes) {
    const std::size_t page = VirtualMemory::pageSize();
    VirtualMemory memory = VirtualMemory::reserve(std::size_t{16} << 30);
    ASSERT_TRUE(memory);
    // This range holds the last byte of page 0, all of page 1 and the first byte of page 2, so all
    // three become writable.
    ASSERT_TRUE(memory.commit(page - 1, page + 2));
    std::fill_n(memory.data(), 3 * page, std::byte{7});

    // Only the middle page lies wholly inside this range. The outer two keep their sevens, while
    // the middle one reads as zero once committed again.
    memory.decommit(1, 3 * page - 2);
    ASSERT_TRUE(memory.commit(0, 3 * page));
    EXPECT_EQ(memory.data()[page - 1], std::byte{7});
    EXPECT_EQ(memory.data()[page], std::byte{0});
    EXPECT_EQ(memory.data()[2 * page], std::byte{7});
}

TEST(VirtualMemory, RefusesWhatItCannotHold) {
    EXPECT_FALSE(VirtualMemory::reserve(std::size_t{1} << 62));
    VirtualMemory memory = VirtualMemory::reserve(1);
    EXPECT_FALSE(memory.commit(0, memory.size() + 1));
    // Offset plus size wraps round to 0 here, so comparing the sum alone would accept it.
    EXPECT_FALSE(memory.commit(1, SIZE_MAX));
}

TEST(VirtualMemory, TablesHoldTheirBytesAndLargeOnesStartOnAHugePage) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    for (const std::size_t bytes : {std::size_t{100}, kLargeTableBytes - 1, kLargeTableBytes, 3 * kHugePage + 5}) {
        auto* table = static_cast<std::byte*>(allocateTable(bytes));
        ASSERT_NE(table, nullptr) << bytes;
        if (bytes >= kLargeTableBytes) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table) % kHugePage, 0u) << bytes;
        std::fill_n(table, bytes, std::byte{5});
        EXPECT_EQ(table[0], std::byte{5});
        EXPECT_EQ(table[bytes - 1], std::byte{5});
        freeTable(table, bytes);
    }
    EXPECT_EQ(allocateTable(std::size_t{1} << 62), nullptr);
}

} // namespace
} // namespace morvane
