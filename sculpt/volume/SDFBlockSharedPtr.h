#pragma once

#include <utility>

#include "sculpt/volume/SculptAllocator.h"

namespace morvane {

/// Holds a block for writing in place, from `SculptLevelSet::getWritableBlock`. While any handle lives the block has
/// all its distances and colours; the last one to go trims them. Drop every handle before the state is shared or
/// meshed.
class SDFBlockSharedPtr {
public:
    SDFBlockSharedPtr() = default;

    SDFBlockSharedPtr(SculptAllocator& pools, BlockKey key, PoolIndex recordIndex, uint32_t fillColor)
        : m_pools(&pools), m_key(key), m_recordIndex(recordIndex) {
        if (record().useCount == 0) pools.ensureFullStorage(recordIndex, fillColor);
        ++record().useCount;
    }

    SDFBlockSharedPtr(const SDFBlockSharedPtr& other)
        : m_pools(other.m_pools), m_key(other.m_key), m_recordIndex(other.m_recordIndex) {
        if (m_pools) ++record().useCount;
    }

    SDFBlockSharedPtr(SDFBlockSharedPtr&& other) noexcept { swap(other); }

    SDFBlockSharedPtr& operator=(SDFBlockSharedPtr other) noexcept {
        swap(other);
        return *this;
    }

    ~SDFBlockSharedPtr() {
        if (m_pools && --record().useCount == 0) m_pools->releaseUnusedStorage(m_recordIndex);
    }

    explicit operator bool() const { return m_pools != nullptr; }
    BlockKey key() const { return m_key; }
    PoolIndex recordIndex() const { return m_recordIndex; }

    IsoBlock& distances() const { return m_pools->isoBlocks()[record().isoBlock]; }
    ColorBlock& colors() const { return m_pools->colorBlocks()[record().colorBlock]; }
    const DistanceRange& range() const { return record().range; }

    /// Call it after writing distances: the range decides what is kept.
    void updateRange() const { record().range = DistanceRange::of(distances()); }

private:
    SDFBlock& record() const { return m_pools->records()[m_recordIndex]; }

    void swap(SDFBlockSharedPtr& other) noexcept {
        std::swap(m_pools, other.m_pools);
        std::swap(m_key, other.m_key);
        std::swap(m_recordIndex, other.m_recordIndex);
    }

    SculptAllocator* m_pools = nullptr;
    BlockKey m_key = ~BlockKey{0};
    PoolIndex m_recordIndex = kNoElement;
};

} // namespace morvane
