/*
 * Smooths the surface of a level set under one dab. `apply` copies the voxels around the dab into
 * a dense `WorkGrid`, selects the surface voxels as a band, averages their distances, repairs the
 * distance field around them and writes the result back. The stages share the grid's cells and
 * must run in that order, since each reads fields that an earlier one filled. Averages are taken
 * from the untouched `input`, so the order of the band does not affect them. `WritableBlocks`
 * gathers the blocks to be changed and finishes them when `apply` returns.
 */
#include "sculpt/ops/deform/LevelSetSmoothing.h"

#include <cmath>
#include <limits>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/CsvWriter.h"
#include "engine/core/Log.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace morvane::SmoothUtils {
namespace {

/// The corners of the cell that holds the centre, in the order that they are tried.
constexpr Vec3i kCellCorners[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                  {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};

/// Beyond the smoothing kernel, the band's neighbourhood and the reinitialisation's stencil must lie in the grid.
constexpr int kLeastMargin = 3;
/// The falloff takes at most this many voxels at the edge of the ball.
constexpr float kFalloffWidth = 5;
// A pass carries a change one voxel along an axis, so two passes stay within the two-voxel
// neighbourhood that `apply` collects around the band.
constexpr int kReinitialisationPasses = 2;

// The state of one voxel through the stages; `fill` sets the distances and the colour, the rest
// start at their defaults.
struct Cell {
    // The distance as read from the level set. Nothing writes it after `fill`, so the averages,
    // the sign tests and the colours see the surface as it was before the dab.
    float input;
    // First a sign-only value for the dump, later the output of a reinitialisation pass, and at
    // the end what `apply` writes back.
    float scratch;
    // Starts equal to `input`, so cells that the brush leaves alone are still valid neighbours in
    // `reinitialise`.
    float smoothed;
    float distanceFromCentre = std::numeric_limits<float>::max();
    uint32_t color;
    bool inBand = false;
    // In the band but at or beyond the radius when it joined. Such a voxel keeps its distance,
    // which anchors the surface around the dab.
    bool frozen = false;
};

/// A dense copy of the distances and colours of a box of voxels, both ends included.
class WorkGrid {
public:
    Vec3i min, max, size;
    int64_t strides[3];
    std::vector<Cell> cells;

    // Leaves `cells` empty: `apply` sizes them itself, where it can catch a failed allocation. One
    // is added to the size because both ends belong to the box.
    WorkGrid(Vec3i first, Vec3i last) : min(first), max(last), size(last - first + Vec3i(1)) {
        strides[0] = 1;
        strides[1] = size.x;
        strides[2] = int64_t(size.x) * size.y;
    }

    // x runs fastest, then y, then z. In a box of size 4 × 5 × 6, local (1, 2, 3) is 1 + 4 · 2 +
    // 20 · 3 = 69, and `voxelAt` takes 69 back through 69 % 4 = 1, 17 % 5 = 2 and 69 / 20 = 3.
    // Nothing is checked here, so a voxel outside the box would alias another cell.
    int64_t index(const Vec3i& voxel) const {
        const Vec3i local = voxel - min;
        return local.x + strides[1] * local.y + strides[2] * local.z;
    }
    Vec3i voxelAt(int64_t index) const {
        return min + Vec3i(int(index % size.x), int(index / size.x % size.y), int(index / strides[2]));
    }
    bool contains(const Vec3i& voxel) const {
        return voxel.x >= min.x && voxel.y >= min.y && voxel.z >= min.z && voxel.x <= max.x && voxel.y <= max.y &&
               voxel.z <= max.z;
    }
    // The difference between two indices, valid as long as the step does not leave the box.
    int64_t offset(const Vec3i& step) const { return step.x + strides[1] * step.y + strides[2] * step.z; }

    /// Whether the voxel's distance changes sign toward a face neighbour.
    bool isSurface(const Vec3i& voxel) const {
        const float here = cells[size_t(index(voxel))].input;
        for (int axis = 0; axis < 3; ++axis)
            for (const int side : {-1, 1}) {
                Vec3i neighbour = voxel;
                neighbour[axis] += side;
                // A product of 0 counts too, so a voxel that lies exactly on the surface
                // qualifies, as do its face neighbours.
                if (contains(neighbour) && here * cells[size_t(index(neighbour))].input <= 0) return true;
            }
        return false;
    }
};

// The mask needs a block size that is a power of two, and it rounds negative values down as well:
// with blocks of 8, -3 gives -8 and not 0.
int alignDown(int value) {
    return value & ~(kBlockSize - 1);
}

int alignUp(int value) {
    return alignDown(value + kBlockSize - 1);
}

/// Keeps each block open for writing once for the whole call.
class WritableBlocks {
public:
    explicit WritableBlocks(SculptLevelSet& levelSet) : m_levelSet(levelSet) {}

    // Runs `updateRange` once for each block, after the last write to it. In `apply` that is on
    // return, since the object outlives the loop that stores the distances.
    ~WritableBlocks() {
        for (auto& [key, block] : m_blocks)
            block.updateRange();
    }

    const SDFBlockSharedPtr& at(const Vec3i& voxel) {
        const BlockKey key = blockKeyOf(voxel);
        auto found = m_blocks.find(key);
        // A block is requested from the level set at its first voxel only. The returned reference
        // survives later insertions, because a rehash of an unordered map does not move its
        // elements.
        if (found == m_blocks.end()) found = m_blocks.emplace(key, m_levelSet.getWritableBlock(voxel)).first;
        return found->second;
    }

private:
    SculptLevelSet& m_levelSet;
    std::unordered_map<BlockKey, SDFBlockSharedPtr> m_blocks;
};

// The sign test by which `selectBand` finds its seeds, read straight from the level set, so that a
// connected dab away from any surface ends before the grid is allocated.
bool hasSurfaceNearCentre(const SculptLevelSet& levelSet, const Vec3i& cell) {
    for (const Vec3i& corner : kCellCorners) {
        const Vec3i voxel = cell + corner;
        const float here = levelSet.getDistance(voxel);
        for (int axis = 0; axis < 3; ++axis)
            for (const int side : {1, -1}) {
                Vec3i neighbour = voxel;
                neighbour[axis] += side;
                if (here * levelSet.getDistance(neighbour) <= 0) return true;
            }
    }
    return false;
}

// Goes block by block, so each block is looked up and unpacked once instead of once for each
// voxel. Starting at the aligned minimum makes the first block cover the edge of the box.
void fill(WorkGrid& grid, const SculptLevelSet& levelSet) {
    IsoBlock distances;
    ColorBlock colors;
    for (int bx = alignDown(grid.min.x); bx <= grid.max.x; bx += kBlockSize)
        for (int by = alignDown(grid.min.y); by <= grid.max.y; by += kBlockSize)
            for (int bz = alignDown(grid.min.z); bz <= grid.max.z; bz += kBlockSize) {
                const Vec3i origin(bx, by, bz);
                const SDFBlockReadPtr block =
                    isInDomain(origin) ? levelSet.getBlock(blockKeyOf(origin)) : SDFBlockReadPtr();
                if (block) {
                    block.copyDistancesTo(distances);
                    block.copyColorsTo(colors, levelSet.fillColor());
                } else {
                    // Where there is no block, or the domain ends, the grid reads as empty space.
                    distances.fill(kOutsideDistance);
                    colors.fill(kOpaqueBlack);
                }
                for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
                    const Vec3i at = origin + voxelOffset(voxel);
                    if (!grid.contains(at)) continue;
                    Cell& cell = grid.cells[size_t(grid.index(at))];
                    cell.input = distances[voxel];
                    // `signbit` puts -0.0 on the inside. Only the dump reads this value, as
                    // `reinitialise` overwrites `scratch` in the cells that are written back.
                    cell.scratch = std::signbit(cell.input) ? -100000.0f : 100000.0f;
                    cell.smoothed = cell.input;
                    cell.color = colors[voxel];
                }
            }
}

std::vector<int64_t> selectBand(WorkGrid& grid, const Dab& dab) {
    std::vector<int64_t> band;
    const Vec3i centreVoxel(int(std::floor(dab.centre.x)), int(std::floor(dab.centre.y)),
                            int(std::floor(dab.centre.z)));
    if (dab.applyType == ApplyType::Spherical) {
        // Skipping the outermost layer gives each tested voxel all six of its neighbours in the
        // box. Every sign change in the rest joins the band, whether or not it connects to the
        // centre, and those at or beyond the radius join frozen.
        for (int x = grid.min.x + 1; x < grid.max.x; ++x)
            for (int y = grid.min.y + 1; y < grid.max.y; ++y)
                for (int z = grid.min.z + 1; z < grid.max.z; ++z) {
                    const Vec3i voxel(x, y, z);
                    Cell& cell = grid.cells[size_t(grid.index(voxel))];
                    const float distance = length(Vec3(voxel - centreVoxel));
                    cell.distanceFromCentre = std::min(cell.distanceFromCentre, distance);
                    if (!grid.isSurface(voxel)) continue;
                    cell.inBand = true;
                    cell.frozen = distance >= dab.radius;
                    band.push_back(grid.index(voxel));
                }
    } else if (dab.applyType == ApplyType::Connected) {
        // The seeds are the surface voxels among the eight corners around the centre, with their
        // straight distance from it.
        for (const Vec3i& corner : kCellCorners) {
            const Vec3i voxel = centreVoxel + corner;
            Cell& cell = grid.cells[size_t(grid.index(voxel))];
            const float distance = length(Vec3(voxel) - dab.centre);
            if (!grid.isSurface(voxel) || distance >= cell.distanceFromCentre) continue;
            cell.distanceFromCentre = distance;
            if (!cell.inBand) band.push_back(grid.index(voxel));
            cell.inBand = true;
        }
        // Grows along the surface, with a chamfer distance from the centre.
        for (size_t next = 0; next < band.size(); ++next) {
            const int64_t index = band[next];
            const float reached = grid.cells[size_t(index)].distanceFromCentre;
            // With radius 4, a voxel reached at 3.5 still spreads. Its face neighbour joins at
            // 4.5, frozen, and does not spread further, so the band ends in a rim of frozen
            // voxels.
            if (reached > dab.radius) continue;
            const Vec3i voxel = grid.voxelAt(index);
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dz = -1; dz <= 1; ++dz) {
                        const Vec3i neighbour = voxel + Vec3i(dx, dy, dz);
                        if (!grid.contains(neighbour)) continue;
                        // Steps cost 1, √2 or √3. A nearby sheet that no chain of touching surface
                        // voxels joins to the seeds stays out of the band.
                        const float step = std::sqrt(float(dx * dx + dy * dy + dz * dz));
                        Cell& cell = grid.cells[size_t(grid.index(neighbour))];
                        cell.distanceFromCentre = std::min(cell.distanceFromCentre, reached + step);
                        if (cell.inBand || !grid.isSurface(neighbour)) continue;
                        cell.inBand = true;
                        cell.frozen = reached + step >= dab.radius;
                        band.push_back(grid.index(neighbour));
                    }
        }
    }
    return band;
}

