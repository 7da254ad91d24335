#pragma once

#include <functional>

#include "sculpt/volume/SculptLevelSet.h"

namespace morvane::test {

inline constexpr uint32_t kClayColor = 0xff4070c0;

/// A shape whose distance is known exactly, in voxels.
struct AnalyticShape {
    /// It must not change faster than a true distance does.
    std::function<float(const Vec3&)> distance;
    Aabb3f bounds;
    std::function<uint32_t(const Vec3&)> color = [](const Vec3&) { return kClayColor; };
};

AnalyticShape analyticSphere(float radius, const Vec3& centre = {});
AnalyticShape analyticBox(const Vec3& halfSize, const Vec3& centre = {});
/// Around the z axis.
AnalyticShape analyticTorus(float majorRadius, float minorRadius, const Vec3& centre = {});

/// Unites the shape with the volume by plain sampling. The surface is not updated.
void addShape(SculptLevelSet& levelSet, const AnalyticShape& shape);

/// The largest difference between the volume and the shape, clamped to the band, over the blocks of both.
float largestDistanceError(const BlockMap& blocks, const AnalyticShape& shape);

/// The gradient of the distances at a point, as the surface's normals take it: the differences across each of the
/// eight voxels around the point, from the voxels on either side, blended trilinearly.
Vec3 distanceGradient(const BlockMap& blocks, const Vec3& point);
/// The same at a vertex of the mesh of `level`, whose cells are 2^level voxels wide: near a rim, a coarser level adds
/// the gradients a cell away on either side along the surface, at most two voxels, in the direction of each axis laid
/// onto the surface and weighed by how flat it lies.
Vec3 distanceGradient(const BlockMap& blocks, const Vec3& point, int level);

/// The enclosed volume in cubic voxels, estimated from the distances alone.
double voxelVolume(const BlockMap& blocks);

/// Whether both have the same blocks with the same distances, bit for bit.
bool sameDistances(const BlockMap& a, const BlockMap& b);

/// A digest of all keys, distances and colours, to show that a state has not changed.
uint64_t fingerprint(const BlockMap& blocks);

/// What a scene file keeps of a layer: every distance, bit for bit, and the red, green and blue of the voxels inside,
/// but those of solid blocks. Outside the surface a file keeps no colour, and it keeps no alpha.
uint64_t keptFingerprint(const BlockMap& blocks);

} // namespace morvane::test
