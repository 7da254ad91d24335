/*
 * Tests the containers mostly against simple models: the open-addressing map and the bitset run
 * random steps beside a standard container and must agree with it throughout. The generators have
 * fixed seeds, so a failure repeats. Copy-on-write values are checked through addresses and owner
 * counts, and the large array through its committed pages.
 */
#include "engine/core/containers/Cow.h"
#include "engine/core/containers/GigaArray.h"
#include "engine/core/containers/OpenAddressingMap.h"
#include "engine/core/containers/SmallBitset.h"
#include "tests/support/ExpectAssertion.h"

#include <map>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// Runs 20,000 random steps on the map and on a `std::map`. `keyStep` spaces the keys: 300 of them,
// from `keyStep - 1` upwards, so a step of 2 gives the odd numbers 1 to 599 and leaves out 0.
template <class Key, class Policy>
void checkAgainstStandardMap(Key keyStep) {
    std::mt19937 random(1);
    OpenAddressingMap<Key, std::unique_ptr<int>, Policy> map;
    std::map<Key, int> model;
    for (int step = 0; step < 20'000; ++step) {
        const Key key = static_cast<Key>(random() % 300 + 1) * keyStep - 1;
        if (random() % 3 == 0) {
            ASSERT_EQ(map.erase(key), model.erase(key) == 1);
        } else {
            ASSERT_EQ(*map.insertOrAssign(key, std::make_unique<int>(step)), step);
            model[key] = step;
        }
        if (step % 500 == 0) {
            std::size_t asked = 0;
            const std::size_t size = map.size();
            // The predicate must be asked exactly once per entry, even while entries are being
            // erased. The size is read beforehand because the call shrinks the map.
            const auto erased = map.eraseIf([&](auto& entry) { return ++asked, *entry.value % 2 == 0; });
            ASSERT_EQ(erased, std::erase_if(model, [](auto& entry) { return entry.second % 2 == 0; }));
            ASSERT_EQ(asked, size);
        }
        // The table stays at most half full.
        ASSERT_LE(2 * map.size(), map.bucketCount());
    }
    std::map<Key, int> found;
    // Looks each iterated key up again, so iteration and `find` have to agree.
    for (const auto& [key, value] : map)
        found[key] = **map.find(key);
    EXPECT_EQ(found, model);
    EXPECT_EQ(map.size(), model.size());
    EXPECT_FALSE(map.contains(Policy::kEmpty));
}

TEST(OpenAddressingMap, BehavesLikeAStandardMap) {
    checkAgainstStandardMap<std::uint64_t, MixedKeys<std::uint64_t>>(1);
    checkAgainstStandardMap<std::uint32_t, MixedKeys<std::uint32_t, 0>>(2);
    // These keys crowd into a few long runs, one of which wraps around the end of the table.
    checkAgainstStandardMap<std::uint32_t, PrehashedKeys<std::uint32_t>>(128);
}

TEST(OpenAddressingMap, ASetSurvivesCopyingMovingAndClearing) {
    // A set must not pay for the value it lacks.
    static_assert(sizeof(OpenAddressingMap<std::uint64_t, detail::NoValue>::Entry) == sizeof(std::uint64_t));
    OpenAddressingSet<std::uint64_t> set(1);
    EXPECT_EQ(set.bucketCount(), 2u);
    EXPECT_TRUE(set.insert(0) && set.insert(5) && set.insert(9));
    EXPECT_FALSE(set.insert(5));

    auto copy = set;
    // The source of the move must stay usable as an empty set, as the last two checks show.
    const auto moved = std::move(set);
    copy.clear();
    // Three keys in a table at most half full need 6 buckets, hence 8. Clearing keeps them.
    EXPECT_EQ(copy.bucketCount(), 8u);
    EXPECT_EQ(copy.begin(), copy.end());
    EXPECT_EQ(std::set(moved.begin(), moved.end()), (std::set<std::uint64_t>{0, 5, 9}));
    EXPECT_FALSE(set.contains(5));
    EXPECT_TRUE(set.insert(5));
}

