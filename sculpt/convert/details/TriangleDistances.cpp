#include "sculpt/convert/details/TriangleDistances.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/convert/MeshToSdfProfile.h"
#include "sculpt/kernels/Kernels.h"

namespace morvane::CompactLevelSetDetails {
namespace {

/// The voxels, clamped to the box, within the band of a triangle's bounds; empty when it has no area or when it has no
/// thickness on some axis after clamping.
template <class Mesh>
bool triangleReach(const Mesh& mesh, size_t triangle, const Vec3i& size, Vec3i& first, Vec3i& last) {
    const Vec3& p0 = mesh.vertices[mesh.indices[3 * triangle]].position;
    const Vec3& p1 = mesh.vertices[mesh.indices[3 * triangle + 1]].position;
    const Vec3& p2 = mesh.vertices[mesh.indices[3 * triangle + 2]].position;
    if (!(lengthSquared(cross(p1 - p0, p2 - p0)) > 0)) return false;
    const Vec3 low = min(min(p0, p1), p2) - Vec3(kNarrowBand), high = max(max(p0, p1), p2) + Vec3(kNarrowBand);
    for (int axis = 0; axis < 3; ++axis) {
        // Clamped as floats, so that a triangle far beyond the box still gives voxels that an int holds.
        const float limit = float(size[axis]);
        first[axis] = int(std::clamp(std::ceil(low[axis]), 0.0f, limit));
        last[axis] = int(std::clamp(std::floor(high[axis]), -1.0f, limit - 1));
        if (last[axis] <= first[axis]) return false;
    }
    return true;
}

/// The distances and colours of one cell's triangles, keeping what is nearer already.
void computeBucket(const MeshPosColor& mesh, const TriangleBucket& bucket, CompactLevelSet::Block& block) {
    const TriangleList<ColoredVertex> list{bucket.triangles, mesh.indices, mesh.vertices};
    simdMeshToSdfColoredTriangles(list, bucket.origin, block.distance, block.color);
}

} // namespace

void calcTexturedBlockDistances(const MeshPosColorUVWithTexture& mesh, std::span<const uint32_t> triangles,
                                const Vec3i& origin, CompactLevelSet::Block& block) {
    TexturedBlock voxels;
    for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel)
        voxels[voxel].distance = block.distance[voxel];
    const TriangleList<TexturedVertex> list{triangles, mesh.indices, mesh.vertices};
    simdMeshToSdfTexturedTriangles(list, origin, voxels);
    // The kernel's blend keeps its half step and the texture's product is rounded again, and the colour is opaque: a
    // grey of 128 without a picture gives 129.
    for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
        if (!(std::abs(voxels[voxel].distance) < std::abs(block.distance[voxel]))) continue;
        block.distance[voxel] = voxels[voxel].distance;
        block.color[voxel] = texturedColor(mesh.texture, voxels[voxel].color.toVec(), voxels[voxel].uv);
    }
}

namespace {

void computeBucket(const MeshPosColorUVWithTexture& mesh, const TriangleBucket& bucket, CompactLevelSet::Block& block) {
    calcTexturedBlockDistances(mesh, bucket.triangles, bucket.origin, block);
}

} // namespace

