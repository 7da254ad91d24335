#pragma once

#include "sculpt/mesher/MeshPosColor.h"

namespace morvane {

class SculptState;

/// The meshes that a state holds at one level of detail (0 to 3), as one mesh in voxels with opaque colours. Nothing is
/// meshed anew. Vertices on the seams between blocks are repeated, with positions that are equal bit for bit. Any
/// thread that holds the state may call it.
MeshPosColor extractSurfaceMesh(const SculptState& state, int level = 0);

} // namespace morvane
