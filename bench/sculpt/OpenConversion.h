#pragma once

#include "sculpt/mesher/MeshPosColor.h"

namespace morvane::bench {

/// The body's finest mesh with the cap within 30° of +z cut away, so that it is open. Made once.
const MeshPosColor& openBodyMesh();

} // namespace morvane::bench
