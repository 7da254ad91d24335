/*
 * Turns a sparse level set into a dense signed-distance grid. Distances near the surface are
 * copied block by block into a linear scratch array and flagged in a bit mask, while the remaining
 * cells hold just a signed placeholder that fast sweeping replaces. The solved field is then
 * copied into the grid's own cell order, and its lowest and highest values are gathered on the
 * way.
 */
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/Assert.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "sculpt/convert/CompactLevelSet.h"
#include "sculpt/convert/FastSweeping.h"
#include "sculpt/kernels/StampGrid.h"

namespace morvane {

namespace {

/// Distances within this many cells of the surface are taken as they are.
constexpr float kKnownBand = 2.0f;

} // namespace

void DenseGrid::createStamp(const CompactLevelSet& levelSet) {
    const Stopwatch total;
    const int n = size;
    const Vec3i extent = levelSet.size();
    // A larger level set would reach past the grid's last cell.
    if (!MORVANE_VERIFY(extent.x <= n - 2 * kSweepMargin && extent.y <= n - 2 * kSweepMargin &&
                        extent.z <= n - 2 * kSweepMargin))
        return;

    const size_t cellCount = size_t(n) * size_t(n) * size_t(n);
    // Cells start as outside, so the margin and the empty regions skipped below need no write of
    // their own.
    std::vector<float> working(cellCount, kUnsolved);
    // One bit for each cell, rounded up to whole words: cell 130 is bit 2 of word 2.
    std::vector<uint64_t> known((cellCount + 63) / 64, 0);
    const auto cellOf = [n](const Vec3i& c) {
        return size_t(c.x) + size_t(n) * (size_t(c.y) + size_t(n) * size_t(c.z));
    };

    CompactLevelSet::Block block;
    for (int z0 = 0; z0 < extent.z; z0 += kBlockSize)
        for (int y0 = 0; y0 < extent.y; y0 += kBlockSize)
            for (int x0 = 0; x0 < extent.x; x0 += kBlockSize) {
                const Vec3i region(x0, y0, z0);
                if (levelSet.isRegionEmpty(region)) continue;
                levelSet.extractBlock(block, region);
                for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
                    const float distance = block.distance[size_t(voxel)];
                    const size_t cell = cellOf(region + voxelOffset(voxel) + Vec3i(kSweepMargin));
                    if (std::abs(distance) <= kKnownBand) {
                        working[cell] = distance;
                        known[cell / 64] |= uint64_t{1} << (cell % 64);
                    } else if (distance < 0) {
                        // Too far from the surface to keep its distance, but the sign must
                        // survive, as it tells the sweep that this cell lies inside.
                        working[cell] = -kUnsolved;
                    }
                }
            }

    const Stopwatch sweep;
    fastSweepingMasked(working.data(), known.data(), n);
    const double sweepMs = sweep.milliseconds();
    const Stopwatch swizzle;

    // `lowest()` is the most negative float, whereas `min()` would be a tiny positive one and give
    // a wrong maximum for a field that is negative throughout.
    float lowest = std::numeric_limits<float>::max();
    float highest = std::numeric_limits<float>::lowest();
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float value = working[cellOf({x, y, z})];
                values[indexOf({x, y, z})] = value;
                lowest = std::min(lowest, value);
                highest = std::max(highest, value);
            }
    minValue = lowest;
    maxValue = highest;
    const double swizzleMs = swizzle.milliseconds();
    const double totalMs = total.milliseconds();

    logInfo("---------- Mesh->SDF Profiling (DenseGrid) ----------");
    logInfo("Total time:           {:4.1f} ms", totalMs);
    // The triangle stages ran when the level set was converted; they are listed so that profiles line up.
    logInfo("    project_triangles {:4.1f}", 0.0);
    logInfo("    gen_signs         {:4.1f}", 0.0);
    logInfo("    gen_tri_distances {:4.1f}", 0.0);
    logInfo("    sweep             {:4.1f}", sweepMs);
    logInfo("    morton_swizzle    {:4.1f}", swizzleMs);
}

} // namespace morvane
