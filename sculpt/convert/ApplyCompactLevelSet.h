#pragma once

#include <vector>

#include "engine/math/Sphere.h"
#include "sculpt/convert/CompactLevelSet.h"

// Writing a compact level set into a layer, cell by cell at a block-aligned offset: voxel (x, y, z) of the compact
// level set lands on voxel offset + (x, y, z) of the layer. Its distances are clamped to the band. Blocks that would
// not change are neither copied nor marked dirty; the others are marked dirty, and the caller updates the surface.

namespace morvane {

class CollectionProgressTracker;
class SculptLevelSet;

/// How a voxel of the source combines with the stored one.
enum class ApplyMode : int32_t {
    /// The source's distance and colour.
    Replace,
    /// The smaller distance; the source's colour where it is the smaller, or equal.
    Union,
    /// Where the source's inside reaches, the stored inside is cut away. Colours stay.
    Subtract,
};

/// True when every block was written. A cancellation through `progress` leaves the layer as it was and gives false.
bool apply(SculptLevelSet& levelSet, const CompactLevelSet& source, const Vec3i& offset, ApplyMode mode,
           CollectionProgressTracker* progress = nullptr);

/// The same, but only voxels within some sphere (at the radius included) change: for re-converting a region. With no
/// sphere nothing changes. False, with the layer as it was, when cancelled through `progress`.
bool applyWithinSpheres(SculptLevelSet& levelSet, const CompactLevelSet& source, const Vec3i& offset, ApplyMode mode,
                        const std::vector<Sphere>& spheres, CollectionProgressTracker* progress = nullptr);

} // namespace morvane