TEST(Cow, CopiesOnlyWhileSharedAndFreesWithTheLastOwner) {
    // Its use count tells how many copies of the pair exist: one for `token` itself and one for
    // each copy.
    const auto token = std::make_shared<int>();
    auto live = cow<std::pair<int, std::shared_ptr<int>>>::make(1, token);
    auto snapshot = live;
    EXPECT_EQ(live, snapshot);
    // The pair is shared here, so `write` makes a copy first. The next `write` finds a single
    // owner and must stay at the same address.
    live.write().first = 2;
    EXPECT_EQ(snapshot->first, 1);
    const auto* own = live.get();
    EXPECT_EQ(&live.write(), own);

    snapshot.reset();
    EXPECT_EQ(token.use_count(), 2);
    live = nullptr;
    EXPECT_EQ(token.use_count(), 1);
}

TEST(Cow, ASnapshotOnAnotherThreadNeverSeesALaterWrite) {
    auto live = cow<int>::make(0);
    std::vector<std::jthread> readers;
    for (int value = 0; value < 100; ++value) {
        readers.emplace_back([snapshot = live, value] { EXPECT_EQ(*snapshot, value); });
        // For even values the write waits until the reader has dropped its snapshot, and then
        // happens in place. For odd values it may overlap with the reader and must copy.
        if (value % 2 == 0)
            while (live.isShared())
                std::this_thread::yield();
        ++live.write();
    }
}

TEST(SmallBitset, SearchesMatchANaiveModelInBothForms) {
    std::mt19937 random(2);
    for (const std::uint32_t size : {0u, 1u, 64u, 100u, 192u, 193u, 500u}) {
        const SmallBitset full(size, true);
        SmallBitset bits = full;
        std::set<std::uint32_t> model;
        for (std::uint32_t bit = 0; bit < size; ++bit)
            model.insert(bit);

        for (int round = 0; round < 30; ++round) {
            // Turns a model iterator into what the bitset returns: the bit, or nothing at the end.
            const auto at = [&](auto bit) { return bit == model.end() ? std::nullopt : std::optional(*bit); };
            ASSERT_EQ(bits.findFirst(), at(model.begin()));
            for (std::uint32_t position = 0; position <= size; ++position) {
                const auto notBelow = model.lower_bound(position);
                // Both searches leave out `position` itself. With bits 3 and 7 set, `findNext(3)`
                // is 7 and `findPrevious(3)` is empty.
                ASSERT_EQ(bits.findNext(position), at(model.upper_bound(position)));
                ASSERT_EQ(bits.findPrevious(position),
                          notBelow == model.begin() ? std::nullopt : at(std::prev(notBelow)));
                ASSERT_EQ(position < size && bits.test(position), model.contains(position));
            }
            // A half-open range within the bitset. It may be empty, and the `+ 1` keeps the
            // divisor above 0 when `size` is 0.
            const std::uint32_t first = random() % (size + 1);
            const std::uint32_t end = first + random() % (size - first + 1);
            bits.clearFrom(first, end);
            model.erase(model.lower_bound(first), model.lower_bound(end));
            if (size > 0) bits.set(*model.insert(random() % size).first);
        }
        // `bits` began as a copy of `full`, so its changes must not have reached the original.
        for (std::uint32_t bit = 0; bit < size; ++bit)
            ASSERT_TRUE(full.test(bit));
    }
}

TEST(GigaArray, GrowsInPlaceAndGivesPagesBack) {
    GigaArray<std::uint32_t> array;
    array.commit(5);
    // Five elements take 20 bytes, but whole pages are committed.
    EXPECT_EQ(array.committedBytes(), VirtualMemory::pageSize());
    const std::uint32_t* first = &(array[0] = 7);
    {
        const test::ExpectAssertion expected{"Trying to commit 0x989681 > 0x989680 elements", 1};
        // One element beyond the limit of 10,000,000 is reported, and the array then grows to the
        // limit.
        array.commit(10'000'001);
    }
    EXPECT_EQ(array.committed(), 10'000'000u);
    array[9'999'999] = 1;
    array.commit(1);
    EXPECT_EQ(array.data(), first);
    EXPECT_EQ(array[0], 7u);

    // Giving up all pages drops the 7, so the element reads 0 once committed again.
    array.commit(0);
    array.commit(5);
    EXPECT_EQ(array[0], 0u);
    EXPECT_EQ(GigaArray<std::uint64_t>::allocateCommitted()[9'999'999], 0u);
}

} // namespace
} // namespace morvane
