#pragma once

#include "engine/math/OrientedBox3.h"
#include "sculpt/ops/csg/CsgTree.h"

namespace morvane {

struct CsgBound {
    OrientedBox3 box;
    /// The box holds all that is not solid, rather than the solid.
    bool complement = false;
};

/// The box of the primitive's shape in the tree's space. It is empty for a shape without one.
OrientedBox3 csgPrimitiveBounds(const CsgPrimitive& primitive);

CsgBound combineCsgBounds(CsgBound a, CsgBinaryOp op, CsgBound b, float radius);

} // namespace morvane
