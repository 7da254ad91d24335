#pragma once

#include <span>
#include <vector>

#include "sculpt/mesher/MeshPosColor.h"
#include "sculpt/ops/deform/SurfaceDeformation.h"

// The deformations of a surface dab, on a mesh of the region under the brush in the layer's voxels. Each copy of the
// brush is a pose, and bit i of `mask` selects pose i; a vertex takes the effect of every selected pose in turn, the
// lowest first. The description's lengths are in voxels.

namespace morvane {

class SculptState;

namespace SurfaceDeformation {

/// For each pose, empty or one value for each vertex, which scales the displacement.
using TextureProjectionVertexAttributes = std::vector<std::vector<float>>;

/// A plane for each pose.
struct PosePlanes {
    std::vector<Vec3> origins;
    std::vector<Vec3> normals;
};

/// Raises along each pose's plane normal and tints.
void deformMorvane(const Desc& desc, std::span<const Pose> poses, uint32_t mask, MeshPosColor& mesh,
                   const TextureProjectionVertexAttributes& heights, std::span<const Vec3> planeNormals);
/// Raises along each vertex's own normal, weighing every pose where the vertex was before the call.
void deformInflate(const Desc& desc, std::span<const Pose> poses, uint32_t mask, MeshPosColor& mesh,
                   const TextureProjectionVertexAttributes& heights, std::span<const Vec3> vertexNormals);
/// Draws the vertices beyond each plane, which the caller has already offset, onto it.
void deformBuildup(const Desc& desc, std::span<const Pose> poses, uint32_t mask, MeshPosColor& mesh,
                   const TextureProjectionVertexAttributes& heights, const PosePlanes& planes);
/// For `Flatten`, `FlattenBelow` and `FlattenAbove`.
void deformFlatten(const Desc& desc, std::span<const Pose> poses, uint32_t mask, MeshPosColor& mesh,
                   const PosePlanes& planes);
/// Cuts or raises a groove along the line through each plane's origin. Colours stay.
void deformCrease(const Desc& desc, std::span<const Pose> poses, uint32_t mask, MeshPosColor& mesh,
                  const PosePlanes& planes);
/// Laplacian passes over a welded mesh, on the calling thread. A vertex of no triangle stays.
void deformSmooth(const Desc& desc, std::span<const Pose> poses, uint32_t mask, MeshPosColor& mesh);

/// A unit normal for each vertex from the state's distances; (0, 1, 0) where they give no direction.
std::vector<Vec3> computePerVertexNormals(const MeshPosColor& mesh, const SculptState& state);

/// Merges the vertices with equal positions, numbered in order of first appearance; the last one's colour stays.
MeshPosColor weldVertices(const MeshPosColor& mesh);

/// What the average plane under a brush is made of.
struct PlaneSums {
    Vec3 positionSum;
    Vec3 normalSum;
    int32_t positionCount = 0;
    int32_t normalCount = 0;
};

/// Adds the vertices within `scale × areaRadius` of the cursor, carried by `pose`, and the normals of those within
/// `scale × normalRadius` of the vertex nearest the cursor, turned by it.
PlaneSums accumulatePlaneSums(PlaneSums sums, const Pose& pose, Vec3 cursor, float scale, float areaRadius,
                              float normalRadius, std::span<const ColoredVertex> vertices,
                              std::span<const Vec3> normals);

} // namespace SurfaceDeformation
} // namespace morvane
