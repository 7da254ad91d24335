#pragma once

#include "engine/core/Namespaces.h"

namespace morvane {
class PrimitiveDraw;
}

namespace morvane::warp {

/// What the last warp of each layer showed of its work, as its developer switches asked: its points, spans, boxes and
/// spheres, in the world. Main thread.
void drawDebugVisuals(PrimitiveDraw& primitives);

} // namespace morvane::warp