std::vector<int64_t> kernelOffsets(const WorkGrid& grid, float kernelRadius) {
    std::vector<int64_t> offsets;
    // Small radii, zero and negative ones included, get the centre and its six face neighbours.
    // The centre is in either kernel, so the average in `smooth` never divides by zero.
    if (kernelRadius < 1.05f) {
        offsets.push_back(0);
        for (int axis = 0; axis < 3; ++axis)
            for (const int side : {-1, 1}) {
                Vec3i step;
                step[axis] = side;
                offsets.push_back(grid.offset(step));
            }
        return offsets;
    }
    // The comparison below is strict: radius 1.5 takes squared lengths up to 2, which is 19
    // voxels, and radius 2 takes those up to 3, the full 27.
    const int reach = int(std::floor(kernelRadius));
    for (int i = -reach; i <= reach; ++i)
        for (int j = -reach; j <= reach; ++j)
            for (int k = -reach; k <= reach; ++k)
                if (float(i * i + j * j + k * k) < kernelRadius * kernelRadius)
                    offsets.push_back(grid.offset({i, j, k}));
    return offsets;
}

/// The colour of the inside voxels among the 27 around one, or opaque black.
uint32_t insideColor(const WorkGrid& grid, const Vec3i& voxel) {
    Vec3 sum;
    int count = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz) {
                const Vec3i neighbour = voxel + Vec3i(dx, dy, dz);
                if (!grid.contains(neighbour)) continue;
                const Cell& cell = grid.cells[size_t(grid.index(neighbour))];
                // Tests the distance from before the dab, so a voxel that has just turned inside
                // does not lend its own old colour to the next one.
                if (cell.input >= 0) continue;
                sum += Vec3(float(cell.color & 0xff), float(cell.color >> 8 & 0xff), float(cell.color >> 16 & 0xff)) /
                       255.0f;
                ++count;
            }
    if (count == 0) return kOpaqueBlack;
    const Vec3 mean = sum / float(count);
    // Adding a half rounds to the nearest step: a mean of 0.5 gives 128. The alpha comes from
    // `kOpaqueBlack`.
    const auto channel = [](float c) { return uint32_t(c * 255 + 0.5f) & 0xff; };
    return channel(mean.x) | channel(mean.y) << 8 | channel(mean.z) << 16 | kOpaqueBlack;
}

