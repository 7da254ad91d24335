/*
 * Finds the pixels that triangles cover, on the CPU, and hands them to a callback in batches. Each
 * triangle's corners come from the vertex stage, are snapped to a fixed-point grid and turned to
 * one winding; the clipped bounding box is then walked row by row with three edge functions that
 * are only ever added to. Coverage is decided purely in integers, and floating point enters only
 * for weights and depth. Covered pixels gather in one batch shared by all triangles, whose
 * destructor delivers the rest.
 */
#include "engine/devui/raster/SoftwareRasterizer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvane {
namespace {

/// Corners are snapped to this many steps per pixel.
constexpr int64_t kSubpixelSteps = 2048;
constexpr float kFarthestDepth = 512;

struct FixedPoint {
    int64_t x;
    int64_t y;
};

// Only x and y go onto the grid: 10.25 pixels becomes 20992. Depth is later interpolated from the
// unsnapped corners.
FixedPoint snap(const Vec3& corner) {
    // Rounded to nearest, ties away from zero.
    return {int64_t(std::llround(double(corner.x) * kSubpixelSteps)),
            int64_t(std::llround(double(corner.y) * kSubpixelSteps))};
}

/// The edge function of `from` → `to` at the point `at`, and its steps along x and y.
struct Edge {
    // Positive on the inner side of a triangle with positive area.
    int64_t value;
    // One pixel is `kSubpixelSteps` grid steps, so the value at the next pixel needs an addition,
    // not a new product.
    int64_t stepX;
    int64_t stepY;
    /// Whether a point exactly on the edge is covered.
    bool ownsBoundary;

    // The same edge run backwards has the opposite `ownsBoundary`, so a pixel corner on an edge
    // shared by two triangles on either side of it is covered exactly once.
    Edge(FixedPoint from, FixedPoint to, FixedPoint at)
        : value((to.x - from.x) * (at.y - from.y) - (to.y - from.y) * (at.x - from.x)),
          stepX(-(to.y - from.y) * kSubpixelSteps),
          stepY((to.x - from.x) * kSubpixelSteps),
          ownsBoundary(to.y - from.y < 0 || (to.y == from.y && to.x - from.x > 0)) {}

    bool covers(int64_t current) const { return current > 0 || (current == 0 && ownsBoundary); }
};

// Integer division truncates towards zero, which already rounds negative values up: with divisor
// 2048, 2049 gives 2, 2048 gives 1 and -2049 gives -1.
int64_t ceilDiv(int64_t value, int64_t divisor) {
    return value >= 0 ? (value + divisor - 1) / divisor : -((-value) / divisor);
}

// Holds the stage by reference, so the stage must outlive the batch.
class FragmentBatch {
public:
    explicit FragmentBatch(const RasterFragmentStage& stage) : m_stage(stage) { m_fragments.reserve(kRasterBatchSize); }
    ~FragmentBatch() { flush(); }

    void add(const RasterFragment& fragment) {
        m_fragments.push_back(fragment);
        if (m_fragments.size() == kRasterBatchSize) flush();
    }

    void flush() {
        if (m_fragments.empty()) return;
        m_stage(m_fragments);
        // Keeps the capacity but reuses the storage, so the span given to the stage is valid only
        // during that call.
        m_fragments.clear();
    }

private:
    const RasterFragmentStage& m_stage;
    std::vector<RasterFragment> m_fragments;
};

void rasterizeTriangle(int triangle, std::array<Vec3, 3> corners, const RasterViewport& viewport,
                       FragmentBatch& batch) {
    std::array<FixedPoint, 3> points{snap(corners[0]), snap(corners[1]), snap(corners[2])};
    const int64_t area = (points[1].x - points[0].x) * (points[2].y - points[1].y) -
                         (points[1].y - points[0].y) * (points[2].x - points[1].x);
    // Tested after snapping, so a sliver that collapses on the grid is dropped here too, before
    // anything divides by the area.
    if (area == 0) return;
    const bool frontFacing = area > 0;
    // Reversing the winding makes the inside positive for all three edges. Corners are swapped
    // along with the points so that depths still match them.
    if (!frontFacing) {
        std::swap(points[1], points[2]);
        std::swap(corners[1], corners[2]);
    }

    const auto [minX, maxX] = std::minmax({points[0].x, points[1].x, points[2].x});
    const auto [minY, maxY] = std::minmax({points[0].y, points[1].y, points[2].y});
    // The ranges are half open: from x = 1.5 to x = 4 the columns are 2 and 3. Column 4 would lie
    // on a right edge, which owns no points.
    const int64_t left = std::max<int64_t>(ceilDiv(minX, kSubpixelSteps), viewport.x);
    const int64_t right = std::min<int64_t>(ceilDiv(maxX, kSubpixelSteps), viewport.x + viewport.width);
    const int64_t top = std::max<int64_t>(ceilDiv(minY, kSubpixelSteps), viewport.y);
    const int64_t bottom = std::min<int64_t>(ceilDiv(maxY, kSubpixelSteps), viewport.y + viewport.height);
    if (left >= right || top >= bottom) return;

    // Edge k lies opposite vertex k, so its value weighs that vertex.
    const FixedPoint start{left * kSubpixelSteps, top * kSubpixelSteps};
    const std::array<Edge, 3> edges{Edge(points[1], points[2], start), Edge(points[2], points[0], start),
                                    Edge(points[0], points[1], start)};
    const double absoluteArea = double(std::abs(area));
    std::array<int64_t, 3> rowStart{edges[0].value, edges[1].value, edges[2].value};
    for (int64_t y = top; y < bottom; ++y) {
        std::array<int64_t, 3> current = rowStart;
        for (int64_t x = left; x < right; ++x) {
            if (edges[0].covers(current[0]) && edges[1].covers(current[1]) && edges[2].covers(current[2])) {
                std::array<float, 3> weights{};
                for (int k = 0; k < 3; ++k)
                    weights[k] = float(double(current[k]) / absoluteArea);
                // Rounding to float can move the sum slightly off 1, so the weights are scaled
                // back.
                const float sum = weights[0] + weights[1] + weights[2];
                for (float& weight : weights)
                    weight /= sum;
                const float z = weights[0] * corners[0].z + weights[1] * corners[1].z + weights[2] * corners[2].z;
                if (z >= 0 && z <= kFarthestDepth) {
                    // Undoes the swap of the corners, so that the weights follow the caller's
                    // vertex order. It must come after the depth.
                    if (!frontFacing) std::swap(weights[1], weights[2]);
                    batch.add({.x = int(x),
                               .y = int(y),
                               .z = z,
                               .triangle = triangle,
                               .weights = weights,
                               .frontFacing = frontFacing});
                }
            }
            for (int k = 0; k < 3; ++k)
                current[k] += edges[k].stepX;
        }
        for (int k = 0; k < 3; ++k)
            rowStart[k] += edges[k].stepY;
    }
}

} // namespace

void rasterizeTriangles(int triangleCount, const RasterViewport& viewport, const RasterVertexStage& vertexStage,
                        const RasterFragmentStage& fragmentStage) {
    FragmentBatch batch(fragmentStage);
    for (int triangle = 0; triangle < triangleCount; ++triangle)
        rasterizeTriangle(triangle, vertexStage(triangle), viewport, batch);
}

} // namespace morvane
