#include "sculpt/ops/csg/CsgOutline.h"

#include "sculpt/ops/csg/CsgBounds.h"

namespace morvane {
namespace {

constexpr uint32_t kWhite = 0xffffffff;
constexpr int kCellsAlongLongerSide = 32;
constexpr int kFewestCells = 4;
/// Of the box's shortest side.
constexpr float kMargin = 0.05f;

/// The plane across `axis` through the middle of a box: its corner, its edges along the next two axes, and the number
/// of cells along each edge.
struct GridPlane {
    Vec3 origin;
    Vec3 uEdge;
    Vec3 vEdge;
    Vec2i cells;
};

GridPlane middlePlane(const Aabb3f& box, int axis) {
    const int uAxis = (axis + 1) % 3;
    const int vAxis = (axis + 2) % 3;
    const Vec2 extent(box.size()[uAxis], box.size()[vAxis]);
    GridPlane plane{
        .origin = box.min,
        .cells = max(Vec2i(extent / maxComponent(extent) * float{kCellsAlongLongerSide}), Vec2i(kFewestCells))};
    plane.origin[axis] = box.center()[axis];
    plane.uEdge[uAxis] = extent.x;
    plane.vEdge[vAxis] = extent.y;
    return plane;
}

/// The tree's distances at `samples` points along each of the plane's two edges, row by row.
std::vector<float> evalCsgPlaneGrid(const CsgTree& tree, const Aabb3f& box, Vec2i samples, int axis,
                                    std::span<CsgStackEntry> stack) {
    std::vector<float> values(componentProduct(samples));
    simdEvalCsgPoints(values, samples, axis, box, tree.program(), stack);
    return values;
}

/// Each cell has two crossings or four, so its points pair up into segments.
std::vector<CsgOutlineVertex> contourPlaneGrid(const GridPlane& plane, std::span<const float> samples) {
    const Vec3 uStep = plane.uEdge / float(plane.cells.x);
    const Vec3 vStep = plane.vEdge / float(plane.cells.y);
    const auto sample = [&](const Vec2i& point) { return samples[point.y * (plane.cells.x + 1) + point.x]; };
    std::vector<CsgOutlineVertex> lines;
    const auto appendCrossing = [&](const Vec2i& from, const Vec2i& to) {
        const float first = sample(from);
        const float second = sample(to);
        if ((first < 0) == (second < 0)) return;
        const Vec2 at = lerp(Vec2(from), Vec2(to), first / (first - second));
        lines.push_back({plane.origin + uStep * at.x + vStep * at.y, kWhite});
    };
    constexpr Vec2i kCorners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (Vec2i cell; cell.y < plane.cells.y; ++cell.y) {
        for (cell.x = 0; cell.x < plane.cells.x; ++cell.x) {
            for (size_t side = 0; side + 1 < std::size(kCorners); ++side)
                appendCrossing(cell + kCorners[side], cell + kCorners[side + 1]);
        }
    }
    return lines;
}

} // namespace

std::vector<CsgOutlineVertex> csgTreeOutline(const CsgTree& tree) {
    const Aabb3f tight = tree.bounds().box.bounds();
    const float shortestSide = minComponent(tight.size());
    if (!(shortestSide > 0) || !isFinite(tight.size())) return {};

    std::vector<CsgStackEntry> stack(tree.maxStackDepth());
    std::vector<CsgOutlineVertex> outline;
    const Aabb3f box = tight.expanded(kMargin * shortestSide);
    for (int axis = 0; axis < 3; ++axis) {
        const GridPlane plane = middlePlane(box, axis);
        const std::vector<CsgOutlineVertex> lines =
            contourPlaneGrid(plane, evalCsgPlaneGrid(tree, box, plane.cells + 1, axis, stack));
        outline.insert(outline.end(), lines.begin(), lines.end());
    }
    return outline;
}

} // namespace morvane
