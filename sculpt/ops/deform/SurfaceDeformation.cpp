#include "sculpt/ops/deform/SurfaceDeformation.h"

#include <cmath>

#include "sculpt/convert/ApplyCompactLevelSet.h"
#include "sculpt/ops/deform/DeformationKernels.h"
#include "sculpt/ops/deform/SurfaceRegion.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace morvane::SurfaceDeformation {
namespace {

/// The blocks whose surface a dab must see around the changed triangles, beyond what its brush selects.
constexpr int kChangeMargin = 2;

int alignDown(int value) {
    return value & ~(kBlockSize - 1);
}

Vec3i floorVoxel(Vec3 point) {
    return {int(std::floor(point.x)), int(std::floor(point.y)), int(std::floor(point.z))};
}

Vec3i ceilVoxel(Vec3 point) {
    return {int(std::ceil(point.x)), int(std::ceil(point.y)), int(std::ceil(point.z))};
}

/// From the block of the minimum to the block after that of the maximum.
VoxelBox alignToBlocks(const Aabb3f& box) {
    const Vec3i low = floorVoxel(box.min), high = ceilVoxel(box.max);
    VoxelBox aligned;
    for (int axis = 0; axis < 3; ++axis) {
        aligned.min[axis] = alignDown(low[axis]);
        aligned.max[axis] = alignDown(high[axis]) + kBlockSize;
    }
    return aligned;
}

bool needsPlane(const Desc& desc) {
    switch (desc.deformationMode) {
        case DeformationMode::Inflate:
        case DeformationMode::Smooth: return desc.heightTexture && desc.heightTexture->alignToPlane;
        default: return true;
    }
}

bool usesHeightTexture(const Desc& desc) {
    return desc.heightTexture && desc.heightTexture->projector;
}

/// The carving shapes of a region: spheres for a round brush, boxes for the square ones.
struct RegionShapes {
    std::vector<Sphere> spheres;
    std::vector<OrientedBox3> boxes;
    std::vector<Pose> grownPoses;
};

RegionShapes regionShapes(const Desc& desc, std::span<const Pose> poses, uint32_t mask) {
    // The brush reaches a little beyond its radius, where the mesh must still be whole.
    constexpr float kGrowth = 8;
    RegionShapes shapes;
    for (uint32_t rest = mask; rest; rest &= rest - 1) {
        const auto index = size_t(std::countr_zero(rest));
        if (index >= poses.size()) break;
        Pose grown = poses[index];
        grown.scale += std::copysign(kGrowth, grown.scale);
        shapes.grownPoses.push_back(grown);
        const float radius = std::abs(grown.scale);
        if (desc.shape == Shape::Sphere) {
            shapes.spheres.push_back({grown.position, radius});
        } else {
            const Quat& turn = grown.rotation;
            shapes.boxes.push_back(
                {.axes = Mat3{normalize(turn.xAxis()), normalize(turn.yAxis()), normalize(turn.zAxis())},
                 .center = grown.position,
                 .halfExtents = Vec3(radius)});
        }
    }
    return shapes;
}

/// Turns a pose so that its z axis is the normal, keeping its position and scale.
Pose alignedToPlane(const Pose& pose, Vec3 normal) {
    const Vec3 x = normalize(cross(pose.rotation.yAxis(), normal));
    const Vec3 y = cross(normal, x);
    return {quatFromBasis(x, y, normal), pose.position, pose.scale};
}

} // namespace

PosePlanes planesForPoses(const AveragePlane& plane, const Pose& sceneToVoxel, std::span<const Pose> poses) {
    PosePlanes planes;
    const Vec3 origin = sceneToVoxel.transformPoint(plane.origin);
    const Vec3 normal = sceneToVoxel.transformDirection(plane.normal);
    for (size_t i = 0; i < poses.size(); ++i) {
        if (i == 0) {
            planes.origins.push_back(origin);
            planes.normals.push_back(normal);
            continue;
        }
        const Pose toCopy = poses[i] * poses[0].inverse();
        planes.origins.push_back(toCopy.transformPoint(origin));
        planes.normals.push_back(toCopy.transformDirection(normal));
    }
    return planes;
}

