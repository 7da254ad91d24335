#include "sculpt/ops/deform/SurfaceRegion.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "sculpt/convert/MeshToSdf.h"
#include "sculpt/mesher/SurfaceExtraction.h"
#include "sculpt/mesher/SurfaceMap.h"
#include "sculpt/volume/LevelSetDiagnostics.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace morvane::SurfaceDeformation {
namespace {

const SubMeshRange& regularRange(const MeshBlock& block) {
    return block.subMeshes[kRegularSubMesh].range;
}

/// More than the allowance that the test of an oriented box against a box gives each entry of its axes.
constexpr float kAxisSlack = 1e-3f;
/// Chunks that one selection looks up by key; a larger box walks the chunks that the surface has instead.
constexpr uint64_t kMostChunksLookedUp = 4096;

/// Calls `visit(const SurfaceChunk&)` for every chunk of the surface that may meet `reach`, and perhaps others: each
/// chunk in the box when there are few, so that the cost follows the box and not the layer.
template <class Visit>
void forEachChunkNear(const SurfaceMap& surface, const Aabb3f& reach, Visit&& visit) {
    const Aabb3f domain(Vec3(kVoxelDomain.min), Vec3(kVoxelDomain.max));
    const Aabb3f box = reach.intersection(domain);
    if (box.isEmpty()) return;
    const auto chunkOf = [](float coordinate) { return int(std::floor(coordinate / float(kChunkSize))); };
    const Vec3i first(chunkOf(box.min.x), chunkOf(box.min.y), chunkOf(box.min.z));
    const Vec3i last(chunkOf(box.max.x), chunkOf(box.max.y), chunkOf(box.max.z));
    const Vec3i counts = last - first + Vec3i(1);
    if (uint64_t(counts.x) * uint64_t(counts.y) * uint64_t(counts.z) > kMostChunksLookedUp)
        return surface.forEachChunk(visit);
    for (int z = first.z; z <= last.z; ++z) {
        for (int y = first.y; y <= last.y; ++y) {
            for (int x = first.x; x <= last.x; ++x) {
                const Vec3i origin = Vec3i(x, y, z) * kChunkSize;
                if (const SurfaceChunk* chunk = surface.findChunk(chunkKeyOfBlock(blockKeyOf(origin)))) visit(*chunk);
            }
        }
    }
}

/// Walks the chunks that pass a coarse test of their box, then their finest blocks that pass a test of their surface
/// bounds, in parallel. Every box that passes the test meets `reach`.
template <class TouchesBox>
BlocksAndMeshMetaData selectBlocks(const SculptState& state, const Aabb3f& reach, TouchesBox&& touches,
                                   const std::unordered_set<BlockKey>* excluded = nullptr) {
    BlocksAndMeshMetaData selection;
    if (!state.surface) return selection;
    std::vector<const SurfaceChunk*> candidates;
    size_t blockCount = 0;
    // A voxel of margin: the tests round, and the box's edge must not decide.
    forEachChunkNear(*state.surface, reach.expanded(1), [&](const SurfaceChunk& chunk) {
        const Aabb3f box(Vec3(chunk.origin), Vec3(chunk.origin + Vec3i(kChunkSize)));
        if (!touches(box)) return;
        candidates.push_back(&chunk);
        blockCount += chunk.levelMaps[0].size();
    });

    selection.blockKeys.resize(blockCount);
    std::atomic<size_t> stored = 0;
    std::atomic<uint32_t> vertexCount = 0, indexCount = 0;
    parallelFor(candidates, [&](const SurfaceChunk* chunk) {
        for (const auto& [key, block] : chunk->levelMaps[0]) {
            if (block->empty() || !touches(block->bounds)) continue;
            if (excluded && excluded->contains(key)) continue;
            selection.blockKeys[stored.fetch_add(1, std::memory_order_relaxed)] = key;
            vertexCount.fetch_add(regularRange(*block).vertexCount, std::memory_order_relaxed);
            indexCount.fetch_add(regularRange(*block).indexCount, std::memory_order_relaxed);
        }
    });
    selection.blockKeys.resize(stored);
    // The workers store in whatever order they finish; the region's mesh, and what the dab makes of it, must not.
    std::ranges::sort(selection.blockKeys);
    selection.vertexCount = vertexCount;
    selection.indexCount = indexCount;
    return selection;
}

/// The distance to the union of all the shapes: where they overlap, the surface of the one that a point lies in may be
/// farther than that of another.
float distanceToShapes(std::span<const Sphere> spheres, std::span<const OrientedBox3> boxes, const Vec3& point) {
    float nearest = kInfinity;
    for (const Sphere& sphere : spheres)
        nearest = std::min(nearest, length(point - sphere.center) - sphere.radius);
    for (const OrientedBox3& box : boxes)
        nearest = std::min(nearest, box.signedDistance(point));
    return nearest;
}

} // namespace

