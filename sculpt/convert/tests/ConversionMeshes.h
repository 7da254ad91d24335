#pragma once

#include "sculpt/convert/CompactLevelSet.h"
#include "sculpt/mesher/testing/TestMeshes.h"

namespace morvane::test {

/// The closed surface that the mesher makes of a sphere, in voxels.
MeshPosColor sphereMesh(float radius, const Vec3& centre = {});

/// Appends the other mesh's triangles.
void appendMesh(MeshPosColor& mesh, const MeshPosColor& other);

/// The distance from a point to the nearest triangle, by trying them all.
float bruteForceDistance(const MeshPosColor& mesh, const Vec3& point);

} // namespace morvane::test