Result deformRegion(const Desc& desc, SculptLevelSet& levelSet, uint32_t mask, const Pose& sceneToVoxel) {
    const std::optional<AveragePlane> plane =
        desc.averagePlane ? desc.averagePlane->get() : std::optional<AveragePlane>();
    PosePlanes planes;
    if (needsPlane(desc)) {
        if (!plane) return {};
        planes = planesForPoses(*plane, sceneToVoxel, desc.deformerPoses);
    }
    std::vector<Pose> poses = desc.deformerPoses;
    if (desc.anchorDeformerOnClosestPoint) {
        if (!plane || poses.empty()) return {};
        const Vec3 anchor = sceneToVoxel.transformPoint(plane->closestPointOnSurface);
        const Pose first = poses[0];
        for (size_t i = 0; i < poses.size(); ++i)
            poses[i].position = i == 0 ? anchor : (desc.deformerPoses[i] * first.inverse()).transformPoint(anchor);
    }

    const RegionShapes shapes = regionShapes(desc, poses, mask);
    const cow<SculptState> state = levelSet.state();
    const BlocksAndMeshMetaData region = blocksForShapes(*state, desc.shape, shapes.grownPoses);
    MeshPosColor mesh;
    appendMeshForBlocks(mesh, *state, region);
    if (mesh.indices.empty()) return {};
    if (desc.deformationMode == DeformationMode::Smooth) mesh = weldVertices(mesh);

    const std::vector<ColoredVertex> before = mesh.vertices;
    std::vector<Vec3> normals;
    if (usesHeightTexture(desc) || desc.deformationMode == DeformationMode::Inflate)
        normals = computePerVertexNormals(mesh, *state);
    if (desc.deformationMode == DeformationMode::Buildup) {
        const float offset = desc.outerRadius * 0.25f * (desc.buildupDesc.additive ? 1.0f : -1.0f);
        for (size_t i = 0; i < planes.origins.size(); ++i)
            planes.origins[i] += planes.normals[i] * offset;
    }

    ProjectedHeights heights;
    if (usesHeightTexture(desc)) {
        const HeightTexture& texture = *desc.heightTexture;
        std::vector<HeightProjection> projections;
        std::vector<size_t> projected;
        for (uint32_t rest = mask; rest; rest &= rest - 1) {
            const auto index = size_t(std::countr_zero(rest));
            if (index >= poses.size()) break;
            const Pose frame =
                texture.alignToPlane ? alignedToPlane(poses[index], planes.normals[index]) : poses[index];
            projections.push_back(HeightProjection::of(texture, frame, mesh.vertices.size()));
            projected.push_back(index);
        }
        std::vector<std::vector<float>> values = texture.projector->project(projections, mesh.vertices, normals);
        heights.resize(poses.size());
        for (size_t i = 0; i < projected.size() && i < values.size(); ++i)
            heights[projected[i]] = std::move(values[i]);
    }

    switch (desc.deformationMode) {
        case DeformationMode::Morvane: deformMorvane(desc, poses, mask, mesh, heights, planes.normals); break;
        case DeformationMode::Inflate: deformInflate(desc, poses, mask, mesh, heights, normals); break;
        case DeformationMode::Buildup: deformBuildup(desc, poses, mask, mesh, heights, planes); break;
        case DeformationMode::Flatten:
        case DeformationMode::FlattenBelow:
        case DeformationMode::FlattenAbove: deformFlatten(desc, poses, mask, mesh, planes); break;
        case DeformationMode::Crease: deformCrease(desc, poses, mask, mesh, planes); break;
        case DeformationMode::Smooth: deformSmooth(desc, poses, mask, mesh); break;
        default: return {};
    }

    Aabb3f unmoved, moved;
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        bool changed = false;
        for (int corner = 0; corner < 3; ++corner) {
            const uint32_t i = mesh.indices[t + size_t(corner)];
            const ColoredVertex &now = mesh.vertices[i], &was = before[i];
            changed |= now.position.x != was.position.x || now.position.y != was.position.y ||
                       now.position.z != was.position.z || now.color != was.color;
        }
        if (!changed) continue;
        for (int corner = 0; corner < 3; ++corner) {
            const uint32_t i = mesh.indices[t + size_t(corner)];
            unmoved.extend(before[i].position);
            moved.extend(mesh.vertices[i].position);
        }
    }
    if (moved.isEmpty()) return {};
    unmoved = unmoved.expanded(float(kChangeMargin));
    moved = moved.expanded(float(kChangeMargin));
    const Aabb3i unmovedVoxels{floorVoxel(unmoved.min), ceilVoxel(unmoved.max)};
    const Aabb3i movedVoxels{floorVoxel(moved.min), ceilVoxel(moved.max)};
    const bool overlap = unmovedVoxels.intersects(movedVoxels);
    const VoxelBox box = alignToBlocks(overlap ? unmoved.merged(moved) : moved);

    // The surface of the whole box takes part, or the conversion would cut it off at the region's edge.
    const std::unordered_set<BlockKey> regionKeys(region.blockKeys.begin(), region.blockKeys.end());
    appendMeshForBlocks(
        mesh, *state,
        blocksInBoxExcept(*state, Aabb3f(Vec3(box.min - Vec3i(1)), Vec3(box.max + Vec3i(1))), regionKeys));

    if (!overlap) {
        const VoxelBox left = alignToBlocks(unmoved);
        eraseBlocks(levelSet, levelSet.collectBlocksInBox(left.min, left.max).occupied, shapes.spheres, shapes.boxes);
    }

    const std::unique_ptr<CompactLevelSet> compact = meshToCompactLevelSet(mesh, box, levelSet);
    if (!compact) return Result::internalError("The deformed surface could not be converted back into the layer");
    if (desc.deformationMode == DeformationMode::Smooth && desc.shape == Shape::Sphere) {
        std::vector<Sphere> spheres;
        for (const Pose& pose : poses)
            spheres.push_back({pose.position, desc.outerRadius});
        applyWithinSpheres(levelSet, *compact, box.min, ApplyMode::Replace, spheres);
    } else {
        apply(levelSet, *compact, box.min, ApplyMode::Replace);
    }
    return {};
}

