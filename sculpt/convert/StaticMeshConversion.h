#pragma once

#include <memory>
#include <vector>

#include "sculpt/convert/CompactLevelSet.h"

namespace morvane {

/// Fits the meshes into a level set of `size` voxels and converts them: their box fills the voxels 0 to size - 1 along
/// its tightest axis with one uniform scale, centred on the others, so the shape keeps its proportions and its
/// handedness. The vertices are moved in place. Null for meshes without extent or that cannot be converted.
std::unique_ptr<CompactLevelSet> convertStaticMeshToSculpt(std::vector<MeshPosColor>& meshes, Vec3i size);

} // namespace morvane
