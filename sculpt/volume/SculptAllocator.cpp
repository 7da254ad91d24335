/*
 * Stores block records and their optional arrays in four pools behind one spin lock. Creation
 * first makes room, the step that can throw, then takes indices and hands the record out with its
 * first share. A record that loses its last share is pushed without the lock onto a garbage list;
 * a sweep, on request or when an allocation finds no freed element, returns it and its arrays. A
 * writer expands a record to full arrays first and trims it to its range afterwards.
 */
#include "sculpt/volume/SculptAllocator.h"

#include <cstring>
#include <mutex>
#include <new>

namespace morvane {
namespace {

// With 32-byte records, 2 KiB voxel blocks and one-byte compressed colours, each of these counts
// starts a pool at 1 MiB: 32768 * 32, 512 * 2048 and 1048576 * 1 bytes.
constexpr uint32_t kInitialRecords = 1u << 15;
constexpr uint32_t kInitialVoxelBlocks = 512;
constexpr uint32_t kInitialCompressedColors = 1u << 20;

/// The same element, both absent, or equal byte for byte.
template <class Element>
bool sameElement(const BlockPool<Element>& pool, PoolIndex a, PoolIndex b) {
    // Two absent elements match here as well, so past this line at most one index is kNoElement,
    // and that must be ruled out before the pool is indexed.
    if (a == b) return true;
    return a != kNoElement && b != kNoElement && std::memcmp(&pool[a], &pool[b], sizeof(Element)) == 0;
}

// Clears the caller's index as it frees the element, so a second call on the same field does
// nothing instead of freeing the element twice. The caller holds m_lock.
void giveBack(SculptBlockAllocator& pool, PoolIndex& index) {
    if (index != kNoElement) pool.free(std::exchange(index, kNoElement));
}

} // namespace

bool SDFBlock::equals(const SculptAllocator& pools, const SDFBlock& other) const {
    return range.min == other.range.min && range.max == other.range.max &&
           sameElement(pools.isoBlocks(), isoBlock, other.isoBlock) &&
           sameElement(pools.colorBlocks(), colorBlock, other.colorBlock) &&
           sameElement(pools.compressedColorBlocks(), compressedColorBlock, other.compressedColorBlock);
}

SculptAllocator::SculptAllocator(const SculptPoolLimits& limits)
    : m_records("class SDFBlock", kInitialRecords, limits.records),
      m_isoBlocks("struct IsoBlock", kInitialVoxelBlocks, limits.voxelBlocks),
      m_colorBlocks("struct ColorBlock", kInitialVoxelBlocks, limits.voxelBlocks),
      m_compressedColorBlocks("struct CompressedColorBlock", kInitialCompressedColors, limits.records) {}

SharedRecord SculptAllocator::createRecord(const BlockContents& contents) {
    PoolIndex index = kNoElement, isoBlock = kNoElement, colorBlock = kNoElement, compressedColorBlock = kNoElement;
    {
        const std::lock_guard guard(m_lock);
        // Room is made in every pool concerned before the first index is taken: if one throws, no
        // element has been handed out, and the allocate calls below cannot fail.
        makeRoomIn(m_records);
        if (contents.distances) makeRoomIn(m_isoBlocks);
        if (contents.colors) makeRoomIn(m_colorBlocks);
        if (contents.hasCompressedColor) makeRoomIn(m_compressedColorBlocks);

        index = m_records.allocate();
        if (contents.distances) isoBlock = m_isoBlocks.allocate();
        if (contents.colors) colorBlock = m_colorBlocks.allocate();
        if (contents.hasCompressedColor) compressedColorBlock = m_compressedColorBlocks.allocate();
    }
    // The index belongs to this call alone until it is returned, so filling it needs no lock.
    // Construction also resets the counts and the garbage link that a reused element still
    // carries.
    new (&m_records[index]) SDFBlock{.range = contents.range,
                                     .isoBlock = isoBlock,
                                     .colorBlock = colorBlock,
                                     .compressedColorBlock = compressedColorBlock};
    if (contents.distances) m_isoBlocks[isoBlock] = *contents.distances;
    if (contents.colors) m_colorBlocks[colorBlock] = *contents.colors;
    return {*this, index};
}

std::vector<SharedRecord> SculptAllocator::createRecords(std::span<const BlockContents> contents) {
    struct Elements {
        PoolIndex record = kNoElement, isoBlock = kNoElement, colorBlock = kNoElement,
                  compressedColorBlock = kNoElement;
    };
    std::vector<Elements> made(contents.size());
    {
        const std::lock_guard guard(m_lock);
        size_t allocated = 0;
        try {
            for (; allocated < contents.size(); ++allocated) {
                const BlockContents& wanted = contents[allocated];
                makeRoomIn(m_records);
                if (wanted.distances) makeRoomIn(m_isoBlocks);
                if (wanted.colors) makeRoomIn(m_colorBlocks);
                if (wanted.hasCompressedColor) makeRoomIn(m_compressedColorBlocks);

                Elements& elements = made[allocated];
                elements.record = m_records.allocate();
                if (wanted.distances) elements.isoBlock = m_isoBlocks.allocate();
                if (wanted.colors) elements.colorBlock = m_colorBlocks.allocate();
                if (wanted.hasCompressedColor) elements.compressedColorBlock = m_compressedColorBlocks.allocate();
            }
        } catch (const SculptPoolExhausted&) {
            // Only the first entries, as many as were counted, own elements; the one that failed
            // threw in makeRoomIn, before it took any.
            for (Elements& elements : std::span(made).first(allocated)) {
                giveBack(m_isoBlocks, elements.isoBlock);
                giveBack(m_colorBlocks, elements.colorBlock);
                giveBack(m_compressedColorBlocks, elements.compressedColorBlock);
                giveBack(m_records, elements.record);
            }
            throw;
        }
    }
    std::vector<SharedRecord> records;
    records.reserve(contents.size());
    for (size_t index = 0; index < contents.size(); ++index) {
        const BlockContents& wanted = contents[index];
        const Elements& elements = made[index];
        new (&m_records[elements.record]) SDFBlock{.range = wanted.range,
                                                   .isoBlock = elements.isoBlock,
                                                   .colorBlock = elements.colorBlock,
                                                   .compressedColorBlock = elements.compressedColorBlock};
        if (wanted.distances) m_isoBlocks[elements.isoBlock] = *wanted.distances;
        if (wanted.colors) m_colorBlocks[elements.colorBlock] = *wanted.colors;
        records.emplace_back(*this, elements.record);
    }
    return records;
}

std::vector<SharedRecord> SculptAllocator::createRecords(std::span<const RecordStorage> storage) {
    std::vector<PoolIndex> indices;
    indices.reserve(storage.size());
    {
        const std::lock_guard guard(m_lock);
        try {
            for (const RecordStorage& wanted : storage) {
                makeRoomIn(m_records);
                if (wanted.hasDistances) makeRoomIn(m_isoBlocks);
                if (wanted.hasColors) makeRoomIn(m_colorBlocks);
                const PoolIndex index = m_records.allocate();
                // Constructed under the lock, unlike in the other overload, because the handler
                // below finds the elements to return in the records themselves.
                new (&m_records[index]) SDFBlock{
                    .range = {kOutsideDistance, kOutsideDistance},
                    .isoBlock = wanted.hasDistances ? m_isoBlocks.allocate() : kNoElement,
                    .colorBlock = wanted.hasColors ? m_colorBlocks.allocate() : kNoElement,
                };
                indices.push_back(index);
            }
        } catch (const SculptPoolExhausted&) {
            for (const PoolIndex index : indices) {
                giveBack(m_isoBlocks, m_records[index].isoBlock);
                giveBack(m_colorBlocks, m_records[index].colorBlock);
                m_records.free(index);
            }
            throw;
        }
    }
    std::vector<SharedRecord> records;
    records.reserve(indices.size());
    for (const PoolIndex index : indices)
        records.emplace_back(*this, index);
    return records;
}

void SculptAllocator::ensureFullStorage(PoolIndex index, uint32_t fillColor) {
    // The view is a copy from before the changes: its null pointers still tell below which arrays
    // are new, and hasCompressedColor still marks a solid block after that element is given back.
    const SDFBlockReadPtr trimmed = view(index);
    SDFBlock& record = m_records[index];
    {
        const std::lock_guard guard(m_lock);
        if (!trimmed.distanceData()) makeRoomIn(m_isoBlocks);
        if (!trimmed.colorData()) makeRoomIn(m_colorBlocks);

        if (!trimmed.distanceData()) record.isoBlock = m_isoBlocks.allocate();
        if (!trimmed.colorData()) record.colorBlock = m_colorBlocks.allocate();
        giveBack(m_compressedColorBlocks, record.compressedColorBlock);
    }
    if (!trimmed.distanceData()) trimmed.copyDistancesTo(m_isoBlocks[record.isoBlock]);
    if (!trimmed.colorData()) trimmed.expandColorsTo(m_colorBlocks[record.colorBlock], fillColor);
}

// Goes by the range alone and never reads the voxels, so the range must be current. A solid record
// must arrive without a compressed element, as ensureFullStorage leaves it, since the index is
// overwritten.
void SculptAllocator::releaseUnusedStorage(PoolIndex index) noexcept {
    SDFBlock& record = m_records[index];
    const std::lock_guard guard(m_lock);
    if (record.range.isFlat()) giveBack(m_isoBlocks, record.isoBlock);
    if (record.range.isOutside()) giveBack(m_colorBlocks, record.colorBlock);
    if (record.range.isSolid()) {
        try {
            // Allocated before the colours are given back, so a failure leaves the record with its
            // full array instead of with neither.
            record.compressedColorBlock = m_compressedColorBlocks.allocate();
            giveBack(m_colorBlocks, record.colorBlock);
        } catch (const SculptPoolExhausted&) {
            // The block keeps its full colours, which is as correct.
        }
    }
}

void SculptAllocator::sweepUnreferencedBlocks() {
    const std::lock_guard guard(m_lock);
    sweepWhileLocked();
}

size_t SculptAllocator::usedBytes() const {
    const std::lock_guard guard(m_lock);
    return m_records.usedBytes() + m_isoBlocks.usedBytes() + m_colorBlocks.usedBytes() +
           m_compressedColorBlocks.usedBytes();
}

// Pushes onto a lock-free stack: with 7 at the head, adding 3 links 3 to 7 and makes 3 the head.
// The reference is to the record's own link, so a failed exchange stores the newer head there for
// the retry. Release order makes the link visible to the sweep that acquires the head.
void SculptAllocator::addGarbage(PoolIndex index) {
    PoolIndex& next = m_records[index].nextGarbage;
    next = m_garbage.load(std::memory_order_relaxed);
    while (!m_garbage.compare_exchange_weak(next, index, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

void SculptAllocator::sweepWhileLocked() {
    if (m_garbage.load(std::memory_order_relaxed) == kNoElement) return;
    // Takes the whole list at once, so pushes from other threads, and records put back below, go
    // to a new list and the loop ends.
    for (PoolIndex next = m_garbage.exchange(kNoElement, std::memory_order_acquire); next != kNoElement;) {
        SDFBlock& record = m_records[next];
        // Reads the link before addGarbage can overwrite it or the record is freed for reuse.
        const PoolIndex index = std::exchange(next, record.nextGarbage);
        if (record.useCount != 0) {
            // A writer still holds a block that another edit has replaced.
            addGarbage(index);
            continue;
        }
        giveBack(m_isoBlocks, record.isoBlock);
        giveBack(m_colorBlocks, record.colorBlock);
        giveBack(m_compressedColorBlocks, record.compressedColorBlock);
        m_records.free(index);
    }
}

// If the sweep frees something in this pool, growIfFull returns at once, so the pool grows only
// when it has neither a freed nor a committed fresh element left. The caller holds m_lock.
void SculptAllocator::makeRoomIn(SculptBlockAllocator& pool) {
    if (!pool.hasFreedElements()) sweepWhileLocked();
    pool.growIfFull();
}

} // namespace morvane