Result applyStroke(Desc desc, const Pose& sceneToVoxel, SculptLevelSet& levelSet) {
    const float scale = std::abs(sceneToVoxel.scale);
    desc.innerRadius *= scale;
    desc.outerRadius *= scale;
    desc.buildupDesc.displacementHeight *= scale;
    for (Pose& pose : desc.deformerPoses)
        pose = sceneToVoxel * pose;
    if (desc.deformerPoses.empty() || desc.shape == Shape::Capsule) return {};
    // One bit for each copy of the brush.
    constexpr size_t kMaxPoses = 31;
    if (desc.deformerPoses.size() > kMaxPoses) desc.deformerPoses.resize(kMaxPoses);

    SculptLevelSet::Rollback rollback(levelSet);
    Result result;
    if (desc.deformationMode == DeformationMode::Smooth && desc.shape == Shape::Sphere &&
        desc.deformerPoses.size() == 2) {
        // Two copies far apart each convert their own small box.
        Aabb3i boxes[2];
        for (int i = 0; i < 2; ++i) {
            const Vec3 centre = desc.deformerPoses[size_t(i)].position;
            const float reach = desc.outerRadius + 2;
            for (int axis = 0; axis < 3; ++axis) {
                boxes[i].min[axis] = alignDown(int(std::floor(centre[axis] - reach))) - kBlockSize;
                boxes[i].max[axis] = alignDown(int(std::ceil(centre[axis] + reach))) + 2 * kBlockSize;
            }
        }
        if (!boxes[0].intersects(boxes[1])) {
            result = deformRegion(desc, levelSet, 1, sceneToVoxel);
            if (result) result = deformRegion(desc, levelSet, 2, sceneToVoxel);
        } else {
            result = deformRegion(desc, levelSet, 3, sceneToVoxel);
        }
    } else {
        result = deformRegion(desc, levelSet, (1u << desc.deformerPoses.size()) - 1, sceneToVoxel);
    }
    if (result) rollback.commit();
    return result;
}

} // namespace morvane::SurfaceDeformation
