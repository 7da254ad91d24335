#pragma once

#include <atomic>
#include <span>
#include <utility>
#include <vector>

#include "engine/core/async/SpinLock.h"
#include "sculpt/volume/SDFBlockReadPtr.h"
#include "sculpt/volume/SculptBlockAllocator.h"

namespace morvane {

class SharedRecord;

/// The storage that a record filled in place by its maker is to have.
struct RecordStorage {
    bool hasDistances = false;
    bool hasColors = false;
};

/// The most elements that the pools can hold. Address space is reserved for all of them at once.
struct SculptPoolLimits {
    /// For records and for compressed colours.
    uint32_t records = 1u << 29;
    /// For blocks of distances and for blocks of colours, 2 KiB each.
    uint32_t voxelBlocks = 1u << 29;
};

/// The storage of the blocks of all layers. Elements never move. Any thread may create, read, share and release
/// records. Whatever allocates throws `SculptPoolExhausted` when a pool cannot grow, and then has changed nothing.
class SculptAllocator {
public:
    explicit SculptAllocator(const SculptPoolLimits& limits = {});

    SharedRecord createRecord(const BlockContents& contents);
    /// As `createRecord` for each of `contents`, in order, under one lock: for makers on many threads at once.
    std::vector<SharedRecord> createRecords(std::span<const BlockContents> contents);
    /// Creates many records under one lock, for a maker that fills them at once on several threads. Their storage holds
    /// whatever it held and their ranges are outside, until the maker writes them, before it shares the records.
    std::vector<SharedRecord> createRecords(std::span<const RecordStorage> storage);

    /// `kNoElement` gives the view of a missing block.
    SDFBlockReadPtr view(PoolIndex index) const {
        if (index == kNoElement) return {};
        const SDFBlock& record = m_records[index];
        return {index,
                {.range = record.range,
                 .distances = record.isoBlock == kNoElement ? nullptr : &m_isoBlocks[record.isoBlock],
                 .colors = record.colorBlock == kNoElement ? nullptr : &m_colorBlocks[record.colorBlock],
                 .hasCompressedColor = record.compressedColorBlock != kNoElement}};
    }

    void addShares(PoolIndex index, int count = 1) {
        m_records[index].shareCount.fetch_add(count, std::memory_order_relaxed);
    }

    /// A record that loses its last share waits for the sweep.
    void removeShares(PoolIndex index, int count = 1) {
        if (m_records[index].shareCount.fetch_sub(count, std::memory_order_acq_rel) == count) addGarbage(index);
    }

    bool isShared(PoolIndex index) const { return m_records[index].shareCount.load(std::memory_order_acquire) != 1; }

    /// Gives an unshared record distances and colours for all its voxels; those of a solid block get `fillColor`.
    void ensureFullStorage(PoolIndex index, uint32_t fillColor);
    /// Trims the storage of an unshared record to what its range needs.
    void releaseUnusedStorage(PoolIndex index) noexcept;

    /// Returns the records that nothing shares to the pools, with their storage. Its cost follows their number. It also
    /// runs whenever an allocation would otherwise touch fresh memory.
    void sweepUnreferencedBlocks();

    BlockPool<SDFBlock>& records() { return m_records; }
    BlockPool<IsoBlock>& isoBlocks() { return m_isoBlocks; }
    BlockPool<ColorBlock>& colorBlocks() { return m_colorBlocks; }
    const BlockPool<SDFBlock>& records() const { return m_records; }
    const BlockPool<IsoBlock>& isoBlocks() const { return m_isoBlocks; }
    const BlockPool<ColorBlock>& colorBlocks() const { return m_colorBlocks; }
    const BlockPool<CompressedColorBlock>& compressedColorBlocks() const { return m_compressedColorBlocks; }

    /// The bytes of all elements in use, garbage included.
    size_t usedBytes() const;

private:
    void addGarbage(PoolIndex index);
    void sweepWhileLocked();
    void makeRoomIn(SculptBlockAllocator& pool);

    BlockPool<SDFBlock> m_records;
    BlockPool<IsoBlock> m_isoBlocks;
    BlockPool<ColorBlock> m_colorBlocks;
    BlockPool<CompressedColorBlock> m_compressedColorBlocks;
    /// Guards the pools' bookkeeping, not their elements.
    alignas(64) mutable SpinLock m_lock;
    /// The head of the list through `SDFBlock::nextGarbage`.
    std::atomic<PoolIndex> m_garbage = kNoElement;
};

/// One share of a record, which keeps it alive and unchanged. The pools must outlive it.
class SharedRecord {
public:
    SharedRecord() = default;
    SharedRecord(SculptAllocator& pools, PoolIndex index) : m_pools(&pools), m_index(index) { pools.addShares(index); }
    SharedRecord(const SharedRecord& other) : m_pools(other.m_pools), m_index(other.m_index) {
        if (*this) m_pools->addShares(m_index);
    }
    SharedRecord(SharedRecord&& other) noexcept
        : m_pools(other.m_pools), m_index(std::exchange(other.m_index, kNoElement)) {}
    SharedRecord& operator=(SharedRecord other) noexcept {
        std::swap(m_pools, other.m_pools);
        std::swap(m_index, other.m_index);
        return *this;
    }
    ~SharedRecord() {
        if (*this) m_pools->removeShares(m_index);
    }

    explicit operator bool() const { return m_index != kNoElement; }
    PoolIndex index() const { return m_index; }

private:
    SculptAllocator* m_pools = nullptr;
    PoolIndex m_index = kNoElement;
};

} // namespace morvane
