#pragma once

// Bicubic Bezier patches and their tessellation into grids of vertices in Morton order, for the solid shapes of the
// three-dimensional interface.

#include <array>
#include <cstdint>
#include <span>

#include "engine/math/Vec.h"

namespace morvane {

/// P(s, t) is the sum of B_i(s) B_j(t) points[i][j] over the cubic Bernstein polynomials: s runs along the first index.
struct BezierPatch {
    std::array<std::array<Vec3, 4>, 4> points;
};

using BezierCurve = std::array<Vec3, 4>;

struct CurvePoint {
    Vec3 position;
    Vec3 derivative;
};

/// At u; the powers are (1, u, u^2, u^3) and (1, 1 - u, (1 - u)^2, (1 - u)^3).
CurvePoint evalBezierCurve(const BezierCurve& curve, Vec4 powers, Vec4 complementPowers);
CurvePoint evalBezierCurve(const BezierCurve& curve, float u);

enum class PatchDirection { AlongS, AlongT };

/// `AlongS` gives the curve at t = `at` that runs along s; `AlongT` the curve at s = `at`.
BezierCurve bezierPatchCurve(const BezierPatch& patch, PatchDirection direction, float at);

/// One vertex for each of the grid's points, at the Morton index of its column and row.
struct PatchGrid {
    std::span<Vec3> positions;
    std::span<Vec3> normals;
    std::span<Vec2> texcoords;
};

/// Both sizes are powers of two and at least 2, and each output holds width * height entries.
void tessellateBezierPatch(const BezierPatch& patch, Vec2u size, const PatchGrid& grid);

/// Two triangles for each cell of the grid, in Morton indices. Returns how many indices it wrote, 6 for each cell.
uint32_t bezierGridIndices(Vec2u size, std::span<uint32_t> indices);

} // namespace morvane
