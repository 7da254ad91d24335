#pragma once

#include "engine/core/Assert.h"
#include "engine/math/BitMix.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace morvane {

/// A key policy gives the hash, and the one key that marks empty buckets and so cannot be stored.
template <class Key, Key Empty = static_cast<Key>(-1)>
struct MixedKeys {
    static constexpr Key kEmpty = Empty;
    static constexpr std::size_t hash(Key key) {
        if constexpr (sizeof(Key) > sizeof(std::uint32_t))
            return fmix64(static_cast<std::uint64_t>(key));
        else
            return fmix32(static_cast<std::uint32_t>(key));
    }
};

/// For keys that are hashes already.
template <class Key, Key Empty = Key{}>
struct PrehashedKeys {
    static constexpr Key kEmpty = Empty;
    static constexpr std::size_t hash(Key key) { return static_cast<std::size_t>(key); }
};

/// A hash table in one array, at most half full, with Robin Hood probing and no tombstones. It iterates in bucket
/// order. Adding or erasing a key moves other entries. Empty buckets hold a default `Value`.
template <class Key, class Value, class Policy = MixedKeys<Key>>
class OpenAddressingMap {
public:
    /// Iteration must not change `key`.
    struct Entry {
        Key key = Policy::kEmpty;
        [[no_unique_address]] Value value{};
    };

    template <class Bucket>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = Entry;

        Iterator() = default;
        Iterator(Bucket* at, Bucket* end) : m_at(at), m_end(end) { skipEmpty(); }

        Bucket& operator*() const { return *m_at; }
        Bucket* operator->() const { return m_at; }
        Iterator& operator++() {
            ++m_at;
            skipEmpty();
            return *this;
        }
        Iterator operator++(int) { return std::exchange(*this, Iterator(m_at + 1, m_end)); }
        bool operator==(const Iterator& other) const { return m_at == other.m_at; }

    private:
        void skipEmpty() {
            while (m_at != m_end && m_at->key == Policy::kEmpty)
                ++m_at;
        }