void smooth(WorkGrid& grid, std::span<const int64_t> band, const Dab& dab, WritableBlocks& writable) {
    const std::vector<int64_t> kernel = kernelOffsets(grid, dab.kernelRadius);
    // Radius 20 gives full weight up to 15 and half at 17.5. At radius 5 or less the fall starts
    // at the centre. `apply` has rejected radii that are not positive, so the division by this
    // width below is defined.
    const float falloffWidth = std::min(dab.radius, kFalloffWidth);
    const float fullWeightRadius = dab.radius - falloffWidth;
    for (const int64_t index : band) {
        Cell& cell = grid.cells[size_t(index)];
        // This must come before the kernel is read. The box's margin covers the kernel for voxels
        // within the radius, while a frozen one may lie so near a face that the offsets would
        // leave the grid.
        if (cell.frozen) continue;
        const float input = cell.input;
        float average = 0;
        for (const int64_t offset : kernel)
            average += grid.cells[size_t(index + offset)].input;
        average /= float(kernel.size());
        // Negative is inside, so keeping the lower value can only add material, and keeping the
        // higher one can only remove it. Other directions do both.
        if (dab.direction == Direction::Fill)
            average = std::min(average, input);
        else if (dab.direction == Direction::Flatten)
            average = std::max(average, input);
        const float weight =
            std::clamp(1 - std::max(0.0f, cell.distanceFromCentre - fullWeightRadius) / falloffWidth, 0.0f, 1.0f);
        // With input 1, average -1, weight 0.5 and speed 1, this is -1 + 2 · 0.5 = 0: halfway to
        // the average, and at 0 the voxel already counts as newly inside below.
        cell.smoothed = average + (input - average) * (1 - weight * dab.speedScalar);

        // A voxel that enters the solid takes the colour of the solid next to it, in place of the
        // one it held outside. Colours go to the level set at once, while distances wait for
        // `reinitialise`.
        if (cell.smoothed <= 0 && input > 0) {
            const Vec3i voxel = grid.voxelAt(index);
            writable.at(voxel).colors()[size_t(voxelIndex(voxel))] = insideColor(grid, voxel);
        }
    }
}

