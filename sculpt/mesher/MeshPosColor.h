#pragma once

#include <vector>

#include "sculpt/kernels/Kernels.h"

namespace morvane {

/// A plain triangle mesh. Triangles run counter-clockwise when seen from outside.
struct MeshPosColor {
    std::vector<ColoredVertex> vertices;
    std::vector<uint32_t> indices;

    size_t triangleCount() const { return indices.size() / 3; }
};

} // namespace morvane
