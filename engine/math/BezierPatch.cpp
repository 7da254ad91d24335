/*
 * Turns a bicubic patch into vertices and triangle indices. Each grid row and column is first
 * reduced to one cubic curve, and evaluating those curves at a vertex yields the position and both
 * partial derivatives, whose cross product is normally the normal. Vertices and indices come from
 * separate functions that agree because both place a point by mortonEncode2D, so they need the
 * same size.
 */
#include "engine/math/BezierPatch.h"

#include <vector>

#include "engine/math/Morton.h"

namespace morvane {
namespace {

Vec4 powersOf(float u) {
    return {1, u, u * u, u * u * u};
}

/// The four Bernstein weights at u.
Vec4 bernstein(float u) {
    // At u = 0.5 the weights are 0.125, 0.375, 0.375 and 0.125. At 0 and 1 they are exactly 0 or
    // 1, so the edge curves reproduce their control points.
    const Vec4 p = powersOf(u);
    const Vec4 q = powersOf(1 - u);
    return {q.w, 3 * p.y * q.z, 3 * p.z * q.y, p.w};
}

// Exact comparison suffices for an edge collapsed to a point: its curve has four equal control
// points, whose differences are exactly zero.
bool isZero(Vec3 v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

} // namespace

CurvePoint evalBezierCurve(const BezierCurve& c, Vec4 p, Vec4 q) {
    const Vec3 position = c[0] * q.w + c[1] * (3 * p.y * q.z) + c[2] * (3 * p.z * q.y) + c[3] * p.w;
    const Vec3 derivative = (c[1] - c[0]) * (3 * q.z) + (c[2] - c[1]) * (6 * q.y * p.y) + (c[3] - c[2]) * (3 * p.z);
    return {position, derivative};
}

CurvePoint evalBezierCurve(const BezierCurve& curve, float u) {
    return evalBezierCurve(curve, powersOf(u), powersOf(1 - u));
}

BezierCurve bezierPatchCurve(const BezierPatch& patch, PatchDirection direction, float at) {
    const Vec4 weights = bernstein(at);
    BezierCurve curve;
    for (int k = 0; k < 4; ++k) {
        Vec3 sum;
        for (int other = 0; other < 4; ++other) {
            // The index along the curve stays free while the weights sum out the other one.
            const Vec3& point = direction == PatchDirection::AlongS ? patch.points[k][other] : patch.points[other][k];
            sum += point * weights[other];
        }
        curve[k] = sum;
    }
    return curve;
}

void tessellateBezierPatch(const BezierPatch& patch, Vec2u size, const PatchGrid& grid) {
    // Dividing by count - 1 puts the last point exactly at 1; a count of 1 would divide by zero.
    const auto parameter = [](uint32_t index, uint32_t count) { return static_cast<float>(index) / (count - 1); };
    std::vector<BezierCurve> rows(size.y), columns(size.x);
    for (uint32_t y = 0; y < size.y; ++y)
        rows[y] = bezierPatchCurve(patch, PatchDirection::AlongS, parameter(y, size.y));
    for (uint32_t x = 0; x < size.x; ++x)
        columns[x] = bezierPatchCurve(patch, PatchDirection::AlongT, parameter(x, size.x));

    for (uint32_t y = 0; y < size.y; ++y) {
        for (uint32_t x = 0; x < size.x; ++x) {
            const float s = parameter(x, size.x);
            const float t = parameter(y, size.y);
            const CurvePoint alongS = evalBezierCurve(rows[y], s);
            const Vec3 dt = evalBezierCurve(columns[x], t).derivative;
            // Where the patch meets in a point, one derivative vanishes: the change of the other one towards the
            // neighbouring column or row stands in, taken in the direction of the grid so that the normal keeps the
            // side of the rest of the patch.
            Vec3 normal;
            if (isZero(alongS.derivative)) {
                const Vec3 neighbour = evalBezierCurve(columns[x == 0 ? 1 : x - 1], t).derivative;
                normal = cross(x == 0 ? neighbour - dt : dt - neighbour, dt);
            } else if (isZero(dt)) {
                const Vec3 neighbour = evalBezierCurve(rows[y == 0 ? 1 : y - 1], s).derivative;
                normal =
                    cross(alongS.derivative, y == 0 ? neighbour - alongS.derivative : alongS.derivative - neighbour);
            } else {
                normal = cross(alongS.derivative, dt);
            }
            const uint32_t index = mortonEncode2D(x, y);
            grid.positions[index] = alongS.position;
            grid.normals[index] = normalize(normal);
            grid.texcoords[index] = {s, t};
        }
    }
}

uint32_t bezierGridIndices(Vec2u size, std::span<uint32_t> indices) {
    uint32_t count = 0;
    // Adding 1 on the left avoids the unsigned wrap of size - 1 at zero. A 4x4 grid has 9 cells
    // and takes 54 indices.
    for (uint32_t y = 0; y + 1 < size.y; ++y) {
        for (uint32_t x = 0; x + 1 < size.x; ++x) {
            const uint32_t a = mortonEncode2D(x, y), b = mortonEncode2D(x + 1, y);
            const uint32_t c = mortonEncode2D(x + 1, y + 1), d = mortonEncode2D(x, y + 1);
            // Both triangles share the diagonal from a to c and wind from s towards t, which
            // matches the side of the s derivative crossed with the t derivative.
            for (const uint32_t index : {a, b, c, a, c, d})
                indices[count++] = index;
        }
    }
    return count;
}

} // namespace morvane
