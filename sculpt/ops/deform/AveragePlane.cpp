/*
 * Fits a plane to the surface under a brush in two passes over the placed layers. The first finds
 * the mesh vertex closest to the brush among all instances; the second pools positions and normals
 * from all of them in scene space and averages them.
 */
#include "sculpt/ops/deform/AveragePlane.h"

#include <limits>

#include "sculpt/ops/deform/DeformationKernels.h"
#include "sculpt/ops/deform/SurfaceRegion.h"

namespace morvane::SurfaceDeformation {

std::optional<AveragePlane> sampleAveragePlane(const AveragePlaneQuery& query,
                                               std::span<const SampledInstance> instances) {
    float nearest = std::numeric_limits<float>::max();
    std::optional<Vec3> closest;
    for (const SampledInstance& instance : instances) {
        const Pose brush = instance.sceneToVoxel * query.brushPose;
        MeshPosColor mesh;
        appendMeshForBlocks(mesh, *instance.state, blocksForShapes(*instance.state, query.shape, std::span(&brush, 1)));
        const float toScene = std::abs(instance.sceneToVoxel.inverse().scale);
        for (const ColoredVertex& vertex : mesh.vertices) {
            // Distances are measured in each layer's voxels, so they are scaled to scene units
            // before instances of different scale are compared.
            const float distance = length(vertex.position - brush.position) * toScene;
            if (distance >= nearest) continue;
            nearest = distance;
            closest = instance.sceneToVoxel.inverse().transformPoint(vertex.position);
        }
    }
    if (!closest) return std::nullopt;

    PlaneSums sums;
    for (const SampledInstance& instance : instances) {
        Pose brush = instance.sceneToVoxel * query.brushPose;
        // Moved before the blocks are chosen, so that both the mesh and the averaging follow the
        // new centre. This needs the closest point of all instances, hence the separate first
        // pass.
        if (query.centreOnSurface) brush.position = instance.sceneToVoxel.transformPoint(*closest);
        MeshPosColor mesh;
        appendMeshForBlocks(mesh, *instance.state, blocksForShapes(*instance.state, query.shape, std::span(&brush, 1)));
        if (mesh.indices.empty()) continue;
        sums = accumulatePlaneSums(sums, instance.sceneToVoxel.inverse(), brush.position, std::abs(brush.scale),
                                   query.positionRadiusFactor, query.normalRadiusFactor, mesh.vertices,
                                   computePerVertexNormals(mesh, *instance.state));
    }
    // A closest point may exist while no vertex lies within the averaging radius; this return
    // avoids dividing by zero.
    if (sums.positionCount == 0 || sums.normalCount == 0) return std::nullopt;
    return AveragePlane{.cursorPose = query.brushPose,
                        .closestPointOnSurface = *closest,
                        .origin = sums.positionSum / float(sums.positionCount),
                        .normal = normalize(sums.normalSum / float(sums.normalCount))};
}

} // namespace morvane::SurfaceDeformation
