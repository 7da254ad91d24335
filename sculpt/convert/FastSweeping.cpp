/*
 * Fills the unsolved cells of a dense cube from the known ones. The entry points differ in how
 * they tell known cells and whether colours travel, then share one driver. Eight directional
 * sweeps each solve a private copy of the input, cell by cell, from the three neighbours already
 * passed. A merge then writes the result of smallest magnitude back, so the caller's arrays are
 * only read while the sweeps run.
 */
#include "sculpt/convert/FastSweeping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/async/ParallelFor.h"

namespace morvane {

namespace {

constexpr float kFar = std::numeric_limits<float>::max();
constexpr uint32_t kUnreached = 0xFFFFFFFF;
constexpr int kOctants = 8;

/// One sweep direction per axis: the first cell, the step, and the cell just past the last.
struct AxisSweep {
    int first;
    int step;
    int end;
};

AxisSweep axisSweep(int size, bool backward) {
    // The loops stop only on equality with `end`, so `size` must be at least `kSweepMargin`. With
    // 256 cells, the backward sweep runs from 191 down to 0 and the forward one from 64 up to 255.
    if (backward) return {size - 1 - kSweepMargin, -1, -1};
    return {kSweepMargin, 1, size};
}

/// The eight sweeps over one grid, and the merge of their results. `known(index)` tells the cells that stay.
template <class Accessor, class Known>
void sweepAndMerge(const Accessor& at, const Known& known, float* distances, uint32_t* colors, const Vec3i& size) {
    const int n = size.x;
    // The last corner has the largest index in either cell order, so the copies cover every cell.
    const size_t cellCount = at(size.x - 1, size.y - 1, size.z - 1) + 1;
    std::vector<std::vector<float>> octantDistances(kOctants);
    std::vector<std::vector<uint32_t>> octantColors(colors ? kOctants : 0);

    const auto sweepOctant = [&](size_t octant) {
        std::vector<float>& out = octantDistances[octant];
        out.assign(distances, distances + cellCount);
        uint32_t* outColors = nullptr;
        if (colors) {
            octantColors[octant].assign(colors, colors + cellCount);
            outColors = octantColors[octant].data();
        }
        // The octant's bits pick the directions: octant 5 runs backward along x and z and forward
        // along y.
        const AxisSweep sx = axisSweep(n, octant & 4), sy = axisSweep(n, octant & 2), sz = axisSweep(n, octant & 1);
        for (int z = sz.first; z != sz.end; z += sz.step) {
            const int uz = z - sz.step;
            if (uz < 0 || uz >= size.z) continue;
            for (int y = sy.first; y != sy.end; y += sy.step) {
                const int uy = y - sy.step;
                if (uy < 0 || uy >= size.y) continue;
                for (int x = sx.first; x != sx.end; x += sx.step) {
                    const size_t cell = at(x, y, z);
                    if (known(cell)) continue;
                    const int ux = x - sx.step;
                    if (ux < 0 || ux >= size.x) continue;
                    const size_t nx = at(ux, y, z), ny = at(x, uy, z), nz = at(x, y, uz);
                    const float a = std::abs(out[nx]), b = std::abs(out[ny]), c = std::abs(out[nz]);
                    const float solved = eikonalUpdate(a, b, c);
                    // The magnitude comes from this sweep's copy but the sign from the untouched
                    // input, so neighbours of the other sign cannot flip a cell.
                    out[cell] = distances[cell] >= 0 ? solved : -solved;
                    if (outColors)
                        outColors[cell] = a <= b && a <= c ? outColors[nx] : b <= c ? outColors[ny] : outColors[nz];
                }
            }
        }
    };
    parallelForRange(kOctants, kOctants, sweepOctant);

    // Each unsolved cell keeps the octants' result of smallest magnitude, the lower octant on a tie.
    const auto mergeOctants = [&](size_t firstRow, size_t endRow) {
        for (size_t row = firstRow; row < endRow; ++row) {
            const int z = int(row / size_t(n)), y = int(row % size_t(n));
            for (int x = 0; x < n; ++x) {
                const size_t cell = at(x, y, z);
                if (known(cell)) continue;
                // The cell's starting value competes too, so under a mask a finite start can only
                // shrink in magnitude.
                float best = distances[cell];
                uint32_t color = kUnreached;
                for (int octant = 0; octant < kOctants; ++octant) {
                    const float candidate = octantDistances[size_t(octant)][cell];
                    if (std::abs(candidate) < std::abs(best)) {
                        best = candidate;
                        if (colors) color = octantColors[size_t(octant)][cell];
                    }
                }
                distances[cell] = best;
                if (colors) colors[cell] = color;
            }
        }
    };
    // Each row is one (y, z) line along x, so batches write separate cells and need no lock.
    parallelForBatch(size_t(n) * size_t(n), 3 * size_t(parallelWorkerCount()), mergeOctants);
}

} // namespace

LineMajorAccessor makeLineMajorAccessor(const Vec3i& size) {
    return {size_t(size.x), size_t(size.x) * size_t(size.y)};
}

bool isUnsolvedDistance(float distance) {
    // The negated comparison also holds for NaN, which a plain `>=` would let pass as solved.
    return !(std::abs(distance) < kFar);
}

float eikonalUpdate(float a, float b, float c) {
    float s[3] = {a, b, c};
    std::sort(s, s + 3);
    // Only the far mark says that no neighbour is solved yet; infinities run through the formulas and stay infinite.
    if (s[0] == kFar) return kFar;
    // The second axis is too far to contribute: 2, 5 and 9 give 3.
    if (s[1] > s[0] + 1) return s[0] + 1;
    const float gap = s[0] - s[1];
    const float planar = 0.5f * (s[0] + s[1] + std::sqrt(std::max(0.0f, 2 - gap * gap)));
    // The third axis counts only when it is nearer than the two-axis result: 0, 0 and 4 give about
    // 0.707, while three zeros go on to about 0.577.
    if (s[2] >= planar) return planar;
    const float sum = s[0] + s[1] + s[2];
    const float squares = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
    // The upwind scheme's three-axis root; the factor is held at the precision the stored fields were made with.
    return 0.16667f * (2 * sum + std::sqrt(std::max(0.0f, 4 * sum * sum - 12 * (squares - 1))));
}

template <class Accessor>
void fastSweepingMethod(const Accessor& accessor, float* distances, uint32_t* colors, const Vec3i& size) {
    const auto known = [distances](size_t cell) { return !isUnsolvedDistance(distances[cell]); };
    sweepAndMerge(accessor, known, distances, colors, size);
}

// The template's body is in this source, so another accessor needs its own instantiation here.
template void fastSweepingMethod(const LineMajorAccessor&, float*, uint32_t*, const Vec3i&);
template void fastSweepingMethod(const MortonEncodedAccessor&, float*, uint32_t*, const Vec3i&);

void fastSweepingMasked(float* distances, const uint64_t* known, int size) {
    // Cell 70 is bit 6 of word 1.
    const auto isKnown = [known](size_t cell) { return (known[cell / 64] >> (cell % 64) & 1) != 0; };
    sweepAndMerge(makeLineMajorAccessor(Vec3i(size)), isKnown, distances, nullptr, Vec3i(size));
}

} // namespace morvane
