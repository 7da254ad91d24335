#pragma once

#include "sculpt/mesher/MeshPosColor.h"

namespace morvane::test {

/// An axis-aligned box of 12 triangles that wind counter-clockwise seen from outside, all of one colour.
MeshPosColor boxMesh(const Vec3& min, const Vec3& max, uint32_t color = 0xff4070c0);

/// The triangles of an OBJ file of plain "v" and "f" lines, scaled, in opaque white. Empty when the file is missing.
MeshPosColor readObj(const char* path, float scale);

} // namespace morvane::test
