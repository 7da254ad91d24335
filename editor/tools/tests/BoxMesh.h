#pragma once

#include <memory>

#include "engine/math/Vec.h"

namespace morvane {
class Mesh;
}

namespace morvane::test {

/// A closed box of half extents `half` about the origin, its triangles counter-clockwise from outside.
std::shared_ptr<const Mesh> boxMesh(Vec3 half);

} // namespace morvane::test
