#include "sculpt/volume/SDFBlockReadPtr.h"

#include <cstring>

namespace morvane {
namespace {

template <class Voxels>
void copyOrFill(Voxels& target, const Voxels* source, typename Voxels::value_type fallback) {
    if (source) {
        target = *source;
    } else {
        target.fill(fallback);
    }
}

template <class Voxels>
bool sameBytes(const Voxels* a, const Voxels* b) {
    return a == b || (a && b && std::memcmp(a, b, sizeof(Voxels)) == 0);
}

} // namespace

void SDFBlockReadPtr::copyDistancesTo(IsoBlock& distances) const {
    copyOrFill(distances, distanceData(), range().min);
}

void SDFBlockReadPtr::copyColorsTo(ColorBlock& colors, uint32_t fillColor) const {
    copyOrFill(colors, colorData(), uniformColor(fillColor));
}

void SDFBlockReadPtr::expandColorsTo(ColorBlock& colors, uint32_t fillColor) const {
    copyOrFill(colors, colorData(), m_contents.hasCompressedColor ? fillColor : 0);
}

bool SDFBlockReadPtr::equals(const SDFBlockReadPtr& other) const {
    return range() == other.range() && m_contents.hasCompressedColor == other.m_contents.hasCompressedColor &&
           sameBytes(distanceData(), other.distanceData()) && sameBytes(colorData(), other.colorData());
}

} // namespace morvane
