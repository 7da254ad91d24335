#include "sculpt/ops/warp/Warp.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/convert/ApplyCompactLevelSet.h"
#include "sculpt/convert/MeshToSdf.h"
#include "sculpt/ops/deform/SurfaceRegion.h"
#include "sculpt/ops/warp/WarpDebug.h"
#include "sculpt/ops/warp/WarpField.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace morvane::warp {
namespace {

using SurfaceDeformation::blocksReachedBy;
using SurfaceDeformation::Shape;
using SurfaceDeformation::voxelsReachedBy;

/// The margin around moved triangles within which the surface is converted anew.
constexpr float kChangeMargin = 2;
/// The times at which a deformer's sweep is sampled: 0, 0.1, ..., 1.
constexpr int kSweepSamples = 11;

template <class SampleBox>
Aabb3f sweptBounds(const Pose& start, const Pose& end, SampleBox&& sampleBox) {
    const SimilarityLog log = sim3Log(end * start.inverse());
    Aabb3f box;
    for (int i = 0; i < kSweepSamples; ++i) {
        const float t = float(i) / float(kSweepSamples - 1);
        box.extend(sampleBox(sim3Exp(log * t) * start));
    }
    return box;
}

Aabb3f sweptSphereBounds(const Pose& start, const Pose& end, float radius) {
    return sweptBounds(start, end, [&](const Pose& pose) {
        return Aabb3f::fromCenter(pose.position, Vec3(std::abs(pose.scale) * radius));
    });
}

/// What a pass shows of its work, in the world.
class PassDisplay {
public:
    PassDisplay(const Pose& voxelToWorld, DebugLists& shown) : m_toWorld(voxelToWorld), m_shown(shown) {}

    void showVoxelBox(const Aabb3f& voxels, color4 color) {
        const OrientedBox3 box{.axes = quatToMatrix3(m_toWorld),
                               .center = m_toWorld.transformPoint(voxels.center()),
                               .halfExtents = voxels.halfExtents() * std::abs(m_toWorld.scale)};
        m_shown.boxes.push_back({box, color});
    }

    void showBlock(BlockKey key, color4 color) {
        const Vec3 origin(blockOrigin(key));
        showVoxelBox({origin, origin + float(kBlockSize)}, color);
    }

    /// An elastic grab's spheres reach everywhere, and are shown at that size too.
    void showSpheres(std::span<const Sphere> spheres) {
        for (const Sphere& sphere : spheres)
            m_shown.spheres.push_back(
                {m_toWorld.transformPoint(sphere.center), sphere.radius * std::abs(m_toWorld.scale)});
    }

    /// Those within the region in red, those across its border in blue.
    void showNeighbours(std::span<const BlockKey> keys, const Aabb3f& region, const DebugSwitches& switches) {
        for (const BlockKey key : keys) {
            const Vec3 origin(blockOrigin(key));
            const bool inside = region.contains(origin) && region.contains(origin + float(kBlockSize));
            if (inside ? switches.showBlocksInAabbButNotInMoveVolume : switches.showBoundaryBlocks)
                showBlock(key, inside ? kDebugRed : kDebugBlue);
        }
    }

    void showMovedBlocks(const CompactLevelSet& compact, const Vec3i& origin) {
        const Vec3i cells = compact.cellCounts();
        for (int z = 0; z < cells.z; ++z)
            for (int y = 0; y < cells.y; ++y)
                for (int x = 0; x < cells.x; ++x) {
                    const Vec3i cell = Vec3i(x, y, z) * kBlockSize;
                    if (compact.isRegionEmpty(cell)) continue;
                    const Vec3 first(origin + cell);
                    showVoxelBox({first, first + float(kBlockSize)}, kDebugGreen);
                }
    }

