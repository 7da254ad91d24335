/*
 * Finds where rays along one axis cross a mesh's triangles and appends a coloured fragment to the
 * pixel of each crossing. Triangles are first listed by tile in two parallel passes over the mesh,
 * one that counts and one that fills; the tiles are then scanned in parallel, each on its own.
 * Several meshes can be rasterized into the same pixels. Fragments arrive in no order of depth, so
 * sorting is a separate step for when the last mesh is in.
 */
#include "sculpt/convert/details/DeepDepthBuffer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "engine/core/async/ParallelFor.h"

namespace morvane::CompactLevelSetDetails {
namespace {

// In pixels along each side. A pixel belongs to exactly one tile, so a single worker appends to
// its list and no lock is needed.
constexpr int kTileSize = 8;
/// Vertices are snapped to this many steps of a pixel.
constexpr int kSubpixelBits = 11;
constexpr int64_t kSubpixelSteps = int64_t{1} << kSubpixelBits;

// Aligned to 64 bytes so that workers counting in neighbouring tiles do not contend for one cache
// line. `count` is the tile's number of triangles in the first pass and its next free slot in the
// second.
struct alignas(64) TileBin {
    std::atomic<int32_t> count = 0;
};

/// A corner in the pixel plane, snapped, with its depth.
struct SnappedCorner {
    // 64 bits, because the edge functions multiply two of these: a coordinate of 1024 pixels is
    // 2^21 steps, and a product of two such is 2^42.
    int64_t u, v;
    float depth;
};

/// A covered sample whose colour is still to be found, kept until the tile has a batch of them.
struct FragmentCandidate {
    int32_t x, y;
    float depth;
    /// The triangle's place in its tile's list.
    int32_t slot;
    /// Of the triangle's corners in the mesh's order.
    float w0, w1, w2;
    int32_t orientation;
};

/// The samples a tile collects before it finds their colours together: one for each voxel of a block.
constexpr size_t kCandidateBatch = 8 * 8 * 8;

/// The candidates of one tile, emitted into the buffer a batch at a time.
class CandidateBatch {
public:
    bool isFull() const { return m_count == kCandidateBatch; }
    // Does not check for room: the caller flushes a full batch first.
    void add(const FragmentCandidate& candidate) { m_candidates[m_count++] = candidate; }

    /// `emit` is called with each candidate in the order they came, and the batch is emptied.
    template <class Emit>
    void flush(Emit&& emit) {
        for (size_t index = 0; index < m_count; ++index)
            emit(m_candidates[index]);
        m_count = 0;
    }

private:
    std::array<FragmentCandidate, kCandidateBatch> m_candidates;
    size_t m_count = 0;
};

// Both ends are included, so a range is empty when a first exceeds its last.
struct TileRange {
    int firstColumn, lastColumn, firstRow, lastRow;

    bool isEmpty() const { return firstColumn > lastColumn || firstRow > lastRow; }
};

// The product is exact in a double, and equal coordinates snap to equal steps, so triangles that
// share a vertex position still share it after snapping.
int64_t snap(float coordinate) {
    return roundHalfAwayFromZero(double(coordinate) * double(kSubpixelSteps));
}

/// The smallest whole pixel at or above a snapped coordinate.
int64_t ceilToPixel(int64_t snapped) {
    // The shift rounds down for negative values too: 2048 steps give pixel 1, 2049 give 2, and -1
    // gives 0.
    return (snapped + kSubpixelSteps - 1) >> kSubpixelBits;
}

/// Whether samples that lie exactly on the directed edge from p to q belong to the triangle on its left.
bool isFillEdge(const SnappedCorner& p, const SnappedCorner& q) {
    // Two triangles on either side of an edge walk it in opposite directions, which negates both
    // differences, so exactly one of them owns its samples. An edge from (0, 0) to (5, 0) fills;
    // the same edge walked back does not.
    const int64_t du = q.u - p.u, dv = q.v - p.v;
    return dv < 0 || (dv == 0 && du > 0);
}

template <int A, class Mesh>
class Rasterizer {
public:
    Rasterizer(std::span<FragmentList> pixels, const Vec3i& dims, const Mesh& mesh)
        : m_pixels(pixels),
          m_dims(dims),
          m_mesh(mesh),
          m_tilesX((dims.x + kTileSize - 1) / kTileSize),
          m_tilesY((dims.y + kTileSize - 1) / kTileSize),
          m_bins(size_t(m_tilesX) * size_t(m_tilesY)),
          m_starts(m_bins.size() + 1) {}

