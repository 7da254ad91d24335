#include "sculpt/ops/csg/CsgOutline.h"

#include "sculpt/ops/csg/CsgBounds.h"

namespace morvane {
namespace {

constexpr uint32_t kWhite = 0xffffffff;
constexpr int kCellsAlongLongerSide = 32;
constexpr int kFewestCells = 4;
/// Of the box's shortest side.
constexpr float kMargin = 0.05f;

/// Samples of the tree on the plane across `axis` through the middle of a box.
class PlaneGrid {
public:
    PlaneGrid(const CsgTree& tree, const Aabb3f& box, int axis, std::span<CsgStackEntry> stack)
        : m_origin(box.min), m_uAxis((axis + 1) % 3), m_vAxis((axis + 2) % 3) {
        const Vec2 extent(box.size()[m_uAxis], box.size()[m_vAxis]);
        m_origin[axis] = box.center()[axis];
        m_cells = max(Vec2i(extent / maxComponent(extent) * float{kCellsAlongLongerSide}), Vec2i(kFewestCells));
        m_cellSize = extent / Vec2(m_cells);
        m_samples.resize(componentProduct(m_cells + 1));
        simdEvalCsgPoints(m_samples, m_cells + 1, axis, box, tree.program(), stack);
    }

    /// Each cell has two crossings or four, so its points pair up into segments.
    void appendContour(std::vector<CsgOutlineVertex>& outline) const {
        constexpr Vec2i kCorners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
        for (Vec2i cell; cell.y < m_cells.y; ++cell.y) {
            for (cell.x = 0; cell.x < m_cells.x; ++cell.x) {
                for (size_t side = 0; side + 1 < std::size(kCorners); ++side)
                    appendCrossing(cell + kCorners[side], cell + kCorners[side + 1], outline);
            }
        }
    }

private:
    float sample(const Vec2i& point) const { return m_samples[point.y * (m_cells.x + 1) + point.x]; }

    void appendCrossing(const Vec2i& from, const Vec2i& to, std::vector<CsgOutlineVertex>& outline) const {
        const float first = sample(from);
        const float second = sample(to);
        if ((first < 0) == (second < 0)) return;
        const Vec2 offset = lerp(Vec2(from), Vec2(to), first / (first - second)) * m_cellSize;
        Vec3 position = m_origin;
        position[m_uAxis] += offset.x;
        position[m_vAxis] += offset.y;
        outline.push_back({position, kWhite});
    }

    Vec3 m_origin;
    int m_uAxis;
    int m_vAxis;
    Vec2i m_cells;
    Vec2 m_cellSize;
    std::vector<float> m_samples;
};

} // namespace

std::vector<CsgOutlineVertex> csgTreeOutline(const CsgTree& tree) {
    const Aabb3f tight = csgTreeBounds(tree).box.bounds();
    const float shortestSide = minComponent(tight.size());
    if (!(shortestSide > 0) || !isFinite(tight.size())) return {};

    std::vector<CsgStackEntry> stack(tree.maxStackDepth());
    std::vector<CsgOutlineVertex> outline;
    for (int axis = 0; axis < 3; ++axis)
        PlaneGrid(tree, tight.expanded(kMargin * shortestSide), axis, stack).appendContour(outline);
    return outline;
}

} // namespace morvane
