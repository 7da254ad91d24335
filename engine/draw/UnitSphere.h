#pragma once

#include <cstdint>
#include <vector>

#include "engine/math/Vec.h"

namespace morvane {

/// An icosahedron that is subdivided once: 42 vertices, 120 edges, and 80 triangles that face outwards.
struct UnitSphere {
    std::vector<Vec3> vertices;
    std::vector<uint32_t> edges;
    std::vector<uint32_t> triangles;
};

const UnitSphere& unitSphere();

} // namespace morvane
