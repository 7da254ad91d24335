/*
 * Cuts large blocks into equal elements and threads the free ones of each block into a list
 * through their own memory. Allocation pops from the current block and moves to another only when
 * that one is used up. Release finds the owning block by address, and a block other than the
 * current one is freed with its last element. Each pool enters a global registry, through which
 * statistics are gathered.
 */
#include "engine/core/memory/PoolAllocator.h"

#include "engine/core/Assert.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <new>
#include <utility>

namespace morvane {
namespace {

constexpr std::size_t kMinElementsPerBlock = 32;

struct FreeElement {
    FreeElement* next;
};

struct Registry {
    std::mutex mutex;
    std::vector<const PoolAllocator*> pools;
};

Registry& registry() {
    // Never destroyed: pools may be owned by other statics.
    static auto* const instance = new Registry;
    return *instance;
}

/// For a counter with one writer, which needs no locked instruction.
void addTo(std::atomic<std::size_t>& counter, std::ptrdiff_t step) {
    counter.store(counter.load(std::memory_order_relaxed) + step, std::memory_order_relaxed);
}

} // namespace

struct PoolAllocator::Block {
    Block(std::size_t size, std::align_val_t blockAlignment)
        : alignment(blockAlignment), begin(static_cast<std::byte*>(operator new(size, alignment))), end(begin + size) {}
    Block(const Block&) = delete;
    ~Block() { operator delete(begin, alignment); }

    // std::less orders pointers into unrelated blocks too, which the built-in operator does not
    // promise.
    bool contains(const void* element) const { return !std::less<>()(element, begin) && std::less<>()(element, end); }

    void push(void* element) {
        freeHead = new (element) FreeElement{freeHead};
        ++freeCount;
    }
    void* pop() {
        --freeCount;
        return std::exchange(freeHead, freeHead->next);
    }

    const std::align_val_t alignment;
    std::byte* const begin;
    std::byte* const end;
    FreeElement* freeHead = nullptr;
    std::size_t freeCount = 0;
};

// A free element holds a FreeElement, which sets the least size and alignment. 48 bytes aligned to
// 8 give a stride of 48, and 16384 bytes then round up to 342 elements, a block of 16416 bytes.
PoolAllocator::PoolAllocator(std::string name, std::size_t elementSize, std::size_t alignment, std::size_t blockBytes)
    : m_name(std::move(name)),
      m_alignment(std::max(alignment, alignof(FreeElement))),
      m_stride((std::max(elementSize, sizeof(FreeElement)) + m_alignment - 1) & ~(m_alignment - 1)),
      m_elementsPerBlock(std::max((blockBytes + m_stride - 1) / m_stride, kMinElementsPerBlock)) {
    m_currentBlock = addBlock();
    // Registered last, as other threads may read the pool's statistics from here on, and a throw
    // from addBlock must leave no entry behind.
    const std::lock_guard lock(registry().mutex);
    registry().pools.push_back(this);
}

PoolAllocator::~PoolAllocator() {
    // Waits for a statisticsOfAllPools in progress, which reads the pool under this lock.
    const std::lock_guard lock(registry().mutex);
    std::erase(registry().pools, this);
}

void* PoolAllocator::allocate() {
    if (!m_currentBlock || m_currentBlock->freeCount == 0) m_currentBlock = roomiestBlock();
    addTo(m_usedCount, 1);
    return m_currentBlock->pop();
}

void PoolAllocator::release(void* element) {
    // The current block is kept even when wholly free, so alternating allocate and release does
    // not make and free a block each time.
    if (m_currentBlock && m_currentBlock->contains(element)) {
        m_currentBlock->push(element);
    } else {
        // Blocks are sorted and do not overlap, so only the last one that begins at or below the
        // element can hold it.
        auto block = firstBlockAbove(element);
        if (!MORVANE_VERIFY(block != m_blocks.begin() && (*--block)->contains(element), "Not an element of {}", m_name))
            return;
        (*block)->push(element);
        if ((*block)->freeCount == m_elementsPerBlock) {
            m_blocks.erase(block);
            addTo(m_blockCount, -1);
        }
    }
    addTo(m_usedCount, -1);
}

void PoolAllocator::clear() {
    m_blocks.clear();
    m_currentBlock = nullptr;
    m_usedCount = 0;
    m_blockCount = 0;
}

PoolAllocator::Block* PoolAllocator::roomiestBlock() {
    // After clear() there are no blocks and max_element returns the end, which leads to a new
    // block.
    const auto roomiest = std::ranges::max_element(m_blocks, {}, &Block::freeCount);
    return roomiest != m_blocks.end() && (*roomiest)->freeCount > 0 ? roomiest->get() : addBlock();
}

PoolAllocator::Block* PoolAllocator::addBlock() {
    auto block = std::make_unique<Block>(blockBytes(), std::align_val_t{m_alignment});
    for (std::byte* element = block->begin; element != block->end; element += m_stride)
        block->push(element);
    const auto position = firstBlockAbove(block->begin);
    Block* added = m_blocks.insert(position, std::move(block))->get();
    addTo(m_blockCount, 1);
    return added;
}

PoolAllocator::Blocks::iterator PoolAllocator::firstBlockAbove(const void* address) {
    return std::ranges::upper_bound(m_blocks, address, std::less<const void*>(), &Block::begin);
}

// Reads only constants and the two atomic counters, so it needs no lock, but the counters may be
// from different moments.
PoolAllocator::Statistics PoolAllocator::statistics() const {
    return {.name = m_name, .usedBytes = m_usedCount * m_stride, .reservedBytes = m_blockCount * blockBytes()};
}

std::vector<PoolAllocator::Statistics> PoolAllocator::statisticsOfAllPools() {
    const std::lock_guard lock(registry().mutex);
    std::vector<Statistics> all;
    for (const PoolAllocator* pool : registry().pools)
        all.push_back(pool->statistics());
    return all;
}

} // namespace morvane
