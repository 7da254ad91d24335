#pragma once

#include "sculpt/kernels/Kernels.h"
#include "sculpt/ops/csg/CsgTree.h"

namespace morvane {

using CsgOutlineVertex = ColoredVertex;

/// White line segments, two vertices each, along which the surface of a well-formed tree crosses the three middle
/// planes of its bounds. A tree with flat bounds has none.
std::vector<CsgOutlineVertex> csgTreeOutline(const CsgTree& tree);

} // namespace morvane
