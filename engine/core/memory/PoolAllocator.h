#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace morvane {

/// Hands out elements of one size from large blocks. It has no lock: its owner serialises its use.
class PoolAllocator {
public:
    struct Statistics {
        std::string name;
        std::size_t usedBytes = 0;
        std::size_t reservedBytes = 0;
    };

    /// `alignment` is a power of two. `blockBytes` is rounded up to whole elements, at least 32.
    PoolAllocator(std::string name, std::size_t elementSize, std::size_t alignment, std::size_t blockBytes);
    PoolAllocator(const PoolAllocator&) = delete;
    PoolAllocator& operator=(const PoolAllocator&) = delete;
    ~PoolAllocator();

    /// Uninitialised memory. Throws `std::bad_alloc`.
    void* allocate();
    void release(void* element);
    /// Frees every block, with the elements still in use.
    void clear();

    std::size_t stride() const { return m_stride; }

    /// These two may be called from any thread. The pools come in order of creation.
    Statistics statistics() const;
    static std::vector<Statistics> statisticsOfAllPools();

private:
    struct Block;
    using Blocks = std::vector<std::unique_ptr<Block>>;

    Block* roomiestBlock();
    Block* addBlock();
    Blocks::iterator firstBlockAbove(const void* address);
    std::size_t blockBytes() const { return m_elementsPerBlock * m_stride; }

    const std::string m_name;
    const std::size_t m_alignment;
    const std::size_t m_stride;
    const std::size_t m_elementsPerBlock;
    Blocks m_blocks; ///< By address.
    Block* m_currentBlock = nullptr;
    std::atomic<std::size_t> m_usedCount = 0;
    std::atomic<std::size_t> m_blockCount = 0;
};

} // namespace morvane
