/*
 * Fills a stamp's 256-cell grid in one of two ways, both of which put the shape in cells 64 to
 * 191. A model is converted to a level set by fromModel and handed to importFromMeshes, which
 * builds the distances and copies the colours. A distance function goes to rebuildFromSdf, which
 * evaluates it at the cells in parallel and writes into arrays that must already have their full
 * size, as allocate leaves them.
 */
#include "sculpt/stamps/StampImport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "sculpt/convert/CompactLevelSet.h"
#include "sculpt/convert/SculptFromMesh.h"
#include "sculpt/convert/StaticMeshConversion.h"
#include "sculpt/convert/textured/TexturedSculptMesh.h"
#include "sculpt/kernels/SdFunction.h"

namespace morvane {
namespace {

constexpr int kSize = DenseGrid::kStampSize;
constexpr size_t kCellCount = size_t(kSize) * kSize * kSize;
constexpr int kRegionSide = 8;

// Starts inverted, so the first distance sets both ends, and a worker that got no batch changes
// nothing when the ranges are merged.
struct CellRange {
    float min = std::numeric_limits<float>::max();
    float max = -std::numeric_limits<float>::max();
};

// Voxel (0, 0, 0) goes to stamp cell (64, 64, 64). Skipped regions keep the colour the caller
// filled in. Blocks are copied whole even where the size is no multiple of 8: size 100 also copies
// voxels 100 to 103, and importFromMeshes' limit of 128 keeps such voxels within the stamp.
void copyRegionColors(StampDenseGrid& stamp, const CompactLevelSet& levelSet) {
    const Vec3i size = levelSet.size();
    CompactLevelSet::Block block;
    for (int z0 = 0; z0 < size.z; z0 += kRegionSide)
        for (int y0 = 0; y0 < size.y; y0 += kRegionSide)
            for (int x0 = 0; x0 < size.x; x0 += kRegionSide) {
                const Vec3i region{x0, y0, z0};
                if (levelSet.isRegionEmpty(region)) continue;
                levelSet.extractBlock(block, region);
                for (int k = 0; k < kRegionSide; ++k)
                    for (int j = 0; j < kRegionSide; ++j)
                        for (int i = 0; i < kRegionSide; ++i) {
                            const Vec3i cell = region + Vec3i{i, j, k} + Vec3i(kStampMargin);
                            stamp.colors[DenseGrid::indexOf(cell)] =
                                block.color[size_t(i + kRegionSide * j + kRegionSide * kRegionSide * k)];
                        }
            }
}

} // namespace

void StampDenseGrid::allocate() {
    grid = DenseGrid(kSize);
    grid.maxValue = -DenseGrid::kUnsolved;
    colors.assign(kCellCount, 0);
}

// Takes ownership of the level set, which must not be null. A size error returns before the grid
// is touched.
Result StampDenseGrid::importFromMeshes(std::unique_ptr<CompactLevelSet> levelSet) {
    const Stopwatch watch;
    const Vec3i size = levelSet->size();
    // The sweeps that complete the field start a margin in from each face, so the shape keeps a margin on both sides.
    if (size.x > kStampShapeCells || size.y > kStampShapeCells || size.z > kStampShapeCells)
        return Result::internalErrorFmt("A stamp's level set spans at most {} voxels, not {} x {} x {}",
                                        kStampShapeCells, size.x, size.y, size.z);

    grid = DenseGrid(kSize);
    grid.createStamp(*levelSet);
    // Zeroed first because copyRegionColors skips empty regions, which would otherwise keep an
    // earlier stamp's colours.
    colors.assign(kCellCount, 0);
    copyRegionColors(*this, *levelSet);

    logInfo("Stamp import (new code) total time = {:4.1f}", watch.milliseconds());
    return {};
}

// A largest extent of 254 gives cells of 254 / 127 = 2, so cell 64 lies on the cube's minimum and
// cell 191 on its maximum. Shorter axes are centred in the cube.
std::optional<StampPlacement> stampPlacementFor(const Aabb3f& bound) {
    const Vec3 extent = bound.max - bound.min;
    const float largest = std::max({extent.x, extent.y, extent.z});
    if (!std::isfinite(largest) || !(largest > 0) || !std::isfinite(bound.min.x + bound.min.y + bound.min.z))
        return std::nullopt;
    const float cellSize = largest / float(kStampShapeCells - 1);
    // A tiny extent can round to a cell size of zero, by which rebuildFromSdf would divide.
    if (!(cellSize > 0)) return std::nullopt;
    return StampPlacement{.cubeMin = (bound.min + bound.max) / 2 - Vec3(largest / 2), .cellSize = cellSize};
}

Result StampDenseGrid::rebuildFromSdf(const SdFunction& function) {
    const std::optional<StampPlacement> placement = stampPlacementFor(function.bound());
    if (!placement) return Result::internalError("A stamp cannot be made from a shape without extent");
    if (grid.size != kSize || grid.values.size() < kCellCount || colors.size() < kCellCount)
        return Result::internalError("A stamp is rebuilt only in a grid of 256 cells per axis");

    std::vector<CellRange> ranges(parallelWorkerCount());
    const size_t batches = 3 * size_t(parallelWorkerCount());
    parallelForBatch(kCellCount, batches, [&](size_t begin, size_t end, uint32_t worker) {
        // Each worker widens its own range, so no lock is needed; the ranges are merged after the
        // loop.
        CellRange& range = ranges[worker];
        for (size_t n = begin; n < end; ++n) {
            const Vec3i cell{int(n % kSize), int(n / kSize % kSize), int(n / (size_t(kSize) * kSize))};
            // Dividing by the cell size turns the function's units into cells: 6 units at a cell
            // size of 2 are 3 cells.
            const float distance = function.signedDistance(placement->pointOf(cell)) / placement->cellSize;
            const uint32_t index = DenseGrid::indexOf(cell);
            grid.values[index] = distance;
            colors[index] = kStampFunctionColor;
            range.min = std::min(range.min, distance);
            range.max = std::max(range.max, distance);
        }
    });
    for (const CellRange& range : ranges) {
        grid.minValue = std::min(grid.minValue, range.min);
        grid.maxValue = std::max(grid.maxValue, range.max);
    }
    return {};
}

ResultOf<std::unique_ptr<StampDenseGrid>> StampDenseGrid::fromModel(const MeshData& model,
                                                                    std::span<const CpuTexture* const> textures) {
    const Clock::time_point started = Clock::now();
    const LocId failed("Palette.Tool.Stamps.ToastFailedMeshToStamp");
    if (!isConvertibleModel(model)) return failed;
    // The fit scales the mesh into the stamp, so its own units do not matter.
    std::vector<MeshPosColorUVWithTexture> meshes = buildTexturedSculptMeshes(model, textures, Pose::identity());
    std::unique_ptr<CompactLevelSet> levelSet =
        convertTexturedStaticMeshToSculpt(started, meshes, Vec3i(kStampShapeCells));
    if (!levelSet) return failed;
    // Frees what the meshes hold before the grid's large arrays are allocated.
    meshes.clear();
    auto grid = std::make_unique<StampDenseGrid>();
    TRY(grid->importFromMeshes(std::move(levelSet)));
    return grid;
}

} // namespace morvane
