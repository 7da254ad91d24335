#include "sculpt/mesher/TransvoxelTables.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/math/Scalar.h"

namespace morvane {
namespace {

constexpr int kNoEdge = -1;

/// Samples, counter-clockwise when seen from outside the cell.
using Face = std::vector<int>;
/// The edges that a closed contour crosses, in order.
using Loop = std::vector<int>;

/// A cell as a polyhedron.
struct CellShape {
    std::vector<Vec3> samples;
    std::span<const CellEdge> edges;
    std::vector<Face> faces;

    int edgeBetween(int a, int b) const {
        const auto joins = [&](CellEdge edge) { return edge.from == std::min(a, b) && edge.to == std::max(a, b); };
        return static_cast<int>(std::ranges::find_if(edges, joins) - edges.begin());
    }

    Vec3 midpoint(int edge) const { return (samples[edges[edge].from] + samples[edges[edge].to]) / 2; }

    bool shareFace(int a, int b) const {
        return std::ranges::any_of(faces, [&](const Face& face) {
            const auto has = [&](int sample) { return std::ranges::count(face, sample) > 0; };
            return has(edges[a].from) && has(edges[a].to) && has(edges[b].from) && has(edges[b].to);
        });
    }
};

/// For each crossed edge, the one to which the contour runs from it. On every face the contour cuts off each run of
/// inside samples by itself. That rule depends on the face alone, so the two cells that share one always agree.
std::vector<int> traceFaces(const CellShape& shape, uint32_t insideSamples) {
    std::vector<int> nextEdge(shape.edges.size(), kNoEdge);
    for (const Face& face : shape.faces) {
        const auto sample = [&](size_t step) { return face[step % face.size()]; };
        const auto isInside = [&](size_t step) { return (insideSamples >> sample(step) & 1) != 0; };
        for (size_t before = 0; before < face.size(); ++before) {
            if (isInside(before) || !isInside(before + 1)) continue;
            size_t last = before + 1;
            while (isInside(last + 1))
                ++last;
            nextEdge[shape.edgeBetween(sample(before), sample(before + 1))] =
                shape.edgeBetween(sample(last), sample(last + 1));
        }
    }
    return nextEdge;
}

/// Fills a loop with the triangles whose diagonals are shortest in sum. A diagonal within a face is a last resort: the
/// neighbouring cell might draw it too, and four triangles would meet there.
class LoopTriangulation {
public:
    LoopTriangulation(const CellShape& shape, const Loop& loop) : m_loop(loop) {
        constexpr float kDiagonalInFace = 1000;
        const int count = static_cast<int>(loop.size());
        for (int span = 2; span < count; ++span) {
            for (int first = 0, last = span; last < count; ++first, ++last) {
                Fill& best = m_fills[first][last];
                best.cost = kInfinity;
                for (int apex = first + 1; apex < last; ++apex) {
                    const float cost = m_fills[first][apex].cost + m_fills[apex][last].cost;
                    if (cost < best.cost) best = {cost, apex};
                }
                if (span == count - 1) continue;
                best.cost += distance(shape.midpoint(loop[first]), shape.midpoint(loop[last]));
                if (shape.shareFace(loop[first], loop[last])) best.cost += kDiagonalInFace;
            }
        }
    }

    void appendTo(CellCase& cell) const { append(cell, 0, static_cast<int>(m_loop.size()) - 1); }

private:
    static constexpr size_t kMaxLoopSize = kTransitionEdges.size();

    /// The best way to fill the part of the loop between two of its corners.
    struct Fill {
        float cost = 0;
        int apex = 0;
    };

    void append(CellCase& cell, int first, int last) const {
        if (last - first < 2) return;
        const int apex = m_fills[first][last].apex;
        for (const int corner : {first, apex, last})
            cell.corners.at(cell.cornerCount++) = static_cast<uint8_t>(m_loop[corner]);
        append(cell, first, apex);
        append(cell, apex, last);
    }

    const Loop& m_loop;
    Fill m_fills[kMaxLoopSize][kMaxLoopSize];
};

CellCase deriveCase(const CellShape& shape, uint32_t insideSamples) {
    std::vector<int> nextEdge = traceFaces(shape, insideSamples);
    CellCase cell;
    for (int start = 0; start < std::ssize(nextEdge); ++start) {
        Loop loop;
        for (int edge = start; nextEdge[edge] != kNoEdge; edge = std::exchange(nextEdge[edge], kNoEdge))
            loop.push_back(edge);
        if (!loop.empty()) LoopTriangulation(shape, loop).appendTo(cell);
    }
    return cell;
}

CellShape regularCell() {
    CellShape shape{.samples = {},
                    .edges = kRegularEdges,
                    .faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}};
    for (int corner = 0; corner < 8; ++corner)
        shape.samples.emplace_back(regularCorner(corner));
    return shape;
}

CellShape transitionCell() {
    CellShape shape{.samples = {},
                    .edges = kTransitionEdges,
                    .faces = {{0, 1, 4, 3},
                              {1, 2, 5, 4},
                              {3, 4, 7, 6},
                              {4, 5, 8, 7},
                              {9, 11, 12, 10},
                              {2, 1, 0, 9, 10},
                              {8, 5, 2, 10, 12},
                              {6, 7, 8, 12, 11},
                              {0, 3, 6, 11, 9}}};
    for (const Vec2i sample : kTransitionSamples)
        shape.samples.emplace_back(Vec3i(sample.x, sample.y, 0));
    return shape;
}

/// A coarse sample is inside when the fine one at its place is.
uint32_t withCoarseSamples(uint32_t fineSamples) {
    uint32_t samples = fineSamples;
    for (size_t coarse = kFineTransitionSamples; coarse < kTransitionSamples.size(); ++coarse) {
        const Vec2i place = kTransitionSamples[coarse];
        samples |= (fineSamples >> (place.x + 3 * place.y) & 1) << coarse;
    }
    return samples;
}

template <size_t Count>
std::array<CellCase, Count> deriveCases(const CellShape& shape, auto insideSamplesOfCase) {
    std::array<CellCase, Count> cases;
    for (uint32_t index = 0; index < Count; ++index)
        cases[index] = deriveCase(shape, insideSamplesOfCase(index));
    return cases;
}

} // namespace

const std::array<CellCase, 256>& regularCellCases() {
    static const auto cases = deriveCases<256>(regularCell(), std::identity{});
    return cases;
}

const std::array<CellCase, 512>& transitionCellCases() {
    static const auto cases = deriveCases<512>(transitionCell(), withCoarseSamples);
    return cases;
}

} // namespace morvane
