#pragma once

// Completing a signed-distance field on a dense cube of cells by fast sweeping.
//
// Cells whose distance is known keep it. Every other cell, marked by a value of magnitude `DenseGrid::kUnsolved`, an
// infinity or a NaN, receives the first-order upwind solution of |grad d| = 1 at a spacing of one cell, with the sign
// it already carries. Each of the eight sweep directions runs once, on its own copy of the grid, and every cell keeps
// the result of smallest magnitude: there is no iteration to convergence. Each sweep starts a stamp's margin in from
// the faces it leaves, at the edge of where a stamp keeps its shape, and runs on to the far side: every sweep crosses
// only the cells at least that margin in from every face, and the known cells must lie there.

#include <cstddef>
#include <cstdint>

#include "engine/math/Morton.h"
#include "engine/math/Vec.h"

namespace morvane {

/// Cells x-fastest: x + y * size.x + z * size.x * size.y.
struct LineMajorAccessor {
    size_t strideY;
    size_t strideZ;
    size_t operator()(int x, int y, int z) const { return size_t(x) + size_t(y) * strideY + size_t(z) * strideZ; }
};

/// Cells in Morton order, for coordinates from 0 to 1023.
struct MortonEncodedAccessor {
    size_t operator()(int x, int y, int z) const { return mortonEncode3D(uint32_t(x), uint32_t(y), uint32_t(z)); }
};

LineMajorAccessor makeLineMajorAccessor(const Vec3i& size);
inline MortonEncodedAccessor makeMortonEncodedAccessor() {
    return {};
}

/// Where the sweeps start: this many cells in from the faces, and the last cell before them on the way back.
inline constexpr int kSweepMargin = 64;

/// Whether a distance is still to be solved for.
bool isUnsolvedDistance(float distance);

/// The distance of a cell from the magnitudes of its upwind neighbours along the three axes.
float eikonalUpdate(float a, float b, float c);

/// Completes `distances` in place, and `colors` with them when given: a solved cell takes the colour of the neighbour
/// its distance came from, and one that no sweep reached 0xFFFFFFFF. Known cells and their colours are left as they
/// are. The grid is a cube of `size.x` cells per axis whose arrays reach the accessor's index of the last cell; the
/// caller blocks while the realtime pool works.
template <class Accessor>
void fastSweepingMethod(const Accessor& accessor, float* distances, uint32_t* colors, const Vec3i& size);

/// The same over a line-major cube of `size` cells per axis whose known cells are the set bits of `known` (bit i of
/// word i / 64 for cell i); no colours travel.
void fastSweepingMasked(float* distances, const uint64_t* known, int size);

} // namespace morvane
