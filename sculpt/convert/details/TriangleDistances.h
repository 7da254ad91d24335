#pragma once

#include <span>
#include <vector>

#include "sculpt/convert/CompactLevelSet.h"
#include "sculpt/convert/textured/TexturedSculptMesh.h"

namespace morvane {
class CollectionProgressTracker;
}

namespace morvane::CompactLevelSetDetails {

/// The triangles that may lie within the band of some voxel of one cell, by the position of their first index.
struct TriangleBucket {
    Vec3i origin;
    std::vector<uint32_t> triangles;
};

/// The buckets of the cells of a box of `size` that some triangle reaches, in cell order, x fastest, each list in the
/// order of the mesh. A triangle without area reaches none.
template <class Mesh>
std::vector<TriangleBucket> bucketTrianglesPerBlock(const Mesh& mesh, const Vec3i& size);

/// Writes into a block whose first voxel is at `origin` the distances to the listed triangles and the colours there,
/// where they are nearer than what the block holds: the vertex colours' blend times the texture, opaque.
void calcTexturedBlockDistances(const MeshPosColorUVWithTexture& mesh, std::span<const uint32_t> triangles,
                                const Vec3i& origin, CompactLevelSet::Block& block);

/// Gives every cell within the band of a triangle a block, and its voxels within the band the distance to the nearest
/// triangle and that point's colour, keeping what is nearer already. False when cancelled; the blocks made so far stay.
/// A textured mesh's colour is its vertex colour times its texture at the nearest point.
template <class Mesh>
bool calcDistanceToTriangles(CompactLevelSet& target, const Mesh& mesh, CollectionProgressTracker* progress = nullptr);

} // namespace morvane::CompactLevelSetDetails
