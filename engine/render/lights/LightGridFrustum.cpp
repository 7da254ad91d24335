/*
 * Divides one eye's view into tiles of 32 by 32 pixels and 32 depth slices, and turns the bounds
 * of lights into ranges of those cells. The constructor computes the boundary planes and corner
 * rays once, and the object is only read afterwards. The range functions each reduce a shape to a
 * rectangle in device coordinates and a span of view-space z, which rangeOf rounds outwards to
 * whole cells. sliceOf and sliceDistance are inverses beyond slice 0, so culling and debug drawing
 * agree on where slices lie.
 */
#include "engine/render/lights/LightGridFrustum.h"

#include <algorithm>
#include <cmath>

#include "engine/math/Frustum.h"

namespace morvane {
namespace {

/// Slice 0 starts this far beyond the near plane, where little is ever lit.
constexpr double kFirstSliceDepth = 0.095;
/// Pulls debug lines a little towards the eye, so that they do not flicker on surfaces.
constexpr float kDebugLineLift = 0.00001f;
constexpr float kDebugInsetDepth = 0.1f;

} // namespace

// Solves for the scale and bias that make scale * distance + bias equal 1 at `first` and
// 2^(sliceCount / 4.05) at the far plane, whose logarithms give slice 0 and sliceCount. With near
// 0.1, far 100 and 32 slices, first is 0.195, growth about 239, bias about 0.535 and scale about
// 2.385. The far plane must lie beyond `first`, since their difference is the divisor.
DepthSlicing DepthSlicing::forRange(float nearPlane, float farPlane, uint32_t sliceCount) {
    constexpr double kSlicesPerOctave = 4.05;
    const double first = nearPlane + kFirstSliceDepth;
    const double far = farPlane;
    const double growth = std::exp2(sliceCount / kSlicesPerOctave);
    const double bias = (far - growth * first) / (far - first);
    const double scale = (1 - bias) / first;
    return {static_cast<float>(scale), static_cast<float>(bias), static_cast<float>(kSlicesPerOctave)};
}

LightGridFrustum LightGridFrustum::build(const ViewCamera& camera, const PixelRect& viewport,
                                         const DepthSlicing& slicing) {
    return LightGridFrustum(camera, viewport, slicing);
}

LightGridFrustum::LightGridFrustum(const ViewCamera& camera, const PixelRect& viewport, const DepthSlicing& slicing)
    : m_camera(camera),
      m_viewportSize(static_cast<int32_t>(viewport.width()), static_cast<int32_t>(viewport.height())),
      m_slicing(slicing) {
    // Rounds up, so a partly covered tile counts: 1080 pixels give 34 rows, which reach to 1088.
    // Negative sizes count as 0.
    const auto tilesOf = [](int32_t pixels) { return (std::max(pixels, 0) + kTileSize - 1) / kTileSize; };
    m_tiles = {tilesOf(m_viewportSize.x), tilesOf(m_viewportSize.y)};
    if (!viewport.empty()) {
        // Rounded up like the tile counts, so that eyes side by side share no tile: if the first
        // is 1000 pixels wide it takes columns 0 to 31, and the second, from x0 = 1000, starts at
        // 32.
        m_tileOrigin = {static_cast<uint32_t>(tilesOf(viewport.x0)), static_cast<uint32_t>(tilesOf(viewport.y0))};
    }
    for (size_t i = 0; i < m_nearCorners.size(); ++i)
        m_nearCorners[i] = camera.viewFrustum.corners[i];

    // Each boundary's plane holds the eye and the near plane's points on that boundary at both ends.
    const auto planeThrough = [](Vec3 from, Vec3 to) { return Vec4(normalize(cross(from, to)), 0); };
    // One tile as a fraction of the viewport. The last boundary can exceed 1, as 34 * 32 / 1080
    // does. The lower limit of 1 avoids a division by zero for an empty viewport.
    const float across = static_cast<float>(kTileSize) / std::max(m_viewportSize.x, 1);
    const float up = static_cast<float>(kTileSize) / std::max(m_viewportSize.y, 1);
    m_xPlanes.resize(m_tiles.x + 1);
    for (int column = 0; column <= m_tiles.x; ++column)
        m_xPlanes[column] = planeThrough(nearPoint(across * column, 0), nearPoint(across * column, 1));
    // With the points taken from left to right, these normals face down, towards lower rows, while
    // those of the columns face right, towards higher ones.
    m_yPlanes.resize(m_tiles.y + 1);
    for (int row = 0; row <= m_tiles.y; ++row)
        m_yPlanes[row] = planeThrough(nearPoint(0, up * row), nearPoint(1, up * row));
    m_cornerRays.reserve(m_xPlanes.size() * m_yPlanes.size());
    for (int row = 0; row <= m_tiles.y; ++row) {
        for (int column = 0; column <= m_tiles.x; ++column)
            m_cornerRays.push_back(normalize(nearPoint(across * column, up * row)));
    }
    for (int slice = 0; slice < kSliceCount; ++slice)
        m_zPlanes[slice] = {0, 0, -1, sliceDistance(slice)};
}

// Slice 0 is a special case because the formula would give the depth where the logarithm starts,
// leaving out the gap between it and the near plane.
float LightGridFrustum::sliceDistance(int slice) const {
    if (slice == 0) return m_camera.nearPlane;
    return (std::exp2(slice / m_slicing.slicesPerOctave) - m_slicing.bias) / m_slicing.scale;
}

Vec3 LightGridFrustum::nearPoint(float across, float up) const {
    const Vec3 bottom = lerp(m_nearCorners[0], m_nearCorners[1], across);
    const Vec3 top = lerp(m_nearCorners[3], m_nearCorners[2], across);
    return lerp(bottom, top, up);
}

// Returns a fractional slice. The lower limit of 1 keeps the logarithm from going negative, which
// puts everything between the near plane and the start of the curve in slice 0. In the example at
// forRange, a distance of 1 gives about 6.26, which is in slice 6.
float LightGridFrustum::sliceOf(float distance) const {
    const float clamped = std::clamp(distance, m_camera.nearPlane, m_camera.farPlane);
    return std::log2(std::max(1.0f, clamped * m_slicing.scale + m_slicing.bias)) * m_slicing.slicesPerOctave;
}

// Takes the rectangle as (left, bottom, right, top) in device coordinates. View z is negative
// ahead of the eye, so zMax is the nearer end and yields the first slice. In a viewport 1920 wide,
// device x from 0 to 0.1 gives tiles 30 to 33, that is columns 30, 31 and 32.
CellRange LightGridFrustum::rangeOf(Vec4 deviceRect, float zMin, float zMax) const {
    const auto tileOf = [](float device, int32_t pixels) { return (device * 0.5f + 0.5f) * pixels / kTileSize; };
    // Clamps before the conversion, because converting a float outside the integer's range is
    // undefined.
    const auto clampTile = [](float tile, int32_t count) {
        return static_cast<int32_t>(std::clamp(tile, 0.0f, static_cast<float>(count)));
    };
    CellRange range;
    range.first.x = clampTile(std::floor(tileOf(deviceRect.x, m_viewportSize.x)), m_tiles.x);
    range.first.y = clampTile(std::floor(tileOf(deviceRect.y, m_viewportSize.y)), m_tiles.y);
    range.end.x = clampTile(std::ceil(tileOf(deviceRect.z, m_viewportSize.x)), m_tiles.x);
    range.end.y = clampTile(std::ceil(tileOf(deviceRect.w, m_viewportSize.y)), m_tiles.y);
    range.first.z = static_cast<int32_t>(std::floor(sliceOf(-zMax)));
    // Bounds that end at the near plane come out as slice 0.0, whose ceiling would make the range
    // empty; the minimum of 1 keeps slice 0 in it.
    range.end.z = std::max(static_cast<int32_t>(std::ceil(sliceOf(-zMin))), 1);
    range.first.z = std::clamp(range.first.z, 0, kSliceCount);
    range.end.z = std::clamp(range.end.z, 0, kSliceCount);
    return range;
}

CellRange LightGridFrustum::sphereCellRange(const Sphere& sphere) const {
    const float nearZ = -m_camera.nearPlane;
    // Starts inside out, so the first points set it. A sphere off to the right, at 1.2 to 1.5,
    // leaves 1 and 1.5, which both clamp to the tile count and give no columns.
    Vec4 deviceRect = {1, 1, -1, -1};
    for (const int axis : {0, 1}) {
        const Vec3 direction = axis == 0 ? Vec3::unitX() : Vec3::unitY();
        for (const Vec3& point : sphereBoundsAlongAxis(direction, sphere, nearZ)) {
            const Vec4 clip = m_camera.projection * Vec4(point, 1);
            const float device = (axis == 0 ? clip.x : clip.y) / clip.w;
            deviceRect[axis] = std::min(deviceRect[axis], device);
            deviceRect[axis + 2] = std::max(deviceRect[axis + 2], device);
        }
    }
    // A sphere wholly behind the eye projects to nothing.
    if (sphere.center.z - sphere.radius > nearZ) deviceRect = {-1, -1, -1, -1};
    return rangeOf(deviceRect, sphere.center.z - sphere.radius, sphere.center.z + sphere.radius);
}

CellRange LightGridFrustum::boxCellRange(const Pose& pose, const Aabb3f& box) const {
    const Mat4 toWorld = pose.toMatrix();
    // Used for depth only. The rectangle is projected from the box itself, as these axis-aligned
    // bounds may be larger than a rotated box.
    const Aabb3f viewBox = transformBounds(m_camera.viewPose.toMatrix() * toWorld, box);
    const Vec4 deviceRect = projectBoxToNdcRect(m_camera.viewProjection * toWorld, box);
    const float nearZ = -m_camera.nearPlane;
    return rangeOf(deviceRect, std::min(viewBox.min.z, nearZ), std::min(viewBox.max.z, nearZ));
}

CellRange LightGridFrustum::aabbCellRange(const Aabb3f& box) const {
    const Vec4 deviceRect = projectBoxToNdcRect(m_camera.projection, box);
    const float nearZ = -m_camera.nearPlane;
    return rangeOf(deviceRect, std::min(box.min.z, nearZ), std::min(box.max.z, nearZ));
}

Vec3 LightGridFrustum::cellCorner(float tileX, float tileY, int slice, float offset) const {
    const float u = kTileSize * tileX / std::max(m_viewportSize.x, 1);
    const float v = kTileSize * tileY / std::max(m_viewportSize.y, 1);
    const Vec3 point = nearPoint(u, v);
    // Scales the ray by depth, not by length, so all corners of a slice lie in one plane facing
    // the eye. A near point at z = -0.1 and a target depth of 2 give a factor of 20.
    return point * ((sliceDistance(slice) + offset) / std::max(-point.z, 1e-9f));
}

void LightGridFrustum::debugDrawCellRange(const DebugLineSink& sink, const CellRange& range, color4 color,
                                          float inset) const {
    if (!sink) return;
    const Mat4 toWorld = m_camera.inverseViewPose.toMatrix() * Mat4::fromTranslation({0, 0, kDebugLineLift});
    const float x0 = range.first.x + inset, x1 = range.end.x - inset;
    const float y0 = range.first.y + inset, y1 = range.end.y - inset;
    // Slices beyond the last stand at the far plane.
    const int z0 = std::clamp(range.first.z, 0, kSliceCount), z1 = std::clamp(range.end.z, 0, kSliceCount);
    std::array<Vec3, 8> corners;
    // Bit 0 of the index picks the side in x, bit 1 in y and bit 2 the far face. The offset moves
    // both faces inwards in depth.
    for (int corner = 0; corner < 8; ++corner) {
        const bool far = corner & 4;
        const Vec3 point = cellCorner(corner & 1 ? x1 : x0, corner & 2 ? y1 : y0, far ? z1 : z0,
                                      (far ? -kDebugInsetDepth : kDebugInsetDepth) * inset);
        corners[corner] = transformPoint(toWorld, point);
    }
    drawDebugBox(sink, corners, color);
}

void LightGridFrustum::debugDrawGrid(const DebugLineSink& sink) const {
    if (!sink) return;
    constexpr float kAlpha = 0.3f;
    const Mat4 toWorld = m_camera.inverseViewPose.toMatrix() * Mat4::fromTranslation({0, 0, kDebugLineLift});
    const auto line = [&](Vec3 from, Vec3 to, color4 color) {
        sink(transformPoint(toWorld, from), transformPoint(toWorld, to), color);
    };
    // The column and row lines stop at the near plane of the last slice, not at the far plane.
    // Each is a single diagonal across its boundary plane.
    constexpr int kLastSlice = kSliceCount - 1;
    for (int x = 0; x <= m_tiles.x; ++x)
        line(cellCorner(x, 0, 0, 0), cellCorner(x, m_tiles.y, kLastSlice, 0), {1, 0, 0, kAlpha});
    for (int y = 0; y <= m_tiles.y; ++y)
        line(cellCorner(0, y, 0, 0), cellCorner(m_tiles.x, y, kLastSlice, 0), {0, 1, 0, kAlpha});
    for (int slice = 1; slice < kSliceCount; ++slice) {
        const std::array<Vec3, 4> ring = {cellCorner(0, 0, slice, 0), cellCorner(m_tiles.x, 0, slice, 0),
                                          cellCorner(m_tiles.x, m_tiles.y, slice, 0),
                                          cellCorner(0, m_tiles.y, slice, 0)};
        // The corners go around the slice, and the remainder joins the last one to the first.
        for (size_t i = 0; i < ring.size(); ++i)
            line(ring[i], ring[(i + 1) % ring.size()], {0, 0, 1, kAlpha});
    }
}

} // namespace morvane