    /// What the conversion back into the layer saw: where its rays asked the layer and crossed the moved surface, and
    /// its runs of inside voxels. `origin` is the box's first voxel.
    void showConversion(std::span<const DebugPoint> points, std::span<const DebugLine> lines, const Vec3i& origin) {
        const Vec3 offset(origin);
        for (const DebugPoint& point : points)
            m_shown.vertices.push_back({m_toWorld.transformPoint(offset + point.position), point.color});
        for (const DebugLine& line : lines)
            m_shown.spans.push_back(
                {m_toWorld.transformPoint(offset + line.from), m_toWorld.transformPoint(offset + line.to), line.color});
    }

private:
    Pose m_toWorld;
    DebugLists& m_shown;
};

/// What the deformers of a pass reach, in voxels: spheres, or boxes for the square shapes.
struct DeformerShapes {
    std::vector<Sphere> spheres;
    std::vector<OrientedBox3> boxes;
};

DeformerShapes deformerShapes(const MoveToolState& state, const WorldSpaceToolTransforms& field,
                              const Pose& worldToVoxel, uint32_t mask) {
    DeformerShapes shapes;
    const float outer = std::abs(worldToVoxel.scale) * field.outerRadius();
    const Shape shape = state.ToolShape;
    for (uint32_t rest = mask; rest; rest &= rest - 1) {
        const auto index = size_t(std::countr_zero(rest));
        if (index >= field.deformers().size()) break;
        const Pose start = worldToVoxel * field.deformers()[index].start;
        if (field.usesKelvinlets()) {
            // Kelvinlets reach everywhere.
            shapes.spheres.push_back({start.position, std::numeric_limits<float>::max()});
        } else if (shape == Shape::Sphere || shape == Shape::Capsule) {
            shapes.spheres.push_back({start.position, shape == Shape::Capsule ? 2 * outer : outer});
        } else {
            const Mat4 axes = start.toMatrix();
            shapes.boxes.push_back(
                {.axes = Mat3{normalize(axes[0].xyz()), normalize(axes[1].xyz()), normalize(axes[2].xyz())},
                 .center = start.position,
                 .halfExtents = Vec3(outer)});
        }
    }
    return shapes;
}

/// Carries a vertex of the surface, in voxels, by the deformers of `mask`. Whether it moved.
bool moveVertex(Vec3& vertex, const WorldSpaceToolTransforms& field, const Pose& voxelToWorld, const Pose& worldToVoxel,
                uint32_t mask) {
    const Vec3 world = voxelToWorld.transformPoint(vertex);
    const Vec3 moved = field.movePoint(world, mask);
    if (moved.x == world.x && moved.y == world.y && moved.z == world.z) return false;
    const Vec3 target = worldToVoxel.transformPoint(moved);
    if (!field.usesKelvinlets()) {
        vertex = target;
        return true;
    }
    // Moves under a quarter voxel are noise of the integration; those beyond a voxel apply fully.
    const float s = std::clamp((length(target - vertex) - 0.25f) / 0.75f, 0.0f, 1.0f);
    const float share = s * s * s * (s * (6 * s - 15) + 10);
    if (!(share > 0)) return false;
    vertex += (target - vertex) * share;
    return true;
}

struct ChangeRegion {
    /// Converted anew.
    VoxelBox box;
    /// Blocks that the moved material left, beyond the box.
    std::optional<VoxelBox> vacated;
};

/// From the bounds of the moved triangles before and after the move.
ChangeRegion changeRegion(Aabb3f before, Aabb3f after, bool kelvinlets) {
    before = before.expanded(kChangeMargin);
    after = after.expanded(kChangeMargin);
    // Kelvinlets carve with unbounded spheres, which would take the unmoved surface of the old place too; their mesh
    // holds the whole surface, so converting both places anew is exact.
    const bool overlap = kelvinlets || voxelsReachedBy(before).intersects(voxelsReachedBy(after));
    ChangeRegion region{.box = blocksReachedBy(overlap ? before.merged(after) : after)};
    if (!overlap) region.vacated = blocksReachedBy(before);
    return region;
}

} // namespace

