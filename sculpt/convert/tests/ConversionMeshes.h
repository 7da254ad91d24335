#pragma once

#include "sculpt/convert/CompactLevelSet.h"

namespace morvane::test {

/// An axis-aligned box of 12 triangles that wind counter-clockwise seen from outside, all of one colour.
MeshPosColor boxMesh(const Vec3& min, const Vec3& max, uint32_t color = 0xff4070c0);

/// The closed surface that the mesher makes of a sphere, in voxels.
MeshPosColor sphereMesh(float radius, const Vec3& centre = {});

/// Appends the other mesh's triangles.
void appendMesh(MeshPosColor& mesh, const MeshPosColor& other);

/// The distance from a point to the nearest triangle, by trying them all.
float bruteForceDistance(const MeshPosColor& mesh, const Vec3& point);

} // namespace morvane::test
