#include "libs/veltrix/decimation/IndexedPriorityQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Logger.h"

namespace veltrix::decimation {

namespace {

/// The heap comparison: true when `a` comes after `b`, so that the standard heap keeps the first element on top.
bool comes_after(const IndexedPriorityQueueHeap::Element& a, const IndexedPriorityQueueHeap::Element& b) {
    if (b.cost < a.cost) return true;
    if (a.cost < b.cost) return false;
    return b.edge < a.edge;
}

/// The heap has four children to a node: half the levels of a binary heap, with the children of a node side by side
/// in memory, which matters more than the extra comparisons once the heap outgrows the caches. The heap's storage
/// starts on a cache line and its root three entries in, so that the four children of every node fill one line.
constexpr size_t kArity = 4;

using Element = IndexedPriorityQueueHeap::Element;
constexpr size_t kElementsPerLine = 64 / sizeof(Element);
static_assert(kArity == kElementsPerLine, "the children of a node fill one cache line");

void sift_up(Element* heap, size_t i) {
    const Element moving = heap[i];
    while (i > 0) {
        const size_t parent = (i - 1) / kArity;
        if (!comes_after(heap[parent], moving)) break;
        heap[i] = heap[parent];
        i = parent;
    }
    heap[i] = moving;
}

void sift_down(Element* heap, size_t n, size_t i) {
    const Element moving = heap[i];
    for (;;) {
        const size_t first = kArity * i + 1;
        if (first >= n) break;
        // The children's children lie side by side, in a few lines; asking for them before the children are
        // compared overlaps their misses with the comparisons, once the heap outgrows the caches.
        const size_t grandchildren = kArity * first + 1;
        if (grandchildren + kArity * kArity <= n) {
            for (size_t k = 0; k < kArity * kArity; k += kElementsPerLine)
                __builtin_prefetch(heap + grandchildren + k);
        }
        size_t best = first;
        const size_t last = std::min(first + kArity, n);
        for (size_t c = first + 1; c < last; ++c)
            if (comes_after(heap[best], heap[c])) best = c;
        if (!comes_after(moving, heap[best])) break;
        heap[i] = heap[best];
        i = best;
    }
    heap[i] = moving;
}

void make_heap(Element* heap, size_t n) {
    if (n < 2) return;
    for (size_t i = (n - 2) / kArity + 1; i-- > 0;)
        sift_down(heap, n, i);
}

} // namespace

bool is_valid_edge_cost(const EdgeCost& cost, uint32_t edge) {
    if (!std::isfinite(cost.cost)) {
        logger().trace("Non-finite edge cost for e{}", edge);
        return false;
    }
    if (cost.cost == EdgeCost::kRefused) {
        logger().trace("Edge cost indicates a non-collapsible edge for e{}", edge);
        return false;
    }
    return true;
}

IndexedPriorityQueueHeap::IndexedPriorityQueueHeap(uint32_t num_edges) : m_heap(kRootOffset), m_slots(num_edges) {
    m_heap.reserve(kRootOffset + size_factor * num_edges);
}

void IndexedPriorityQueueHeap::update(uint32_t e, const EdgeCost& x) {
    Slot& slot = m_slots[e];
    if (slot.valid && slot.value.cost == x.cost) return;
    if (get_heap_size() >= size_factor * m_slots.size()) reset();
    m_heap.push_back({x.cost, e});
    sift_up(heap(), get_heap_size() - 1);
    slot.value = x;
    slot.valid = true;
}

void IndexedPriorityQueueHeap::prefetch_next_top() const {
    // The root's successor is one of its children, unless the last element sinks no further than the root; the
    // test of that successor's slot is a miss that can overlap the sifting.
    const size_t last = std::min<size_t>(kArity, get_heap_size() - 1);
    if (last == 0) return;
    const Element* elements = heap();
    size_t best = 1;
    for (size_t c = 2; c <= last; ++c)
        if (comes_after(elements[best], elements[c])) best = c;
    __builtin_prefetch(&m_slots[elements[best].edge]);
}

void IndexedPriorityQueueHeap::remove_root() {
    heap()[0] = m_heap.back();
    m_heap.pop_back();
    if (!empty()) sift_down(heap(), get_heap_size(), 0);
}

void IndexedPriorityQueueHeap::discard_stale_top() {
    while (!empty() && is_stale(root())) {
        prefetch_next_top();
        remove_root();
    }
}

std::pair<uint32_t, EdgeCost> IndexedPriorityQueueHeap::top() {
    discard_stale_top();
    const uint32_t e = root().edge;
    return {e, m_slots[e].value};
}

void IndexedPriorityQueueHeap::pop() {
    discard_stale_top();
    m_slots[root().edge].valid = false;
    prefetch_next_top();
    remove_root();
}

void IndexedPriorityQueueHeap::reset() {
    if (empty()) {
        logger().warn("Trying to reset an empty heap.");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const size_t before = get_heap_size();
    const auto live_end = std::remove_if(m_heap.begin() + ptrdiff_t(kRootOffset), m_heap.end(),
                                         [&](const Element& element) { return is_stale(element); });
    m_heap.erase(live_end, m_heap.end());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    logger().debug("Resetting heap with {} elements (size threshold is {} x {}) -> {} elements in {}s", before,
                   size_factor, m_slots.size(), get_heap_size(), seconds);
    make_heap(heap(), get_heap_size());
}

IndexedPriorityQueueSet::IndexedPriorityQueueSet(uint32_t num_edges) : m_handles(num_edges, m_set.end()) {}

void IndexedPriorityQueueSet::update(uint32_t e, const EdgeCost& x) {
    if (m_handles[e] == m_set.end()) {
        ++m_count;
    } else {
        m_set.erase(m_handles[e]);
    }
    m_handles[e] = m_set.insert(Node{x, e}).first;
}

std::pair<uint32_t, EdgeCost> IndexedPriorityQueueSet::top() const {
    const Node& node = *m_set.begin();
    return {node.edge, node.value};
}

void IndexedPriorityQueueSet::pop() {
    const auto first = m_set.begin();
    --m_count;
    m_handles[first->edge] = m_set.end();
    m_set.erase(first);
}

void IndexedPriorityQueueSet::remove(uint32_t e) {
    if (m_handles[e] != m_set.end()) {
        m_set.erase(m_handles[e]);
        --m_count;
    }
    m_handles[e] = m_set.end();
}

} // namespace veltrix::decimation