/// Numbers the dump files of the calls that reach band selection, whether or not the dump is on.
std::atomic<int> g_dumpCounter{0};

/// A band voxel within the radius stands out most, one beyond it less, and any other voxel hardly.
CsvWriter::ColorAndNumbers dumpCell(const Cell& cell, float value, float radius) {
    struct Shades {
        color4 inside, outside, text;
    };
    static constexpr Shades kWithinRadius{{0, 0, 0.7f, 1}, {0.3f, 0.3f, 0.3f, 1}, {1, 1, 1, 1}};
    static constexpr Shades kBeyondRadius{{0.5f, 0.5f, 1, 1}, {0.6f, 0.6f, 0.6f, 1}, {0, 0, 0, 1}};
    static constexpr Shades kOutsideBand{{0.85f, 0.85f, 1, 1}, {0.95f, 0.95f, 0.95f, 1}, {0, 0, 0, 1}};
    const Shades& shades = !cell.inBand                        ? kOutsideBand
                           : cell.distanceFromCentre <= radius ? kWithinRadius
                                                               : kBeyondRadius;
    // The sign of the printed value picks the fill colour, so one cell can change sides between
    // the grids of a dump.
    return {value < 0 ? shades.inside : shades.outside, shades.text, {value}};
}

void dumpGrid(CsvWriter& csv, std::string_view title, const WorkGrid& grid, float radius, float Cell::* value) {
    // The range's end is exclusive, hence the added one, and the callback receives coordinates
    // relative to `grid.min`.
    csv.writeGrid(title, {grid.min, grid.max + Vec3i(1)}, [&](int x, int y, int z) {
        const Cell& cell = grid.cells[size_t(grid.index(grid.min + Vec3i(x, y, z)))];
        return dumpCell(cell, cell.*value, radius);
    });
}