    void run() {
        const size_t triangles = m_mesh.triangleCount();
        if (triangles == 0 || m_bins.empty()) return;
        // Counts the triangles of each tile. Both passes must visit the same tiles for a triangle,
        // or the second would write outside a tile's share of the list.
        parallelForRange(triangles, [this](size_t triangle) {
            forEachTile(triangle, [&](size_t tile) { m_bins[tile].count.fetch_add(1, std::memory_order_relaxed); });
        });
        layOutTileLists();
        parallelForRange(triangles, [this](size_t triangle) {
            forEachTile(triangle, [&](size_t tile) {
                // Each increment hands out a slot of its own, so workers fill the shared list
                // without locks.
                const int32_t slot = m_bins[tile].count.fetch_add(1, std::memory_order_relaxed);
                m_lists[m_starts[tile] + size_t(slot)] = uint32_t(triangle);
            });
        });
        parallelForRange(m_bins.size(), [this](size_t tile) { scanTile(tile); });
    }

private:
    // A cyclic shift of the axes, for A = 1 (y, z, x). It keeps the handedness, so the sign of a
    // projected area means the same in each pass.
    Vec3 planeOf(const Vec3& position) const { return {position[A], position[(A + 1) % 3], position[(A + 2) % 3]}; }

    TileRange tilesOf(size_t triangle) const {
        Vec3 low(kInfinity), high(-kInfinity);
        for (int corner = 0; corner < 3; ++corner) {
            const Vec3 p = planeOf(m_mesh.vertices[m_mesh.indices[3 * triangle + corner]].position);
            low = min(low, p), high = max(high, p);
        }
        // Rounded outwards to whole pixels, which snapping cannot cross, so no tile that the
        // snapped triangle covers is left out; a tile may be listed without being covered.
        const auto first = [](float low) { return std::max(0, int(low)) / kTileSize; };
        const auto last = [](float high, int pixels) { return std::min(pixels - 1, int(std::ceil(high))) / kTileSize; };
        // A triangle wholly below 0 needs its own case: integer division rounds towards zero, so
        // -3 / 8 would put it in tile 0.
        const int lastColumn = high.x < 0 ? -1 : last(high.x, m_dims.x);
        const int lastRow = high.y < 0 ? -1 : last(high.y, m_dims.y);
        return {first(low.x), std::min(lastColumn, m_tilesX - 1), first(low.y), std::min(lastRow, m_tilesY - 1)};
    }

    template <class Visit>
    void forEachTile(size_t triangle, Visit&& visit) const {
        const TileRange range = tilesOf(triangle);
        if (range.isEmpty()) return;
        for (int row = range.firstRow; row <= range.lastRow; ++row)
            for (int column = range.firstColumn; column <= range.lastColumn; ++column)
                visit(size_t(column) + size_t(m_tilesX) * size_t(row));
    }

    void layOutTileLists() {
        // Running sums: counts of 3, 0 and 2 give starts of 0, 3, 3 and 5. Each count returns to
        // zero to serve as the slot counter of the filling pass.
        for (size_t tile = 0; tile < m_bins.size(); ++tile) {
            m_starts[tile + 1] = m_starts[tile] + size_t(m_bins[tile].count.load(std::memory_order_relaxed));
            m_bins[tile].count.store(0, std::memory_order_relaxed);
        }
        m_lists.resize(m_starts.back());
    }

