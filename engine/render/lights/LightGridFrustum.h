#pragma once

#include <array>
#include <vector>

#include "engine/gpu/PixelRect.h"
#include "engine/math/Aabb.h"
#include "engine/math/Sphere.h"
#include "engine/math/ViewCamera.h"
#include "engine/render/DebugLines.h"

namespace morvane {

/// Tile columns, tile rows and depth slices; the first of each pair counts, the second does not.
struct CellRange {
    Vec3i first;
    Vec3i end;

    bool operator==(const CellRange&) const = default;
};

/// How view distances map to the light grid's slices: slice = slicesPerOctave * log2(scale * distance + bias).
struct DepthSlicing {
    float scale = 1;
    float bias = 0;
    float slicesPerOctave = 4.05f;

    /// Slice 0 begins a little in front of the near plane, and the last slice ends at the far plane.
    static DepthSlicing forRange(float nearPlane, float farPlane, uint32_t sliceCount);
};

/// The cells of one eye's part of the light grid, and the cells that a light's bounds cover. View space looks down -z.
class LightGridFrustum {
public:
    static constexpr int kTileSize = 32;
    static constexpr int kSliceCount = 32;

    /// The grid of an eye that `camera` sees through `viewport`.
    static LightGridFrustum build(const ViewCamera& camera, const PixelRect& viewport, const DepthSlicing& slicing);

    Vec2i tileCount() const { return m_tiles; }
    /// Where this eye's tiles begin in the grid.
    Vec2u tileOrigin() const { return m_tileOrigin; }
    const ViewCamera& camera() const { return m_camera; }
    const DepthSlicing& slicing() const { return m_slicing; }

    /// Planes through the eye, (normal, 0) in view space: one on each boundary between tile columns, from the left
    /// edge to the last column's right one, which may lie beyond the viewport.
    const std::vector<Vec4>& xPlanes() const { return m_xPlanes; }
    /// The same for the boundaries between tile rows, from the bottom.
    const std::vector<Vec4>& yPlanes() const { return m_yPlanes; }
    /// The near plane of each slice, (0, 0, -1, distance).
    const std::array<Vec4, kSliceCount>& zPlanes() const { return m_zPlanes; }
    /// Unit rays from the eye through the tile corners, row by row from the bottom, columns fastest.
    const std::vector<Vec3>& cornerRays() const { return m_cornerRays; }

    /// A sphere in view space.
    CellRange sphereCellRange(const Sphere& sphere) const;
    /// A box in the light's space, which `pose` takes to the world.
    CellRange boxCellRange(const Pose& pose, const Aabb3f& box) const;
    /// A box in view space.
    CellRange aabbCellRange(const Aabb3f& box) const;

    /// The point in view space on a corner of the tiles, at the depth of a slice's near plane plus `offset`.
    Vec3 cellCorner(float tileX, float tileY, int slice, float offset) const;

    /// The box of a cell range, in world space, drawn `inset` tiles inside its edges.
    void debugDrawCellRange(const DebugLineSink& sink, const CellRange& range, color4 color, float inset) const;
    /// Every boundary between tile columns in red, between rows in green, and between slices in blue.
    void debugDrawGrid(const DebugLineSink& sink) const;

private:
    LightGridFrustum(const ViewCamera& camera, const PixelRect& viewport, const DepthSlicing& slicing);

    float sliceOf(float distance) const;
    float sliceDistance(int slice) const;
    /// The point on the near plane at a fraction of the viewport's width and height.
    Vec3 nearPoint(float across, float up) const;
    CellRange rangeOf(Vec4 deviceRect, float zMin, float zMax) const;

    ViewCamera m_camera;
    Vec2i m_viewportSize;
    DepthSlicing m_slicing;
    Vec2u m_tileOrigin;
    Vec2i m_tiles;
    /// Of the view frustum's near plane, in device order.
    std::array<Vec3, 4> m_nearCorners;
    std::vector<Vec4> m_xPlanes;
    std::vector<Vec4> m_yPlanes;
    std::array<Vec4, kSliceCount> m_zPlanes;
    std::vector<Vec3> m_cornerRays;
};

} // namespace morvane
