#pragma once

#include "sculpt/volume/SDFBlock.h"

namespace morvane {

/// A view of one block, free to make and copy on any thread. It is valid for as long as a state holds the block: for a
/// level set's current state, until the next edit. The view of a missing block is false and reads as outside.
class SDFBlockReadPtr {
public:
    SDFBlockReadPtr() = default;
    SDFBlockReadPtr(PoolIndex recordIndex, const BlockContents& contents)
        : m_contents(contents), m_recordIndex(recordIndex) {}

    explicit operator bool() const { return m_recordIndex != kNoElement; }
    PoolIndex recordIndex() const { return m_recordIndex; }
    const BlockContents& contents() const { return m_contents; }
    const DistanceRange& range() const { return m_contents.range; }

    /// Null when the block is flat.
    const IsoBlock* distanceData() const { return m_contents.distances; }
    /// Null when the block is solid or outside.
    const ColorBlock* colorData() const { return m_contents.colors; }

    float distance(int voxel) const { return distanceData() ? (*distanceData())[voxel] : range().min; }

    /// A solid block reads as `fillColor`, an outside one as opaque black, and a missing one as zero.
    uint32_t color(int voxel, uint32_t fillColor) const {
        if (colorData()) return (*colorData())[voxel];
        return *this ? uniformColor(fillColor) : 0;
    }

    void copyDistancesTo(IsoBlock& distances) const;
    /// A solid block gives `fillColor`, and any other without colours opaque black.
    void copyColorsTo(ColorBlock& colors, uint32_t fillColor) const;
    /// The colours that an edit of the block starts from: `fillColor` for a solid block, zero for an outside one.
    void expandColorsTo(ColorBlock& colors, uint32_t fillColor) const;

private:
    uint32_t uniformColor(uint32_t fillColor) const { return m_contents.hasCompressedColor ? fillColor : kOpaqueBlack; }

    BlockContents m_contents;
    PoolIndex m_recordIndex = kNoElement;
};

} // namespace morvane