    void scanTile(size_t tile) {
        const int x0 = int(tile % size_t(m_tilesX)) * kTileSize, y0 = int(tile / size_t(m_tilesX)) * kTileSize;
        const int x1 = std::min(x0 + kTileSize, m_dims.x), y1 = std::min(y0 + kTileSize, m_dims.y);
        const uint32_t* list = m_lists.data() + m_starts[tile];
        const auto emit = [&](const FragmentCandidate& candidate) {
            const uint32_t* corners = &m_mesh.indices[3 * size_t(list[candidate.slot])];
            m_pixels[size_t(candidate.x) + size_t(m_dims.x) * size_t(candidate.y)].push_back(
                {candidate.depth,
                 m_mesh.interpolateColor(corners[0], corners[1], corners[2],
                                         Vec3(candidate.w0, candidate.w1, candidate.w2)),
                 candidate.orientation});
        };
        CandidateBatch batch;
        const size_t count = m_starts[tile + 1] - m_starts[tile];
        for (size_t slot = 0; slot < count; ++slot)
            scanTriangle(list[slot], int32_t(slot), x0, y0, x1, y1, batch, emit);
        // The last batch is seldom full, and its samples would be lost without this.
        batch.flush(emit);
    }

    template <class Emit>
    void scanTriangle(uint32_t triangle, int32_t slot, int x0, int y0, int x1, int y1, CandidateBatch& batch,
                      const Emit& emit) {
        const uint32_t* corners = &m_mesh.indices[3 * size_t(triangle)];
        SnappedCorner c[3];
        for (int corner = 0; corner < 3; ++corner) {
            const Vec3 p = planeOf(m_mesh.vertices[corners[corner]].position);
            c[corner] = {snap(p.x), snap(p.y), p.z};
        }
        const int64_t twiceArea = (c[1].u - c[0].u) * (c[2].v - c[0].v) - (c[1].v - c[0].v) * (c[2].u - c[0].u);
        // No area in the pixel plane: the triangle is degenerate or seen edge-on. It covers no
        // sample, and the weights below would divide by zero.
        if (twiceArea == 0) return;
        const int32_t orientation = twiceArea > 0 ? 1 : 0;
        // The working triangle runs counter-clockwise; `order` maps its corners back to the mesh's.
        int order[3] = {0, 1, 2};
        if (twiceArea < 0) std::swap(order[1], order[2]);
        const SnappedCorner& a = c[order[0]];
        const SnappedCorner& b = c[order[1]];
        const SnappedCorner& d = c[order[2]];

        // The ends are excluded, in step with the fill rule, which never gives a triangle the
        // samples at its greatest u or v. Corners from 2.5 to 5 reach columns 3 and 4.
        const int64_t firstU = std::max<int64_t>(x0, ceilToPixel(std::min({a.u, b.u, d.u})));
        const int64_t endU = std::min<int64_t>(x1, ceilToPixel(std::max({a.u, b.u, d.u})));
        const int64_t firstV = std::max<int64_t>(y0, ceilToPixel(std::min({a.v, b.v, d.v})));
        const int64_t endV = std::min<int64_t>(y1, ceilToPixel(std::max({a.v, b.v, d.v})));
        if (firstU >= endU || firstV >= endV) return;

        const SnappedCorner* edgeFrom[3] = {&b, &d, &a}; // Opposite corners a, b, d in that order.
        const SnappedCorner* edgeTo[3] = {&d, &a, &b};
        // An edge's value at a sample, divided by twice the area, is the weight of the corner
        // opposite. It is worked out once for the first sample and then stepped by whole pixels;
        // integer additions gather no rounding error.
        int64_t rowStart[3], stepU[3], stepV[3];
        bool fills[3];
        for (int edge = 0; edge < 3; ++edge) {
            const SnappedCorner& p = *edgeFrom[edge];
            const SnappedCorner& q = *edgeTo[edge];
            rowStart[edge] =
                (q.u - p.u) * (firstV * kSubpixelSteps - p.v) - (q.v - p.v) * (firstU * kSubpixelSteps - p.u);
            stepU[edge] = -(q.v - p.v) * kSubpixelSteps;
            stepV[edge] = (q.u - p.u) * kSubpixelSteps;
            fills[edge] = isFillEdge(p, q);
        }

        const float area = float(std::abs(twiceArea)), depthLimit = float(m_dims.z);
        for (int64_t v = firstV; v < endV; ++v) {
            int64_t e[3] = {rowStart[0], rowStart[1], rowStart[2]};
            for (int64_t u = firstU; u < endU; ++u) {
                const auto covers = [&](int edge) { return e[edge] > 0 || (e[edge] == 0 && fills[edge]); };
                if (covers(0) && covers(1) && covers(2)) {
                    Vec3 weights(float(e[0]) / area, float(e[1]) / area, float(e[2]) / area);
                    // The conversions to float round each weight, so they are scaled to add up to
                    // one again.
                    weights = weights / (weights.x + weights.y + weights.z);
                    const float depth = weights.x * a.depth + weights.y * b.depth + weights.z * d.depth;
                    if (depth >= 0 && depth <= depthLimit) {
                        Vec3 meshWeights;
                        // Colours are looked up by the mesh's corners, so a swap made for the
                        // winding is undone here: with `order` {0, 2, 1}, the second weight goes
                        // to corner 2.
                        for (int corner = 0; corner < 3; ++corner)
                            meshWeights[order[corner]] = weights[corner];
                        if (batch.isFull()) batch.flush(emit);
                        batch.add({int32_t(u), int32_t(v), depth, slot, meshWeights.x, meshWeights.y, meshWeights.z,
                                   orientation});
                    }
                }
                for (int edge = 0; edge < 3; ++edge)
                    e[edge] += stepU[edge];
            }
            // The next row steps from the start of this one, since `e` has moved along the row.
            for (int edge = 0; edge < 3; ++edge)
                rowStart[edge] += stepV[edge];
        }
    }

