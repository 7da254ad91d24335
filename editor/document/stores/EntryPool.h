#pragma once

#include "engine/core/Namespaces.h"
#include "engine/core/async/Function.h"
#include "engine/core/containers/StableArray.h"

#include <atomic>
#include <vector>

namespace zq {

/// Runs the job at once on the main thread, and from any other hands it to the main thread's executor.
void runOnMainThread(Function<void()> job);

/// The slots of a store. Slot 0 is a placeholder, so that index 0 can mean none. The main thread takes and recycles
/// slots, while any thread may look up one that it holds a reference to.
template <class Entry>
class EntryPool {
public:
    EntryPool() { append(); }

    uint32_t size() const { return m_size.load(std::memory_order_acquire); }
    /// The entries that are in use, or on their way back from another thread.
    uint32_t usedCount() const { return size() - 1 - uint32_t(m_freeIndices.size()); }
    Entry& operator[](uint32_t index) { return m_entries[index]; }

    /// The slot that was recycled last, or a new one.
    uint32_t take() {
        if (m_freeIndices.empty()) return append();
        const uint32_t index = m_freeIndices.back();
        m_freeIndices.pop_back();
        return index;
    }
    void recycle(uint32_t index) { m_freeIndices.push_back(index); }

private:
    uint32_t append() {
        m_entries.resize(size() + 1);
        return m_size++;
    }

    StableArray<Entry> m_entries;
    std::atomic<uint32_t> m_size = 0;
    std::vector<uint32_t> m_freeIndices;
};

} // namespace zq
