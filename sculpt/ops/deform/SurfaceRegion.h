#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/math/OrientedBox3.h"
#include "engine/math/Sphere.h"
#include "sculpt/convert/CompactLevelSet.h"
#include "sculpt/ops/deform/Falloff.h"
#include "sculpt/volume/SculptState.h"

// The round trip of a surface tool's dab: choose the blocks whose surface a brush touches, gather their meshes into
// one, carve the region out of the layer, and turn the moved mesh back into distances. Everything is in the layer's
// voxels, on the sculpt thread; the workers only read the state or write disjoint blocks.

namespace morvane {

class SculptLevelSet;

namespace SurfaceDeformation {

/// The voxels that `box` reaches into: from the floor of its minimum to the ceiling of its maximum.
Aabb3i voxelsReachedBy(const Aabb3f& box);
/// The blocks that `box` reaches into, in voxels: from the block of its minimum to the block after that of its maximum.
VoxelBox blocksReachedBy(const Aabb3f& box);

/// Blocks whose finest surface meshes a region takes in, and the size of those meshes together.
struct BlocksAndMeshMetaData {
    /// In the order of the keys, so that the same blocks always give the same mesh, and the same dab the same result.
    std::vector<BlockKey> blockKeys;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
};

/// For each pose: a sphere of its scale at its position, or for a cube and a radial square the box along its axes whose
/// half extents are its scale. A capsule selects nothing.
BlocksAndMeshMetaData blocksForShapes(const SculptState& state, Shape shape, std::span<const Pose> poses);
/// The blocks whose surface bounds touch some sphere.
BlocksAndMeshMetaData blocksTouchingSpheres(const SculptState& state, std::span<const Sphere> spheres);
BlocksAndMeshMetaData blocksTouchingBoxes(const SculptState& state, std::span<const OrientedBox3> boxes);
/// The blocks whose surface bounds touch the box, less the excluded ones.
BlocksAndMeshMetaData blocksInBoxExcept(const SculptState& state, const Aabb3f& box,
                                        const std::unordered_set<BlockKey>& excluded);

/// Appends the finest surface meshes of the blocks, in voxels, opaque, block after block in the order given.
void appendMeshForBlocks(MeshPosColor& mesh, const SculptState& state, const BlocksAndMeshMetaData& blocks);

/// Cuts the union of the spheres and the boxes out of the blocks within the band, so that symmetric copies carve too.
/// The blocks that change are marked dirty.
void eraseBlocks(SculptLevelSet& levelSet, std::span<const BlockKey> blocks, std::span<const Sphere> spheres,
                 std::span<const OrientedBox3> boxes);

/// Puts each voxel of the blocks around `box` whose side of the surface is that of none of its six neighbours on their
/// side, keeping its distance from the surface. The blocks that change are marked dirty.
void removeLoneVoxels(SculptLevelSet& levelSet, const VoxelBox& box);

/// The distances of a mesh of a region of `levelSet` over `box`, the layer around the box telling which side of the
/// region's open cuts is inside. The mesh is moved by -box.min and snapped. Null, after a log line that names the
/// `tool` and says whether the layer is still consistent, when the conversion fails; a box too large to hold is refused
/// the same way. `debug`, when given, receives what the conversion saw, in the voxels of the box.
std::unique_ptr<CompactLevelSet> meshToCompactLevelSet(MeshPosColor& mesh, const VoxelBox& box,
                                                       const SculptLevelSet& levelSet,
                                                       const MeshToSdfDebug* debug = nullptr,
                                                       std::string_view tool = "SurfaceTool");

} // namespace SurfaceDeformation
} // namespace morvane
