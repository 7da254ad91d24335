#pragma once

#include "sculpt/convert/CompactLevelSet.h"

namespace morvane {

class SculptLevelSet;

/// Where a conversion of a region cut out of a layer learns what lies beyond the region's box: in the layer around it.
struct SignSource {
    const SculptLevelSet* levelSet = nullptr;
    /// The layer's voxel at the level set's voxel (0, 0, 0).
    Vec3i offset;
};

/// Fills a freshly made level set from meshes in its frame: distances near the triangles, and the inside from rays
/// along x, or along z or y where the layer around a region leaves an x ray undecided. The meshes' vertices are
/// snapped in place to 1/2048 of a voxel. Overlapping meshes give their union. See `CompactLevelSet::convertMeshes`.
bool meshToSdf(CompactLevelSet& levelSet, const std::vector<MeshPosColor*>& meshes,
               const SignSource* signSource = nullptr, ComposedProgressTracker* progress = nullptr);

/// The multiple of 1/2048 nearest to a coordinate within the domain, exact halves away from zero.
float snapToConversionGrid(float coordinate);

} // namespace morvane