Result _applyMove(const MoveToolState& state, const WorldSpaceToolTransforms& field, const Pose& voxelToWorld,
                  const Pose& worldToVoxel, SculptLevelSet& levelSet, uint32_t mask, ComposedProgressTracker* progress,
                  DebugLists& shown) {
    const DebugSwitches& switches = warpDebugSwitches();
    if (!switches.applyMove) return {};
    // Gathering and moving, the three steps up to the conversion, and the write into the layer.
    if (progress) progress->setChildCount(3);
    const auto moving = makeChildProgress(progress, 1);
    const auto steps = makeChildProgress(progress, 1);
    const auto applying = makeChildProgress(progress, 1);
    const auto cancelled = [&] { return progress && progress->isCancelled(); };
    const Stopwatch passTime;
    // A pass that finds nothing to do is done.
    const auto finished = [&] {
        for (CollectionProgressTracker* step : {moving.get(), steps.get(), applying.get()})
            if (step) step->complete();
    };
    PassDisplay display(voxelToWorld, shown);

    const DeformerShapes shapes = deformerShapes(state, field, worldToVoxel, mask);
    const cow<SculptState> sculpt = levelSet.state();
    const SurfaceDeformation::BlocksAndMeshMetaData moved =
        shapes.spheres.empty() ? SurfaceDeformation::blocksTouchingBoxes(*sculpt, shapes.boxes)
                               : SurfaceDeformation::blocksTouchingSpheres(*sculpt, shapes.spheres);
    if (switches.showSpheres) display.showSpheres(shapes.spheres);
    MeshPosColor mesh;
    SurfaceDeformation::appendMeshForBlocks(mesh, *sculpt, moved);
    if (mesh.indices.empty()) {
        finished();
        return {};
    }

    const std::vector<ColoredVertex> unmoved = mesh.vertices;
    std::vector<uint8_t> marked(mesh.vertices.size(), 0);
    parallelForRange(mesh.vertices.size(), [&](size_t i) {
        marked[i] = moveVertex(mesh.vertices[i].position, field, voxelToWorld, worldToVoxel, mask);
    });
    if (moving) moving->complete();
    if (cancelled()) return Result::aborted();

    Aabb3f before, after;
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        if (!marked[a] && !marked[b] && !marked[c]) continue;
        for (const uint32_t i : {a, b, c}) {
            before.extend(unmoved[i].position);
            after.extend(mesh.vertices[i].position);
        }
    }
    if (steps) steps->setTotal(3), steps->advance();
    if (cancelled()) return Result::aborted();
    if (after.isEmpty()) {
        finished();
        return {};
    }

    if (switches.showDeformedAabb) {
        display.showVoxelBox(after, kDebugMagenta);
        display.showVoxelBox(before, kDebugBlue);
    }
    const ChangeRegion region = changeRegion(before, after, field.usesKelvinlets());
    const VoxelBox& box = region.box;
    const Aabb3f regionBox(Vec3(box.min), Vec3(box.max));
    if (switches.showAabb) display.showVoxelBox(regionBox, kDebugGreen);

    if (!field.usesKelvinlets()) {
        // The unmoved surface around the moved one takes part, or the conversion would cut it off.
        const std::unordered_set<BlockKey> movedKeys(moved.blockKeys.begin(), moved.blockKeys.end());
        const SurfaceDeformation::BlocksAndMeshMetaData neighbours = SurfaceDeformation::blocksInBoxExcept(
            *sculpt, Aabb3f(Vec3(box.min - Vec3i(1)), Vec3(box.max + Vec3i(1))), movedKeys);
        SurfaceDeformation::appendMeshForBlocks(mesh, *sculpt, neighbours);
        // Elastic grabs move every block that has a surface, which no picture of the blocks to move tells apart.
        if (switches.showBlocksToMove)
            for (const BlockKey key : moved.blockKeys)
                display.showBlock(key, kDebugGreen);
        display.showNeighbours(neighbours.blockKeys, regionBox, switches);
    }
    if (region.vacated) {
        // The material has left its old place, which the conversion does not cover.
        const Stopwatch eraseTime;
        SurfaceDeformation::eraseBlocks(levelSet,
                                        levelSet.collectBlocksInBox(region.vacated->min, region.vacated->max).occupied,
                                        shapes.spheres, shapes.boxes);
        if (sculptTimingLogsEnabled) logInfo("eraseblocks = {:4.1f}", eraseTime.milliseconds());
    }
    if (steps) steps->advance();
    if (cancelled()) return Result::aborted();

    std::vector<DebugPoint> conversionPoints;
    std::vector<DebugLine> conversionLines;
    const MeshToSdfDebug conversionDebug{switches.showVertices ? &conversionPoints : nullptr,
                                         switches.showSpans ? &conversionLines : nullptr};
    const std::unique_ptr<CompactLevelSet> compact =
        SurfaceDeformation::meshToCompactLevelSet(mesh, box, levelSet, &conversionDebug, "WarpTool");
    if (steps) steps->advance();
    if (cancelled()) return Result::aborted();
    display.showConversion(conversionPoints, conversionLines, box.min);
    if (!compact) {
        logSevere("Failed to create CompactLevelSet");
        return Result::internalError("The moved surface could not be converted back into the layer");
    }
    if (switches.showMovedBlocks) display.showMovedBlocks(*compact, box.min);
    const Stopwatch copyTime;
    if (!apply(levelSet, *compact, box.min, ApplyMode::Replace, applying.get())) return Result::aborted();
    if (sculptTimingLogsEnabled) {
        logInfo("copy into level set = {:4.1f}", copyTime.milliseconds());
        logInfo("Total move time = {:4.1f}", passTime.milliseconds());
        // As the vertices and indices of the sculpt thread's own mesh take it.
        constexpr size_t kBytesPerVertex = 16, kBytesPerIndex = 4;
        logInfo("Move mesh memory usage = {} bytes",
                int32_t(kBytesPerVertex * mesh.vertices.size() + kBytesPerIndex * mesh.indices.size()));
        logInfo("Move mesh triangles = {}", mesh.indices.size() / 3);
        logInfo("Move CompactLevelSet memory usage = {} bytes", compact->memoryUsage());
    }
    return {};
}

