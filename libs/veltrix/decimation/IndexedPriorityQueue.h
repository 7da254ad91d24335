#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "libs/veltrix/decimation/EdgeCost.h"

namespace veltrix::decimation {

/// Hands out storage that starts on a cache line.
template <typename T>
struct CacheLineAllocator {
    using value_type = T;
    static constexpr std::align_val_t kLine{64};

    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kLine)); }
    void deallocate(T* p, size_t) { ::operator delete(p, kLine); }
    friend bool operator==(const CacheLineAllocator&, const CacheLineAllocator&) { return true; }
};

/// Both queues order edges by cost, then by edge index: the cheapest edge with the smallest index is the top. They
/// hold edges 0 … n−1 of one mesh, with finite costs only, and belong to one thread.

/// A heap with lazy deletion over a table of the current cost of every edge. An element whose cost differs
/// from its edge's entry, or whose edge was removed, is stale: skipped at the top and dropped when the heap holds
/// twice as many elements as there are edges.
class IndexedPriorityQueueHeap {
public:
    struct Element {
        double cost;
        uint32_t edge;
    };
    struct Slot {
        EdgeCost value;
        bool valid = false;
    };

    explicit IndexedPriorityQueueHeap(uint32_t num_edges);

    void update(uint32_t e, const EdgeCost& x);
    /// Drops stale elements from the top; call it before asking whether the queue is empty.
    void discard_stale_top();
    bool empty() const { return get_heap_size() == 0; }
    bool is_stale() const { return is_stale(root()); }
    /// The top, after `discard_stale_top`.
    std::pair<uint32_t, EdgeCost> top();
    void pop();
    void remove(uint32_t e) { m_slots[e].valid = false; }
    bool contains(uint32_t e) const { return m_slots[e].valid; }
    /// Keeps only the live elements.
    void reset();
    const std::vector<Slot>& get_slots() const { return m_slots; }
    size_t get_heap_size() const { return m_heap.size() - kRootOffset; }

private:
    /// The heap is compacted when it holds this many elements per edge or more.
    static constexpr uint64_t size_factor = 2;
    /// Unused entries before the root, so that the children of every node share one cache line.
    static constexpr size_t kRootOffset = 3;
    Element* heap() { return m_heap.data() + kRootOffset; }
    const Element* heap() const { return m_heap.data() + kRootOffset; }
    const Element& root() const { return m_heap[kRootOffset]; }
    /// Asks the caches for the slot of the element that will be the root once the root is removed.
    void prefetch_next_top() const;
    void remove_root();
    bool is_stale(const Element& element) const {
        const Slot& slot = m_slots[element.edge];
        return !slot.valid || slot.value.cost != element.cost;
    }

    std::vector<Element, CacheLineAllocator<Element>> m_heap;
    std::vector<Slot> m_slots;
};

/// An ordered set with one node per queued edge.
class IndexedPriorityQueueSet {
public:
    struct Node {
        EdgeCost value;
        uint32_t edge;
    };
    struct Before {
        bool operator()(const Node& a, const Node& b) const {
            if (a.value.cost < b.value.cost) return true;
            if (b.value.cost < a.value.cost) return false;
            return a.edge < b.edge;
        }
    };
    using Set = std::set<Node, Before>;

    explicit IndexedPriorityQueueSet(uint32_t num_edges);

    void update(uint32_t e, const EdgeCost& x);
    bool empty() const { return m_set.empty(); }
    std::pair<uint32_t, EdgeCost> top() const;
    void pop();
    void remove(uint32_t e);
    bool contains(uint32_t e) const { return m_handles[e] != m_set.end(); }
    uint32_t size() const { return m_count; }
    const Set& get_set() const { return m_set; }

private:
    Set m_set;
    std::vector<Set::const_iterator> m_handles;
    uint32_t m_count = 0;
};

} // namespace veltrix::decimation
