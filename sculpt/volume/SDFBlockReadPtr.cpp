/*
 * Fills whole voxel arrays from a block view: a stored array is copied, and an absent one is
 * replaced by a single value taken from the view's contents.
 */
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

} // namespace

void SDFBlockReadPtr::copyDistancesTo(IsoBlock& distances) const {
    // A block without stored distances is flat, so range().min holds for each of its voxels.
    copyOrFill(distances, distanceData(), range().min);
}

void SDFBlockReadPtr::copyColorsTo(ColorBlock& colors, uint32_t fillColor) const {
    copyOrFill(colors, colorData(), uniformColor(fillColor));
}

void SDFBlockReadPtr::expandColorsTo(ColorBlock& colors, uint32_t fillColor) const {
    copyOrFill(colors, colorData(), m_contents.hasCompressedColor ? fillColor : 0);
}

} // namespace morvane
