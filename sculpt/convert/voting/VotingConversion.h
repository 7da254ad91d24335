#pragma once

#include <vector>

#include "sculpt/convert/CompactLevelSet.h"

namespace morvane {

/// What a conversion by vote makes of voxels where the rays along the three axes disagree.
enum class ConversionErrorPolicy : int32_t {
    /// Two votes of three decide.
    Ignore = 0,
    /// A disagreement farther than a twentieth of a voxel from the surface means that the meshes are not closed: the
    /// conversion fails, and so does one whose distances and spans do not agree.
    Fail = 1,
};

namespace CompactLevelSetDetails::CompactLevelSetInternal {

/// Fills a freshly made level set from meshes in its frame that need not be closed: each voxel is inside where rays
/// along at least two of the three axes say so. The meshes' vertices are snapped in place to 1/2048 of a voxel.
/// `Mesh` is `MeshPosColor` or `MeshPosColorUVWithTexture`. False, with the level set cleared, when the policy fails
/// the meshes; with `Ignore` always true.
template <class Mesh>
bool convertNonwatertightMeshesToSDF(CompactLevelSet& levelSet, const std::vector<Mesh*>& meshes,
                                     ConversionErrorPolicy policy);

} // namespace CompactLevelSetDetails::CompactLevelSetInternal
} // namespace morvane