/// Two Jacobi steps toward a distance field of unit gradient, over the voxels near the smoothed ones.
void reinitialise(WorkGrid& grid, const std::vector<int64_t>& region) {
    for (int pass = 0; pass < kReinitialisationPasses; ++pass) {
        for (const int64_t index : region) {
            Cell& cell = grid.cells[size_t(index)];
            // Frozen cells need this copy too, because the loop at the end of the pass moves
            // `scratch` into `smoothed` for the whole region.
            cell.scratch = cell.smoothed;
            if (cell.frozen) continue;
            const float phi = cell.smoothed;
            const Vec3i voxel = grid.voxelAt(index);
            float squares = 0;
            for (int axis = 0; axis < 3; ++axis) {
                Vec3i step;
                step[axis] = 1;
                // Beyond the box the cell's own value stands in, which makes that difference 0.
                // The index alone would not do, as it would wrap into another row.
                const float next =
                    grid.contains(voxel + step) ? grid.cells[size_t(index + grid.strides[axis])].smoothed : phi;
                const float previous =
                    grid.contains(voxel - step) ? grid.cells[size_t(index - grid.strides[axis])].smoothed : phi;
                const float forward = next - phi, backward = phi - previous;
                // Godunov's upwind choice: each axis uses only differences that look toward the
                // surface, so values spread outward from it on both sides.
                squares += phi > 0 ? std::max(square(std::max(backward, 0.0f)), square(std::min(forward, 0.0f)))
                                   : std::max(square(std::min(backward, 0.0f)), square(std::max(forward, 0.0f)));
            }
            const float gradient = std::sqrt(squares);
            const double s = double(gradient * gradient + phi * phi);
            // A smoothed sign, near 0 at the surface, so cells there hardly move. With `phi` 0.5
            // and a gradient of 0.5, s is 0.5 and the sign 0.707, and the cell rises to 0.5 + 0.5
            // · 0.707 = 0.854. The threshold avoids dividing by almost nothing.
            const float sign = s > 1e-5 ? float(phi / std::sqrt(s)) : 0.0f;
            cell.scratch = phi - (gradient - 1) * sign;
        }
        // Copied after the whole pass, so that every cell of it reads values from the pass before.
        for (const int64_t index : region)
            grid.cells[size_t(index)].smoothed = grid.cells[size_t(index)].scratch;
    }
}

} // namespace