        Bucket* m_at = nullptr;
        Bucket* m_end = nullptr;
    };

    /// Allocates nothing until the first insertion.
    OpenAddressingMap() = default;
    explicit OpenAddressingMap(std::size_t bucketCount) { rehash(bucketCount); }
    OpenAddressingMap(const OpenAddressingMap&) = default;
    OpenAddressingMap& operator=(const OpenAddressingMap&) = default;
    OpenAddressingMap(OpenAddressingMap&& other) noexcept { *this = std::move(other); }
    OpenAddressingMap& operator=(OpenAddressingMap&& other) noexcept {
        m_buckets = std::exchange(other.m_buckets, {});
        m_mask = std::exchange(other.m_mask, 0);
        m_size = std::exchange(other.m_size, 0);
        return *this;
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t bucketCount() const { return m_buckets.size(); }
    std::size_t memoryBytes() const { return bucketCount() * sizeof(Entry); }
    /// Every bucket in order, empty ones included: what a reader of the same hash and probing needs, on the GPU too.
    std::span<const Entry> buckets() const { return m_buckets; }

    /// Null when the key is absent.
    const Value* find(Key key) const {
        const std::size_t bucket = bucketOf(key);
        return bucket == kAbsent ? nullptr : &m_buckets[bucket].value;
    }
    Value* find(Key key) { return const_cast<Value*>(std::as_const(*this).find(key)); }
    bool contains(Key key) const { return bucketOf(key) != kAbsent; }

    /// The key's value, made from `args` if it was absent, and whether it was.
    template <class... Args>
    std::pair<Value*, bool> tryEmplace(Key key, Args&&... args) {
        if (Value* present = find(key)) return {present, false};
        return {&add({key, Value(std::forward<Args>(args)...)}), true};
    }
    Value& operator[](Key key) { return *tryEmplace(key).first; }
    Value& insertOrAssign(Key key, Value value) {
        if (Value* present = find(key)) return *present = std::move(value);
        return add({key, std::move(value)});
    }

    /// Whether the key was present.
    bool erase(Key key) {
        const std::size_t bucket = bucketOf(key);
        if (bucket != kAbsent) eraseBucket(bucket);
        return bucket != kAbsent;
    }

    /// Asks `predicate(Entry&)` once about every entry, and returns how many it erased.
    template <class Predicate>
    std::size_t eraseIf(Predicate predicate) {
        if (empty()) return 0;
        const std::size_t sizeBefore = m_size;
        // Entries never shift across an empty bucket, so a round that starts at one meets none of them twice.
        std::size_t start = 0;
        while (isOccupied(start))
            ++start;
        for (std::size_t bucket = next(start); bucket != start; bucket = next(bucket)) {
            while (isOccupied(bucket) && predicate(m_buckets[bucket]))
                eraseBucket(bucket);
        }
        return sizeBefore - m_size;
    }

    /// Keeps the buckets.
    void clear() {
        if (std::exchange(m_size, 0) == 0) return;
        for (Entry& entry : m_buckets)
            entry = Entry{};
    }

    /// Makes room for `entryCount` entries.
    void reserve(std::size_t entryCount) {
        if (2 * entryCount > bucketCount()) rehash(2 * entryCount);
    }

    /// Rebuilds the table with at least `bucketCount` buckets, rounded up to a power of two.
    void rehash(std::size_t bucketCount) {
        const std::size_t count = std::bit_ceil(std::max({bucketCount, 2 * m_size, kMinBucketCount}));
        std::vector<Entry> old = std::exchange(m_buckets, std::vector<Entry>(count));
        m_mask = count - 1;
        for (Entry& entry : old) {
            if (entry.key != Policy::kEmpty) place(std::move(entry));
        }
    }

    Iterator<Entry> begin() { return {m_buckets.data(), m_buckets.data() + bucketCount()}; }
    Iterator<Entry> end() { return {m_buckets.data() + bucketCount(), m_buckets.data() + bucketCount()}; }
    Iterator<const Entry> begin() const { return {m_buckets.data(), m_buckets.data() + bucketCount()}; }
    Iterator<const Entry> end() const { return {m_buckets.data() + bucketCount(), m_buckets.data() + bucketCount()}; }

private:
    static constexpr std::size_t kAbsent = SIZE_MAX;
    static constexpr std::size_t kMinBucketCount = 2;

    bool isOccupied(std::size_t bucket) const { return m_buckets[bucket].key != Policy::kEmpty; }
    std::size_t next(std::size_t bucket) const { return (bucket + 1) & m_mask; }
    std::size_t distanceFromHome(std::size_t bucket) const {
        return (bucket - Policy::hash(m_buckets[bucket].key)) & m_mask;
    }

    std::size_t bucketOf(Key key) const {
        if (empty()) return kAbsent;
        std::size_t bucket = Policy::hash(key) & m_mask;
        for (std::size_t probes = 0; isOccupied(bucket); bucket = next(bucket), ++probes) {
            if (m_buckets[bucket].key == key) return bucket;
            if (probes > 0 && probes > distanceFromHome(bucket)) break;
        }
        return kAbsent;
    }

    Value& add(Entry&& entry) {
        if (entry.key == Policy::kEmpty) MORVANE_FATAL("The empty key cannot be stored");
        reserve(m_size + 1);
        ++m_size;
        return place(std::move(entry));
    }

    /// Puts down an entry whose key is absent; it takes the bucket of any resident that is nearer to its own home.
    Value& place(Entry&& carried) {
        Entry* placed = nullptr;
        std::size_t bucket = Policy::hash(carried.key) & m_mask;
        for (std::size_t distance = 0; isOccupied(bucket); bucket = next(bucket), ++distance) {
            if (const std::size_t resident = distanceFromHome(bucket); resident < distance) {
                std::swap(carried, m_buckets[bucket]);
                distance = resident;
                placed = placed ? placed : &m_buckets[bucket];
            }
        }
        m_buckets[bucket] = std::move(carried);
        return placed ? placed->value : m_buckets[bucket].value;
    }

    void eraseBucket(std::size_t hole) {
        for (std::size_t from = next(hole); isOccupied(from) && distanceFromHome(from) != 0; from = next(from))
            m_buckets[std::exchange(hole, from)] = std::move(m_buckets[from]);
        m_buckets[hole] = Entry{};
        --m_size;
    }

    std::vector<Entry> m_buckets;
    std::size_t m_mask = 0;
    std::size_t m_size = 0;
};

namespace detail {
struct NoValue {};
} // namespace detail

/// The same table with keys only. Iteration gives the keys.
template <class Key, class Policy = MixedKeys<Key>>
class OpenAddressingSet : OpenAddressingMap<Key, detail::NoValue, Policy> {
    using Map = OpenAddressingMap<Key, detail::NoValue, Policy>;
    using EntryIterator = typename Map::template Iterator<const typename Map::Entry>;

public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = Key;

        Iterator() = default;
        explicit Iterator(EntryIterator entry) : m_entry(entry) {}

        const Key& operator*() const { return m_entry->key; }
        Iterator& operator++() {
            ++m_entry;
            return *this;
        }
        Iterator operator++(int) { return Iterator(m_entry++); }
        bool operator==(const Iterator&) const = default;

    private:
        EntryIterator m_entry;
    };

    using Map::bucketCount;
    using Map::clear;
    using Map::contains;
    using Map::empty;
    using Map::erase;
    using Map::Map;
    using Map::memoryBytes;
    using Map::rehash;
    using Map::reserve;
    using Map::size;

    /// Whether the key was absent.
    bool insert(Key key) { return Map::tryEmplace(key).second; }

    Iterator begin() const { return Iterator(Map::begin()); }
    Iterator end() const { return Iterator(Map::end()); }
};

} // namespace morvane
