/*
 * Tests two allocators and the compressed block format. The pool hands out elements of one size
 * from blocks, the chunk allocator hands out offset ranges that return when their handle is
 * destroyed, and the latter is compared step by step with a slow, simple model. The block format
 * is checked for its header bytes, for round trips and for refusing damaged input. Random input
 * uses fixed seeds, so a failure can be repeated.
 */
#include "engine/core/memory/ChunkAllocator.h"
#include "engine/core/memory/PoolAllocator.h"
#include "engine/core/memory/ZipCompression.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PoolAllocator, RoundsItsElementsAndBlocks) {
    // Blocks are rounded up to whole elements: 16384 bytes hold 341 and a third of 48, so 342 are
    // reserved, 16416 bytes. An element of 4 grows to its alignment of 8, one of 100 to 128, and a
    // block has at least 32 elements however few bytes are asked for.
    const struct {
        std::size_t elementSize, alignment, blockBytes, stride, reserved;
    } cases[] = {{48, 8, 16384, 48, 16416}, {4, 8, 1024, 8, 1024}, {100, 64, 1, 128, 32 * 128}};
    for (const auto& c : cases) {
        PoolAllocator pool("rounded", c.elementSize, c.alignment, c.blockBytes);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pool.allocate()) % c.alignment, 0u);
        const auto listed = PoolAllocator::statisticsOfAllPools().back();
        EXPECT_EQ(listed.name, "rounded");
        EXPECT_EQ(listed.usedBytes, c.stride);
        EXPECT_EQ(listed.reservedBytes, c.reserved);
    }
    // Each pool was destroyed at the end of its round and must have left the list.
    EXPECT_EQ(std::ranges::count(PoolAllocator::statisticsOfAllPools(), "rounded", &PoolAllocator::Statistics::name),
              0);
}

TEST(PoolAllocator, RefillsTheRoomiestBlockAndFreesEmptyOnes) {
    constexpr std::size_t kPerBlock = 32;
    // A block size of 0 falls back to the least number of elements, 32, so the 96 allocations
    // below fill three blocks.
    PoolAllocator pool("blocks", 8, 8, 0);
    std::vector<void*> elements(3 * kPerBlock);
    std::ranges::generate(elements, [&] { return pool.allocate(); });
    EXPECT_EQ(std::set(elements.begin(), elements.end()).size(), elements.size());

    for (const std::size_t index : {std::size_t{0}, kPerBlock, kPerBlock + 1})
        pool.release(elements[index]);
    // The second block has two free elements and is served first, the last one released coming
    // back first. Then both blocks have one free, and the block in use goes on before the first
    // block gets its turn.
    for (const std::size_t index : {kPerBlock + 1, kPerBlock, std::size_t{0}})
        EXPECT_EQ(pool.allocate(), elements[index]);

    for (void* element : elements)
        pool.release(element);
    EXPECT_EQ(pool.statistics().usedBytes, 0u);
    // One empty block of 32 * 8 bytes is kept, and the other two are given back.
    EXPECT_EQ(pool.statistics().reservedBytes, kPerBlock * 8);
}

/// Best fit, found by walking the gaps between the live ranges.
std::optional<std::uint64_t> naiveBestFit(const std::map<std::uint64_t, ChunkAllocator::UniqueHandle>& live,
                                          std::uint64_t capacity, std::uint64_t size, std::uint64_t alignment) {
    // Sorted by size and then by offset, so the first gap that fits is the smallest one, and the
    // lowest among equals.
    std::set<std::pair<std::uint64_t, std::uint64_t>> gaps;
    std::uint64_t start = 0;
    for (const auto& [offset, handle] : live)
        gaps.emplace(offset - start, start), start = offset + handle->size;
    gaps.emplace(capacity - start, start);
    for (auto [gapSize, offset] : gaps) {
        while (alignment != 0 && offset % alignment != 0)
            ++offset;
        // The full alignment is added to the size, even if the offset is aligned already: 10 bytes
        // at 16 need a gap of 26. The model has to follow this rule, or it would pick other gaps
        // than the allocator. A size of 0 gets nothing.
        if (size > 0 && gapSize >= size + alignment) return offset;
    }
    return std::nullopt;
}