Aabb3i voxelsReachedBy(const Aabb3f& box) {
    const auto floorOf = [](Vec3 point) {
        return Vec3i{int(std::floor(point.x)), int(std::floor(point.y)), int(std::floor(point.z))};
    };
    const auto ceilOf = [](Vec3 point) {
        return Vec3i{int(std::ceil(point.x)), int(std::ceil(point.y)), int(std::ceil(point.z))};
    };
    return {floorOf(box.min), ceilOf(box.max)};
}

VoxelBox blocksReachedBy(const Aabb3f& box) {
    const auto alignDown = [](int value) { return value & ~(kBlockSize - 1); };
    const Aabb3i voxels = voxelsReachedBy(box);
    VoxelBox aligned;
    for (int axis = 0; axis < 3; ++axis) {
        aligned.min[axis] = alignDown(voxels.min[axis]);
        aligned.max[axis] = alignDown(voxels.max[axis]) + kBlockSize;
    }
    return aligned;
}

BlocksAndMeshMetaData blocksForShapes(const SculptState& state, Shape shape, std::span<const Pose> poses) {
    switch (shape) {
        case Shape::Sphere: {
            std::vector<Sphere> spheres;
            for (const Pose& pose : poses)
                spheres.push_back({pose.position, std::abs(pose.scale)});
            return blocksTouchingSpheres(state, spheres);
        }
        case Shape::Cube:
        case Shape::RadialSquare: {
            std::vector<OrientedBox3> boxes;
            for (const Pose& pose : poses) {
                const Quat& turn = pose.rotation;
                boxes.push_back(
                    {.axes = Mat3{normalize(turn.xAxis()), normalize(turn.yAxis()), normalize(turn.zAxis())},
                     .center = pose.position,
                     .halfExtents = Vec3(std::abs(pose.scale))});
            }
            return blocksTouchingBoxes(state, boxes);
        }
        case Shape::Capsule: break;
    }
    return {};
}

BlocksAndMeshMetaData blocksTouchingSpheres(const SculptState& state, std::span<const Sphere> spheres) {
    Aabb3f reach;
    for (const Sphere& sphere : spheres)
        reach.extend(sphere.bounds());
    return selectBlocks(state, reach, [&](const Aabb3f& box) {
        return std::ranges::any_of(
            spheres, [&](const Sphere& sphere) { return sphere.classifyBox(box) != Containment::Outside; });
    });
}

BlocksAndMeshMetaData blocksTouchingBoxes(const SculptState& state, std::span<const OrientedBox3> boxes) {
    // The test of a box separates along the world's axes too, where an oriented box reaches as far as its corners, or a
    // little farther for the allowance that the test gives its axes, which this slack exceeds.
    Aabb3f reach;
    for (const OrientedBox3& oriented : boxes) {
        Vec3 extent;
        for (int world = 0; world < 3; ++world)
            for (int own = 0; own < 3; ++own)
                extent[world] += (std::abs(oriented.axes[own][world]) + kAxisSlack) * oriented.halfExtents[own];
        reach.extend(Aabb3f::fromCenter(oriented.center, extent));
    }
    return selectBlocks(state, reach, [&](const Aabb3f& box) {
        return std::ranges::any_of(
            boxes, [&](const OrientedBox3& oriented) { return oriented.intersectsAabb(box) != Containment::Outside; });
    });
}