template <class Mesh>
std::vector<TriangleBucket> bucketTrianglesPerBlock(const Mesh& mesh, const Vec3i& size) {
    const Vec3i cells = size / kBlockSize;
    const size_t cellCount = size_t(cells.x) * size_t(cells.y) * size_t(cells.z);
    const size_t triangles = mesh.triangleCount();
    if (cellCount == 0 || triangles == 0) return {};

    // The cells of each triangle, worked out by the first pass for the second; an empty range for none.
    struct CellRange {
        Vec3i first, last;
    };
    std::vector<CellRange> ranges(triangles);
    const auto forEachCell = [&](size_t triangle, auto&& visit) {
        const auto& [first, last] = ranges[triangle];
        for (int z = first.z; z <= last.z; ++z)
            for (int y = first.y; y <= last.y; ++y)
                for (int x = first.x; x <= last.x; ++x)
                    visit((size_t(z) * size_t(cells.y) + size_t(y)) * size_t(cells.x) + size_t(x));
    };

    std::vector<std::atomic<uint32_t>> counts(cellCount);
    parallelForRange(triangles, [&](size_t triangle) {
        Vec3i first, last;
        ranges[triangle] = triangleReach(mesh, triangle, size, first, last)
                               ? CellRange{first / kBlockSize, last / kBlockSize}
                               : CellRange{Vec3i(0), Vec3i(-1)};
        forEachCell(triangle, [&](size_t cell) { counts[cell].fetch_add(1, std::memory_order_relaxed); });
    });

    std::vector<TriangleBucket> buckets;
    std::vector<uint32_t> bucketOfCell(cellCount, CompactLevelSet::kNoBlock);
    for (size_t cell = 0; cell < cellCount; ++cell) {
        const uint32_t count = counts[cell].load(std::memory_order_relaxed);
        if (count == 0) continue;
        bucketOfCell[cell] = uint32_t(buckets.size());
        const Vec3i coordinates(int(cell % size_t(cells.x)), int(cell / size_t(cells.x) % size_t(cells.y)),
                                int(cell / (size_t(cells.x) * size_t(cells.y))));
        buckets.push_back({coordinates * kBlockSize, std::vector<uint32_t>(count)});
        counts[cell].store(0, std::memory_order_relaxed);
    }

    parallelForRange(triangles, [&](size_t triangle) {
        forEachCell(triangle, [&](size_t cell) {
            const uint32_t slot = counts[cell].fetch_add(1, std::memory_order_relaxed);
            buckets[bucketOfCell[cell]].triangles[slot] = uint32_t(3 * triangle);
        });
    });
    // In the order of the mesh, whatever the order the workers filled them in: the order decides which of triangles
    // at the same distance from a voxel gives it its colour, so it is the same on every run and on the GPU alike.
    parallelForRange(buckets.size(), [&](size_t bucket) { std::ranges::sort(buckets[bucket].triangles); });
    return buckets;
}

template <class Mesh>
bool calcDistanceToTriangles(CompactLevelSet& target, const Mesh& mesh, CollectionProgressTracker* progress) {
    const std::atomic<bool>& cancelled = *cancelFlagOf(progress);
    const Stopwatch sinceStart;
    const std::vector<TriangleBucket> buckets = bucketTrianglesPerBlock(mesh, target.size());
    // Without a block the pass is done as soon as it starts.
    if (progress) progress->setTotal(std::max<uint64_t>(2 * buckets.size(), 1));
    if (progress && buckets.empty()) progress->advance();

    // Adding blocks may move them all, so every block exists before any worker holds one.
    std::vector<int64_t> cells(buckets.size());
    for (size_t bucket = 0; bucket < buckets.size(); ++bucket)
        cells[bucket] = target.cellIndexOf(buckets[bucket].origin);
    const size_t firstNew = target.appendBlocks(cells);
    std::vector<CompactLevelSet::Block>& blocks = target.blocks();
    parallelForRange(blocks.size() - firstNew, [&](size_t added) { blocks[firstNew + added].clear(); });
    if (progress) progress->advance(buckets.size());
    if (cancelled) return false;
    if (meshToSdfProfiling) logInfo("Time to alloc blocks = {}", sinceStart.milliseconds());

    const Stopwatch distances;
    parallelForRange(
        buckets.size(),
        [&](size_t bucket) {
            computeBucket(mesh, buckets[bucket], blocks[target.blockIndexOf(cells[bucket])]);
            if (progress) progress->advance();
        },
        &cancelled);
    if (cancelled) return false;
    if (meshToSdfProfiling) logInfo("Time to calc distances = {}", distances.milliseconds());
    if (progress) progress->complete();
    return true;
}

template std::vector<TriangleBucket> bucketTrianglesPerBlock(const MeshPosColor&, const Vec3i&);
template std::vector<TriangleBucket> bucketTrianglesPerBlock(const MeshPosColorUVWithTexture&, const Vec3i&);
template bool calcDistanceToTriangles(CompactLevelSet&, const MeshPosColor&, CollectionProgressTracker*);
template bool calcDistanceToTriangles(CompactLevelSet&, const MeshPosColorUVWithTexture&, CollectionProgressTracker*);

} // namespace morvane::CompactLevelSetDetails