    std::span<FragmentList> m_pixels;
    Vec3i m_dims;
    const Mesh& m_mesh;
    int m_tilesX, m_tilesY;
    // Declared after the tile counts and before `m_starts`, as members are initialised in this
    // order and each size depends on the one before.
    std::vector<TileBin> m_bins;
    /// Each tile's triangles are `m_lists[m_starts[tile]]` up to just before `m_lists[m_starts[tile + 1]]`.
    std::vector<size_t> m_starts;
    std::vector<uint32_t> m_lists;
};

} // namespace

template <int A, class Mesh>
void rasterize(std::span<FragmentList> pixels, const Vec3i& dims, const Mesh& mesh) {
    Rasterizer<A, Mesh>(pixels, dims, mesh).run();
}

// The template's body is visible in this file alone, so other files can link just the combinations
// instantiated here; a new mesh type needs its own three lines.
template void rasterize<0>(std::span<FragmentList>, const Vec3i&, const MeshPosColor&);
template void rasterize<1>(std::span<FragmentList>, const Vec3i&, const MeshPosColor&);
template void rasterize<2>(std::span<FragmentList>, const Vec3i&, const MeshPosColor&);
template void rasterize<0>(std::span<FragmentList>, const Vec3i&, const MeshPosColorUVWithTexture&);
template void rasterize<1>(std::span<FragmentList>, const Vec3i&, const MeshPosColorUVWithTexture&);
template void rasterize<2>(std::span<FragmentList>, const Vec3i&, const MeshPosColorUVWithTexture&);

void sortDeepDepthBuffer(std::span<FragmentList> pixels) {
    parallelFor(pixels, [](FragmentList& fragments) {
        // Where one part ends at the depth at which the next begins, the entry comes first, so a
        // walk that counts crossings finds no gap between them.
        std::ranges::sort(fragments, [](const DeepDepthBufferFragment& a, const DeepDepthBufferFragment& b) {
            return a.depth < b.depth || (a.depth == b.depth && a.orientation < b.orientation);
        });
    });
}

} // namespace morvane::CompactLevelSetDetails