BlocksAndMeshMetaData blocksInBoxExcept(const SculptState& state, const Aabb3f& box,
                                        const std::unordered_set<BlockKey>& excluded) {
    return selectBlocks(state, box, [&](const Aabb3f& other) { return box.intersects(other); }, &excluded);
}

void appendMeshForBlocks(MeshPosColor& mesh, const SculptState& state, const BlocksAndMeshMetaData& blocks) {
    if (!state.surface) return;
    // A block that the selection named but the state no longer has is left out.
    std::vector<const MeshBlock*> found;
    found.reserve(blocks.blockKeys.size());
    for (const BlockKey key : blocks.blockKeys)
        if (const MeshBlock* block = state.surface->findBlock(0, key)) found.push_back(block);
    appendBlockMeshes(found, mesh.vertices, mesh.indices,
                      [](Vec3 position, uint32_t color) { return ColoredVertex{position, color}; });
}

void eraseBlocks(SculptLevelSet& levelSet, std::span<const BlockKey> blocks, std::span<const Sphere> spheres,
                 std::span<const OrientedBox3> boxes) {
    if (spheres.empty() && boxes.empty()) return;
    levelSet.editBlocks(blocks, [&](size_t, const SDFBlockReadPtr& old, SDFBlockData& result) {
        old.copyDistancesTo(result.distances);
        old.expandColorsTo(result.colors, levelSet.fillColor());
        const Vec3i origin = blockOrigin(result.key);
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const Vec3 point(origin + voxelOffset(voxel));
            const float shape = distanceToShapes(spheres, boxes, point);
            result.distances[voxel] =
                std::max(result.distances[voxel], -std::clamp(shape, kInsideDistance, kOutsideDistance));
        }
        return BlockEdit::Write;
    });
}

void removeLoneVoxels(SculptLevelSet& levelSet, const VoxelBox& box) {
    const Vec3i margin(kBlockSize);
    const std::vector<BlockKey> blocks = levelSet.collectBlocksInBox(box.min - margin, box.max + margin).occupied;
    levelSet.editBlocks(blocks, [&](size_t, const SDFBlockReadPtr& old, SDFBlockData& result) {
        // A block that lies wholly on one side holds no lone voxel.
        if (!old.distanceData() || std::signbit(old.range().min) == std::signbit(old.range().max))
            return BlockEdit::Keep;
        const IsoBlock& before = *old.distanceData();
        result.distances = before;
        const Vec3i origin = blockOrigin(result.key);
        bool changed = false;
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const bool inside = std::signbit(before[voxel]);
            const Vec3i offset = voxelOffset(voxel);
            bool lone = true;
            for (int axis = 0; axis < 3 && lone; ++axis) {
                for (const int step : {-1, 1}) {
                    Vec3i next = offset;
                    next[axis] += step;
                    const bool within = next[axis] >= 0 && next[axis] < kBlockSize;
                    const float distance = within ? before[voxelIndex(next)] : levelSet.getDistance(origin + next);
                    if (std::signbit(distance) == inside) {
                        lone = false;
                        break;
                    }
                }
            }
            if (!lone) continue;
            result.distances[voxel] = -before[voxel];
            changed = true;
        }
        if (!changed) return BlockEdit::Keep;
        old.expandColorsTo(result.colors, levelSet.fillColor());
        return BlockEdit::Write;
    });
}

std::unique_ptr<CompactLevelSet> meshToCompactLevelSet(MeshPosColor& mesh, const VoxelBox& box,
                                                       const SculptLevelSet& levelSet, const MeshToSdfDebug* debug,
                                                       std::string_view tool) {
    std::vector<MeshPosColor*> meshes;
    if (!mesh.indices.empty()) meshes.push_back(&mesh);
    translateMeshes(meshes, box.min);
    std::unique_ptr<CompactLevelSet> compact = CompactLevelSet::make(box.size());
    const SignSource signSource{&levelSet, box.min};
    if (compact && compact->convertMeshes(meshes, &signSource, nullptr, debug)) return compact;
    logSevere("{} is failing to convert the mesh to SDF. The source level set is: {}", tool,
              levelSet.checkConsistency() ? "Uncorrupted" : "Corrupted");
    return nullptr;
}

} // namespace morvane::SurfaceDeformation
