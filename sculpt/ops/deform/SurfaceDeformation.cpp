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
/// Building up draws the surface to a plane this share of the outer radius off the average one.
constexpr float kBuildupPlaneOffset = 0.25f;

bool usesHeightTexture(const Desc& desc) {
    return desc.heightTexture && desc.heightTexture->projector;
}

/// Inflating and smoothing follow the surface itself; they look at the plane only to turn an alpha that projects.
bool needsPlane(const Desc& desc) {
    switch (desc.deformationMode) {
        case DeformationMode::Inflate:
        case DeformationMode::Smooth: return usesHeightTexture(desc) && desc.heightTexture->alignToPlane;
        default: return true;
    }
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

namespace {

/// The brush poses, moved onto the surface's closest point when the brush is anchored there. Nothing without the plane
/// that anchoring needs.
std::optional<std::vector<Pose>> placePoses(const Desc& desc, const std::optional<AveragePlane>& plane,
                                            const Pose& sceneToVoxel) {
    std::vector<Pose> poses = desc.deformerPoses;
    if (!desc.anchorDeformerOnClosestPoint) return poses;
    if (!plane || poses.empty()) return std::nullopt;
    const Vec3 anchor = sceneToVoxel.transformPoint(plane->closestPointOnSurface);
    const Pose first = poses[0];
    for (size_t i = 0; i < poses.size(); ++i)
        poses[i].position = i == 0 ? anchor : (desc.deformerPoses[i] * first.inverse()).transformPoint(anchor);
    return poses;
}

/// For each selected pose, the brush alpha's value at each vertex.
TextureProjectionVertexAttributes projectHeights(const HeightTexture& texture, std::span<const Pose> poses,
                                                 uint32_t mask, const PosePlanes& planes, const MeshPosColor& mesh,
                                                 std::span<const Vec3> normals) {
    std::vector<HeightProjection> projections;
    std::vector<size_t> projected;
    for (uint32_t rest = mask; rest; rest &= rest - 1) {
        const auto index = size_t(std::countr_zero(rest));
        if (index >= poses.size()) break;
        const Pose frame = texture.alignToPlane ? alignedToPlane(poses[index], planes.normals[index]) : poses[index];
        projections.push_back(HeightProjection::of(texture, frame, mesh.vertices.size()));
        projected.push_back(index);
    }
    std::vector<std::vector<float>> values = texture.projector->project(projections, mesh.vertices, normals);
    TextureProjectionVertexAttributes heights(poses.size());
    for (size_t i = 0; i < projected.size() && i < values.size(); ++i)
        heights[projected[i]] = std::move(values[i]);
    return heights;
}

void runDeformation(const Desc& desc, std::span<const Pose> poses, uint32_t mask, MeshPosColor& mesh,
                    const TextureProjectionVertexAttributes& heights, const PosePlanes& planes,
                    std::span<const Vec3> normals) {
    switch (desc.deformationMode) {
        case DeformationMode::Morvane: return deformMorvane(desc, poses, mask, mesh, heights, planes.normals);
        case DeformationMode::Inflate: return deformInflate(desc, poses, mask, mesh, heights, normals);
        case DeformationMode::Buildup: return deformBuildup(desc, poses, mask, mesh, heights, planes);
        case DeformationMode::Flatten:
        case DeformationMode::FlattenBelow:
        case DeformationMode::FlattenAbove: return deformFlatten(desc, poses, mask, mesh, planes);
        case DeformationMode::Crease: return deformCrease(desc, poses, mask, mesh, planes);
        case DeformationMode::Smooth: return deformSmooth(desc, poses, mask, mesh);
    }
}

/// Where the triangles that changed were, and where they are now.
struct ChangedBounds {
    Aabb3f before;
    Aabb3f after;
};

ChangedBounds changedBounds(const MeshPosColor& mesh, std::span<const ColoredVertex> before) {
    ChangedBounds bounds;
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
            bounds.before.extend(before[i].position);
            bounds.after.extend(mesh.vertices[i].position);
        }
    }
    return bounds;
}

/// Converts the deformed surface back into the layer over the blocks that it changed, and carves away what it left
/// behind when it moved out of its old place.
Result writeBack(const Desc& desc, SculptLevelSet& levelSet, std::span<const Pose> poses,
                 const BlocksAndMeshMetaData& region, const RegionShapes& shapes, MeshPosColor& mesh,
                 ChangedBounds bounds) {
    bounds.before = bounds.before.expanded(float(kChangeMargin));
    bounds.after = bounds.after.expanded(float(kChangeMargin));
    const bool overlap = voxelsReachedBy(bounds.before).intersects(voxelsReachedBy(bounds.after));
    const VoxelBox box = blocksReachedBy(overlap ? bounds.before.merged(bounds.after) : bounds.after);

    // The surface of the whole box takes part, or the conversion would cut it off at the region's edge.
    const cow<SculptState> state = levelSet.state();
    const std::unordered_set<BlockKey> regionKeys(region.blockKeys.begin(), region.blockKeys.end());
    appendMeshForBlocks(
        mesh, *state,
        blocksInBoxExcept(*state, Aabb3f(Vec3(box.min - Vec3i(1)), Vec3(box.max + Vec3i(1))), regionKeys));
    if (!overlap) {
        const VoxelBox left = blocksReachedBy(bounds.before);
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
    // Where the moved mesh folds over itself, its folds cross at single voxels that the conversion puts on the wrong
    // side, and each would be meshed as a speck of its own.
    removeLoneVoxels(levelSet, box);
    return {};
}

} // namespace

Result deformRegion(const Desc& desc, SculptLevelSet& levelSet, uint32_t mask, const Pose& sceneToVoxel) {
    const std::optional<AveragePlane> plane =
        desc.averagePlane ? desc.averagePlane->get() : std::optional<AveragePlane>();
    if (needsPlane(desc) && !plane) return {};
    PosePlanes planes = plane ? planesForPoses(*plane, sceneToVoxel, desc.deformerPoses) : PosePlanes();
    const std::optional<std::vector<Pose>> poses = placePoses(desc, plane, sceneToVoxel);
    if (!poses) return {};

    const RegionShapes shapes = regionShapes(desc, *poses, mask);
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
        const float offset = desc.outerRadius * kBuildupPlaneOffset * (desc.buildupDesc.additive ? 1.0f : -1.0f);
        for (size_t i = 0; i < planes.origins.size(); ++i)
            planes.origins[i] += planes.normals[i] * offset;
    }
    const TextureProjectionVertexAttributes heights =
        usesHeightTexture(desc) ? projectHeights(*desc.heightTexture, *poses, mask, planes, mesh, normals)
                                : TextureProjectionVertexAttributes();
    runDeformation(desc, *poses, mask, mesh, heights, planes, normals);

    const ChangedBounds bounds = changedBounds(mesh, before);
    if (bounds.after.isEmpty()) return {};
    return writeBack(desc, levelSet, *poses, region, shapes, mesh, bounds);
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
            // One block more at each side.
            const VoxelBox blocks = blocksReachedBy({centre - Vec3(reach), centre + Vec3(reach)});
            boxes[i] = {blocks.min - Vec3i(kBlockSize), blocks.max + Vec3i(kBlockSize)};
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