// Returns the size of the band, frozen voxels included, or 0 when the dab is rejected or finds no
// surface; in those cases the level set is not written.
uint64_t apply(SculptLevelSet& levelSet, const Dab& dab) {
    if (dab.applyType != ApplyType::Connected && dab.applyType != ApplyType::Spherical) return 0;
    // Must precede the conversions to int below, which are undefined for NaN and infinity.
    if (!isFinite(dab.centre) || !std::isfinite(dab.radius) || !std::isfinite(dab.kernelRadius) || !(dab.radius > 0))
        return 0;
    const Vec3i centreCell(int(std::floor(dab.centre.x)), int(std::floor(dab.centre.y)), int(std::floor(dab.centre.z)));
    if (dab.applyType == ApplyType::Connected && !hasSurfaceNearCentre(levelSet, centreCell)) return 0;

    // Radius 10 and kernel radius 2.5 give 3 + 10 = 13. With the centre at 20.5 the box runs from
    // 20 - 13 = 7 to 21 + 13 = 34 on that axis, 28 voxels.
    const int margin = std::max(kLeastMargin, int(std::ceil(dab.kernelRadius))) + int(std::ceil(dab.radius));
    const Vec3i first = centreCell - Vec3i(margin);
    const Vec3i last =
        Vec3i(int(std::ceil(dab.centre.x)), int(std::ceil(dab.centre.y)), int(std::ceil(dab.centre.z))) + Vec3i(margin);

    const Aabb3f bounds = levelSet.state()->bounds;
    if (bounds.isEmpty()) return 0;
    for (int axis = 0; axis < 3; ++axis) {
        // The bounds are widened to whole blocks, and a box that misses them on any axis ends the
        // call before anything is allocated.
        const int low = alignDown(int(std::floor(bounds.min[axis])));
        const int high = alignUp(int(std::ceil(bounds.max[axis])));
        if (std::min(last[axis], high) - std::max(first[axis], low) < 0) return 0;
    }

    WorkGrid grid(first, last);
    // Computed in double, as the product of three sizes can overflow an int.
    const double cellCount = double(grid.size.x) * double(grid.size.y) * double(grid.size.z);
    const double bytes = cellCount * double(sizeof(Cell));
    try {
        // A request this large would make `resize` throw `std::length_error`, which the handler
        // does not catch, so it is turned into the failure that it does.
        if (bytes > double(std::numeric_limits<ptrdiff_t>::max())) throw std::bad_alloc();
        grid.cells.resize(size_t(cellCount));
    } catch (const std::bad_alloc&) {
        logInfo("Smooth tool tried to allocate a gigantic block of memory ({} GB). The operation is ignored. ",
                uint64_t(bytes / double(1 << 30)));
        return 0;
    }
    fill(grid, levelSet);

    const std::vector<int64_t> band = selectBand(grid, dab);
    // A developer's view of the call in a spreadsheet; inert unless the dump's switch is on.
    CsvWriter csv(fmt::format("smooth_{}.csv", g_dumpCounter++));
    dumpGrid(csv, "BEFORE", grid, dab.radius, &Cell::input);
    dumpGrid(csv, "NORMALIZED", grid, dab.radius, &Cell::scratch);
    // Leaves before `WritableBlocks` exists, so a dab without a surface opens no block for
    // writing.
    if (band.empty()) {
        dumpGrid(csv, "SMOOTHED", grid, dab.radius, &Cell::smoothed);
        return 0;
    }

    WritableBlocks writable(levelSet);
    smooth(grid, band, dab, writable);
    dumpGrid(csv, "SMOOTHED", grid, dab.radius, &Cell::smoothed);

    std::unordered_set<int64_t> regionSet;
    // The 125-voxel neighbourhoods of adjacent band voxels overlap heavily. The set admits each
    // voxel once, and the vector gives the later loops a compact list.
    regionSet.reserve(5 * band.size());
    std::vector<int64_t> region;
    for (const int64_t index : band) {
        if (grid.cells[size_t(index)].frozen) continue;
        const Vec3i voxel = grid.voxelAt(index);
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy)
                for (int dz = -2; dz <= 2; ++dz) {
                    const Vec3i neighbour = voxel + Vec3i(dx, dy, dz);
                    if (grid.contains(neighbour) && regionSet.insert(grid.index(neighbour)).second)
                        region.push_back(grid.index(neighbour));
                }
    }
    reinitialise(grid, region);

    for (const int64_t index : region) {
        const Vec3i voxel = grid.voxelAt(index);
        // The box may reach past the domain, where `fill` supplied empty space and there is
        // nothing to store.
        if (!isInDomain(voxel)) continue;
        // Reinitialisation can push a value past the two limits, so it is clamped before it is
        // stored.
        const float value = std::clamp(grid.cells[size_t(index)].scratch, kInsideDistance, kOutsideDistance);
        writable.at(voxel).distances()[size_t(voxelIndex(voxel))] = value;
    }
    return band.size();
}

} // namespace morvane::SmoothUtils