TEST(ChunkAllocator, MatchesANaiveBestFitAndEndsAsOneRange) {
    constexpr std::uint64_t kAlignments[] = {0, 0, 1, 12, 16, 64};
    std::mt19937 random(3);
    ChunkAllocator allocator(2048, "model");
    // Declared after the allocator and so destroyed before it, which lets the handles return their
    // ranges while it still exists.
    std::map<std::uint64_t, ChunkAllocator::UniqueHandle> live;
    for (int step = 0; step < 10'000; ++step) {
        // Grows ten times over the run, by 500 each, while ranges are in use. The model reads the
        // new capacity further down.
        if (step % 1000 == 999) allocator.grow(allocator.capacity() + 500);
        if (!live.empty() && random() % 5 < 2) {
            // Erasing the entry destroys the handle, and with it the range becomes free.
            live.erase(std::next(live.begin(), random() % live.size()));
            continue;
        }
        const std::uint64_t size = random() % 100;
        const std::uint64_t alignment = kAlignments[random() % std::size(kAlignments)];
        // The model is asked first, while the new range is not yet among the live ones.
        const auto expected = naiveBestFit(live, allocator.capacity(), size, alignment);
        const std::uint64_t used = allocator.usedBytes();
        auto handle = allocator.allocate(size, alignment);
        ASSERT_EQ(handle ? std::optional(handle->offset) : std::nullopt, expected);
        // The used bytes grow by the size asked for, without what the alignment skipped.
        ASSERT_EQ(allocator.usedBytes(), used + (handle ? size : 0));
        if (handle) live[*expected] = std::move(handle);
    }
    live.clear();
    EXPECT_EQ(allocator.usedBytes(), 0u);
    // Size plus alignment would wrap round to 15 and seem to fit; the request must fail.
    EXPECT_FALSE(allocator.allocate(UINT64_MAX, 16));
    // This succeeds only if the freed ranges and the added space have joined into one.
    EXPECT_TRUE(allocator.allocate(allocator.capacity()));
}

TEST(ChunkAllocator, ServesSeveralThreads) {
    ChunkAllocator allocator(1024, "shared");
    std::vector<int> heap(1024);
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 2000; ++round) {
                const std::shared_ptr<const ChunkAllocator::Handle> handle = allocator.allocate(10, 8);
                // Written without a lock: live ranges do not overlap, so no two threads touch the
                // same element. A range handed out twice could show up as a foreign number in the
                // check below.
                heap[handle->offset] = thread;
                EXPECT_TRUE(allocator.allocate(1));
                EXPECT_EQ(heap[handle->offset], thread);
            }
        });
    }
    // Destroying the threads joins them, and by then each handle is gone, so the whole capacity
    // must be free in one piece.
    threads.clear();
    EXPECT_TRUE(allocator.allocate(1024));
}

TEST(ZipCompression, CompressesOnlyWhatPaysAndRoundTrips) {
    Bytes noise(10'000);
    std::ranges::generate(noise, std::mt19937(4));
    const struct {
        Bytes source, header;
    } cases[] = {{{}, {0}},
                 {Bytes(4096), {0}},
                 {Bytes(4097), {0x80, 0x01, 0x10, 0, 0}},
                 {Bytes(1 << 24), {0x80, 0, 0, 0, 1}},
                 {noise, {0}}};
    for (const auto& [source, header] : cases) {
        const Bytes block = ZipCompression::compressWithHeader(source);
        EXPECT_EQ(Bytes(block.begin(), block.begin() + std::ssize(header)), header);
        EXPECT_EQ(block.size() < source.size(), header[0] == 0x80);
        EXPECT_EQ(ZipCompression::decompressWithHeader(block), source);
    }
}

TEST(ZipCompression, RejectsDamagedBlocks) {
    const Bytes good = ZipCompression::compressWithHeader(Bytes(5000));
    const auto with = [&](std::size_t index, int byte) {
        Bytes damaged = good;
        damaged[index] = static_cast<std::uint8_t>(byte);
        return damaged;
    };
    // In turn: no data, a header cut short, the last byte missing, an unknown first byte, a length
    // one too high and one too low, and a top length byte that claims about two gigabytes.
    for (const Bytes& block : {Bytes(), Bytes{0x80, 1}, Bytes(good.begin(), good.end() - 1), with(0, 1),
                               with(1, good[1] + 1), with(1, good[1] - 1), with(4, 0x7f)})
        EXPECT_EQ(ZipCompression::decompressWithHeader(block), std::nullopt);
}

} // namespace
} // namespace morvane