Aabb3f sweptBoxBounds(const Pose& start, const Pose& end, float radius) {
    return sweptBounds(start, end, [&](const Pose& pose) {
        const float half = std::abs(pose.scale) * radius;
        const Mat3 turn = quatToMatrix3(pose);
        Vec3 extent;
        for (int k = 0; k < 3; ++k)
            extent[k] = half * (std::abs(turn(k, 0)) + std::abs(turn(k, 1)) + std::abs(turn(k, 2)));
        return Aabb3f(pose.position - extent, pose.position + extent);
    });
}

Aabb3f sweptCapsuleBounds(const Pose& start, const Pose& end, float radius) {
    return sweptBounds(start, end, [&](const Pose& pose) {
        const float reach = std::abs(pose.scale) * radius;
        const Vec3 axis = pose.zAxis() * reach;
        Aabb3f box(pose.position - axis, pose.position - axis);
        box.extend(pose.position + axis);
        return box.expanded(reach);
    });
}

namespace {

/// The passes of a move, with what they show of their work in `shown`.
Result movePasses(const MoveToolState& state, const Pose& voxelToWorld, SculptLevelSet& levelSet,
                  ComposedProgressTracker* progress, DebugLists& shown) {
    const WorldSpaceToolTransforms field = makeWorldSpaceToolTransforms(Pose(), state, std::abs(voxelToWorld.scale));
    const size_t count = field.deformers().size();
    if (count == 0) return {};
    if (progress) progress->setChildCount(count);
    SculptLevelSet::Rollback rollback(levelSet);
    const Pose worldToVoxel = voxelToWorld.inverse();
    const auto pass = [&](uint32_t mask, ComposedProgressTracker* child) {
        return _applyMove(state, field, voxelToWorld, worldToVoxel, levelSet, mask, child, shown);
    };

    bool combined = count == 1 || field.usesKelvinlets();
    std::vector<Aabb3i> swept;
    if (!combined) {
        const float radius = field.outerRadius();
        for (size_t i = 0; i < count; ++i) {
            const Pose start = worldToVoxel * field.deformers()[i].start;
            const Pose end = worldToVoxel * state.Deformers[i].endPose;
            const Aabb3f box = state.ToolShape == Shape::Sphere    ? sweptSphereBounds(start, end, radius)
                               : state.ToolShape == Shape::Capsule ? sweptCapsuleBounds(start, end, radius)
                                                                   : sweptBoxBounds(start, end, radius);
            const Aabb3f grown = box.expanded(kChangeMargin);
            // One block more at each side.
            const VoxelBox blocks = blocksReachedBy(grown);
            swept.push_back({blocks.min - Vec3i(kBlockSize), blocks.max + Vec3i(kBlockSize)});
        }
        for (size_t i = 0; i < count && !combined; ++i)
            for (size_t j = i + 1; j < count && !combined; ++j)
                combined = swept[i].intersects(swept[j]);
    }

    if (combined) {
        const uint32_t all = count >= 32 ? ~0u : (1u << count) - 1;
        const auto child = progress ? progress->createChild(1) : nullptr;
        TRY(pass(all, child.get()));
    } else {
        std::vector<std::shared_ptr<ComposedProgressTracker>> children;
        for (size_t i = 0; i < count; ++i)
            children.push_back(progress ? progress->createChild(1) : nullptr);
        for (size_t i = 0; i < count; ++i)
            TRY(pass(1u << i, children[i].get()));
    }
    rollback.commit();
    return {};
}

} // namespace

Result applyMove(const MoveToolState& state, const Pose& voxelToWorld, SculptLevelSet& levelSet,
                 ComposedProgressTracker* progress) {
    {
        // What earlier moves showed, of this layer or another, goes as this one starts.
        const std::lock_guard lock(debugLock());
        debugStore().clear();
    }
    DebugLists shown;
    const Result moved = movePasses(state, voxelToWorld, levelSet, progress, shown);
    // Shown however the move ended.
    const std::lock_guard lock(debugLock());
    debugStore()[&levelSet] = std::move(shown);
    return moved;
}

} // namespace morvane::warp
