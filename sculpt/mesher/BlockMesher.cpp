// Both kinds of cell are meshed in the same way: the signs of the samples become rows of bits, each edge between unlike
// bits gets one vertex, and each cell with unlike bits looks up its triangles and finds their vertices by edge.

#include "sculpt/mesher/SculptSurfaceGenerator.h"

#include <bit>

#include "engine/math/Scalar.h"
#include "sculpt/mesher/TransvoxelTables.h"

namespace morvane {
namespace {

constexpr int kCells = kBlockSize;
constexpr int kFaceCount = kSubMeshCount - 1;

// `count` must stay below 32, the width of the shifted value; the rows here need 8 to 17 bits.
constexpr uint32_t lowBits(int count) {
    return (1u << count) - 1;
}

void forEachBit(uint32_t bits, auto&& visit) {
    for (; bits != 0; bits &= bits - 1)
        visit(std::countr_zero(bits));
}

/// The edges that the surface crosses within a row of samples.
constexpr uint32_t crossingsAlong(uint32_t row, int edgeCount) {
    // Bit i is set when samples i and i + 1 differ. The row 000000111 gives 111 ^ 011 = 100, the
    // edge from sample 2 to sample 3. The mask drops the bit past the last edge, where the shift
    // has brought in a zero.
    return (row ^ row >> 1) & lowBits(edgeCount);
}

/// The edges of the regular cells: three start at each of the 9³ samples.
struct RegularEdges {
    static constexpr int kSide = kCells + 1;
    static constexpr int kCount = 3 * kSide * kSide * kSide;

    static constexpr int index(const Vec3i& sample, int axis) {
        return 3 * (sample.x + kSide * (sample.y + kSide * sample.z)) + axis;
    }
};

/// From the first edge at a regular cell's lowest corner to each of its edges.
constexpr auto kRegularEdgeOffsets = [] {
    std::array<int, kRegularEdges.size()> offsets{};
    for (size_t edge = 0; edge < offsets.size(); ++edge) {
        const auto [from, to] = kRegularEdges[edge];
        // Corner numbers have a bit per axis, so `to - from` is 1, 2 or 4 and its trailing zeros
        // give the axis. As the index is linear in the sample, an offset worked out for the cell
        // at the origin holds for the others.
        offsets[edge] = RegularEdges::index(regularCorner(from), std::countr_zero(uint32_t(to - from)));
    }
    return offsets;
}();

/// The edges of a face: at each of its 17² samples start a fine and a coarse one along u, and likewise along v.
struct TransitionEdges {
    static constexpr int kSide = 2 * kCells + 1;
    static constexpr int kCount = 4 * kSide * kSide;

    static constexpr int index(const Vec2i& sample, bool alongV, bool coarse) {
        return 4 * (sample.x + kSide * sample.y) + alongV + 2 * coarse;
    }
};

/// From the first edge at a transition cell's lowest corner to each of its edges.
constexpr auto kTransitionEdgeOffsets = [] {
    std::array<int, kTransitionEdges.size()> offsets{};
    for (size_t edge = 0; edge < offsets.size(); ++edge) {
        const auto [from, to] = kTransitionEdges[edge];
        const bool alongV = kTransitionSamples[from].x == kTransitionSamples[to].x;
        // Edges of the coarse side run between the samples numbered from kFineTransitionSamples
        // on, which tells them from the fine edges that start at the same place.
        offsets[edge] = TransitionEdges::index(kTransitionSamples[from], alongV, from >= kFineTransitionSamples);
    }
    return offsets;
}();

/// Holds the lists of one block while they grow. They have room for the worst case and start uninitialised.
class BlockMesher {
public:
    // Keeps a reference to `grid`, which must outlive the mesher. Cells are 2^level voxels wide:
    // samples are read in voxels, but positions are written in cells.
    BlockMesher(const MeshingScratch& grid, BlockKey key, int level)
        : m_grid(grid),
          m_origin(blockOrigin(key) - grid.origin()),
          m_cellSize(1 << level),
          m_cellsPerVoxel(1.0f / static_cast<float>(m_cellSize)) {}

    // The spans point into the mesher's own arrays, so their contents must be copied before it
    // goes away.
    std::span<const MeshVertex> vertices() const { return {m_vertices, m_vertexCount}; }
    std::span<const uint16_t> indices() const { return {m_indices, m_indexCount}; }

    // Has to be the first range: its indices count from the start of the whole vertex list,
    // whereas the faces subtract their `vertexStart`.
    SubMeshRange meshRegularCells() {
        SubMeshRange range = beginRange();
        RegularSigns signs;
        if (sampleRegularSigns(signs)) {
            addRegularVertices(signs);
            addRegularTriangles(signs);
        }
        return endRange(range);
    }

    /// The face across `Axis`, at the block's far or near side. Its u and v are the other two axes, in their order.
    template <int Axis>
    SubMeshRange meshTransitionFace(bool far) {
        constexpr int kU = Axis == 0 ? 1 : 0;
        constexpr int kV = Axis == 2 ? 1 : 2;
        // y × z points along x and x × y along z, but x × z points against y. Triangles are turned
        // round when the face's outward side disagrees with u × v, hence for the far y face and
        // the near x and z faces.
        constexpr bool kFarIsTowardsUCrossV = Axis != 1;

        Vec3i corner;
        corner[Axis] = far ? kCells * m_cellSize : 0;
        SubMeshRange range = beginRange();
        TransitionSigns signs;
        if (sampleTransitionSigns<kU, kV>(corner, signs)) {
            addTransitionVertices<kU, kV>(corner, signs, range.vertexStart);
            addTransitionTriangles(signs, range.vertexStart, far != kFarIsTowardsUCrossV);
        }
        return endRange(range);
    }

    // Runs after the last range is closed, so the added zeros belong to no sub-mesh. kMaxIndices
    // leaves room for them.
    void padIndices() {
        while (m_indexCount % kIndexPadding != 0)
            m_indices[m_indexCount++] = 0;
    }

private:
    // One vertex per edge: 2187 for the regular cells and 1156 for each of the six faces, 9123 in
    // all, which fits 16-bit indices.
    static constexpr int kMaxVertices = RegularEdges::kCount + kFaceCount * TransitionEdges::kCount;
    static constexpr int kMaxIndices = (kCells + kFaceCount) * kCells * kCells * CellCase::kMaxCorners + kIndexPadding;

    /// By z and y, with x in the bits.
    using RegularSigns = uint32_t[RegularEdges::kSide][RegularEdges::kSide];
    /// By v, with u in the bits.
    using TransitionSigns = uint32_t[TransitionEdges::kSide];

    SubMeshRange beginRange() const { return {.vertexStart = m_vertexCount, .indexStart = m_indexCount}; }

    SubMeshRange endRange(SubMeshRange range) {
        // A face can have crossings and still lose its triangles as degenerate; its vertices are
        // then dropped by winding the count back.
        if (m_indexCount == range.indexStart) m_vertexCount = range.vertexStart;
        range.vertexCount = m_vertexCount - range.vertexStart;
        range.indexCount = m_indexCount - range.indexStart;
        return range;
    }

    /// `from` is in voxels from the block's origin. Returns the vertex's place in the list.
    template <int Axis>
    uint32_t addVertex(const Vec3i& from, int length) {
        const EdgeCrossing crossing = SculptSurfaceGenerator::edgeCrossing<Axis>(m_grid, m_origin + from, length);
        Vec3 position(from);
        position[Axis] += crossing.offset;
        // At level 1, a crossing half a voxel past voxel 4 is stored at 4.5 * 0.5 = 2.25 cells.
        m_vertices[m_vertexCount] = {position * m_cellsPerVoxel, crossing.color};
        return m_vertexCount++;
    }

    /// False when all samples are on the same side.
    bool sampleRegularSigns(RegularSigns& signs) const {
        // `any` stays 0 when no sample is inside, and `all` stays full when none is outside.
        // Either way there is no crossing, and the caller skips the vertices and triangles.
        uint32_t any = 0;
        uint32_t all = lowBits(RegularEdges::kSide);
        for (int z = 0; z <= kCells; ++z) {
            for (int y = 0; y <= kCells; ++y) {
                const Vec3i first = m_origin + Vec3i(0, y, z) * m_cellSize;
                signs[z][y] = m_cellSize == 1 ? m_grid.insideBitsOfRow(first)
                                              : m_grid.insideBits(first, {m_cellSize, 0, 0}, RegularEdges::kSide);
                any |= signs[z][y];
                all &= signs[z][y];
            }
        }
        return any != 0 && all != lowBits(RegularEdges::kSide);
    }

    template <int Axis>
    void addRegularRow(uint32_t crossings, int y, int z) {
        forEachBit(crossings, [&](int x) {
            const Vec3i sample(x, y, z);
            m_vertexOfEdge[RegularEdges::index(sample, Axis)] = addVertex<Axis>(sample * m_cellSize, m_cellSize);
        });
    }

    void addRegularVertices(const RegularSigns& signs) {
        for (int z = 0; z <= kCells; ++z) {
            for (int y = 0; y <= kCells; ++y) {
                const uint32_t row = signs[z][y];
                addRegularRow<0>(crossingsAlong(row, kCells), y, z);
                // Edges to the next row compare two rows bit by bit. The last row and layer have
                // no next one, so these checks also keep the reads of `signs` in range.
                if (y < kCells) addRegularRow<1>(row ^ signs[z][y + 1], y, z);
                if (z < kCells) addRegularRow<2>(row ^ signs[z + 1][y], y, z);
            }
        }
    }

    void addRegularTriangles(const RegularSigns& signs) {
        const auto& cases = regularCellCases();
        uint16_t* next = m_indices + m_indexCount;
        for (int z = 0; z < kCells; ++z) {
            for (int y = 0; y < kCells; ++y) {
                const uint32_t a = signs[z][y], b = signs[z][y + 1], c = signs[z + 1][y], d = signs[z + 1][y + 1];
                const uint32_t any = a | b | c | d;
                const uint32_t all = a & b & c & d;
                // Bit x is set when some but not all of the cell's eight corners are inside: four
                // rows, each at x and x + 1.
                forEachBit((any | any >> 1) & ~(all & all >> 1) & lowBits(kCells), [&](int x) {
                    // Two bits from each row make the case number, with x counting fastest, then
                    // y, then z: corner (1, 0, 1) is bit 5.
                    const uint32_t index = (a >> x & 3) | (b >> x & 3) << 2 | (c >> x & 3) << 4 | (d >> x & 3) << 6;
                    const uint16_t* vertexOfEdge = m_vertexOfEdge + RegularEdges::index({x, y, z}, 0);
                    const CellCase& cell = cases[index];
                    for (int first = 0; first < cell.cornerCount; first += 3) {
                        for (int corner = first; corner < first + 3; ++corner)
                            *next++ = vertexOfEdge[kRegularEdgeOffsets[cell.corners[corner]]];
                    }
                });
            }
        }
        m_indexCount = static_cast<uint32_t>(next - m_indices);
    }

    template <int U, int V>
    Vec3i faceVoxel(Vec3i corner, const Vec2i& sample) const {
        // Samples are half a cell apart, so the cell size must be even; meshBlock asks for faces
        // only above level 0, where it is. The component across the face is left as passed in.
        corner[U] = sample.x * m_cellSize / 2;
        corner[V] = sample.y * m_cellSize / 2;
        return corner;
    }

    template <int U, int V>
    bool sampleTransitionSigns(const Vec3i& corner, TransitionSigns& signs) const {
        const Vec3i step = faceVoxel<U, V>({}, {1, 0});
        uint32_t any = 0;
        uint32_t all = lowBits(TransitionEdges::kSide);
        for (int v = 0; v < TransitionEdges::kSide; ++v) {
            signs[v] = m_grid.insideBits(m_origin + faceVoxel<U, V>(corner, {0, v}), step, TransitionEdges::kSide);
            any |= signs[v];
            all &= signs[v];
        }
        return any != 0 && all != lowBits(TransitionEdges::kSide);
    }

    template <int U, int V>
    void addTransitionVertices(const Vec3i& corner, const TransitionSigns& signs, uint32_t vertexStart) {
        constexpr int kLast = TransitionEdges::kSide - 1;
        // Bits 0, 2 and so on up to 16, the samples at the corners of the coarse cells.
        constexpr uint32_t kCoarseSamples = 0x15555;

        for (int v = 0; v <= kLast; ++v) {
            const auto addRow = [&](uint32_t crossings, bool alongV, bool coarse) {
                const int length = coarse ? m_cellSize : m_cellSize / 2;
                forEachBit(crossings, [&](int u) {
                    const Vec3i from = faceVoxel<U, V>(corner, {u, v});
                    const uint32_t vertex = alongV ? addVertex<V>(from, length) : addVertex<U>(from, length);
                    // Stored relative to the face's first vertex, as the indices of its sub-mesh
                    // are.
                    m_vertexOfEdge[TransitionEdges::index({u, v}, alongV, coarse)] = vertex - vertexStart;
                });
            };
            const uint32_t row = signs[v];
            addRow(crossingsAlong(row, kLast), false, false);
            if (v < kLast) addRow(row ^ signs[v + 1], true, false);
            if (v % 2 != 0) continue;
            // A coarse edge spans two fine ones, so it compares samples two apart, and the last in
            // a row goes from 14 to 16. When the middle sample alone differs, both fine edges get
            // a vertex and the coarse one none.
            addRow((row ^ row >> 2) & kCoarseSamples & lowBits(kLast), false, true);
            if (v < kLast) addRow((row ^ signs[v + 2]) & kCoarseSamples, true, true);
        }
    }

    void addTransitionTriangles(const TransitionSigns& signs, uint32_t vertexStart, bool mirrored) {
        const auto& cases = transitionCellCases();
        for (int v = 0; v < 2 * kCells; v += 2) {
            for (int u = 0; u < 2 * kCells; u += 2) {
                // Nine fine samples make the case number, three bits per row: the middle one alone
                // gives 16.
                const CellCase& cell =
                    cases[(signs[v] >> u & 7) | (signs[v + 1] >> u & 7) << 3 | (signs[v + 2] >> u & 7) << 6];
                const uint16_t* vertexOfEdge = m_vertexOfEdge + TransitionEdges::index({u, v}, false, false);
                const auto vertex = [&](int corner) {
                    return vertexOfEdge[kTransitionEdgeOffsets[cell.corners[corner]]];
                };
                for (int first = 0; first < cell.cornerCount; first += 3) {
                    std::array triangle{vertex(first), vertex(first + 1), vertex(first + 2)};
                    if (mirrored) std::swap(triangle[0], triangle[2]);
                    addTransitionTriangle(triangle, m_vertices + vertexStart);
                }
            }
        }
    }

    /// The vertex of a coarse edge mostly lies on that of one of its halves, and a triangle that has both is a line.
    void addTransitionTriangle(const std::array<uint16_t, 3>& triangle, const MeshVertex* vertices) {
        const auto position = [&](int corner) { return vertices[triangle[corner]].position; };
        if (position(0) == position(1) || position(1) == position(2) || position(2) == position(0)) return;
        for (const uint16_t vertex : triangle)
            m_indices[m_indexCount++] = vertex;
    }

    const MeshingScratch& m_grid;
    /// In the grid.
    Vec3i m_origin;
    int m_cellSize;
    float m_cellsPerVoxel;
    uint32_t m_vertexCount = 0;
    uint32_t m_indexCount = 0;
    // Shared by the regular cells and the faces and not cleared in between. Triangles look up
    // edges with unlike ends, whose entries were written in the same pass, so older ones are not
    // read.
    uint16_t m_vertexOfEdge[std::max(RegularEdges::kCount, TransitionEdges::kCount)];
    uint16_t m_indices[kMaxIndices];
    /// The union keeps the vertices from being initialised.
    union {
        // Entries at or beyond m_vertexCount hold nothing yet and must not be read.
        MeshVertex m_vertices[kMaxVertices];
    };
};

// Needs at least one regular vertex, which meshBlock ensures by returning early. Vertices of the
// transition faces are left out.
Aabb3f regularBounds(const MeshBlock& block) {
    Aabb3f cells;
    for (const MeshVertex& vertex : block.subMeshVertices(kRegularSubMesh))
        cells.extend(vertex.position);
    return {block.toVoxels(cells.min), block.toVoxels(cells.max)};
}

// Works from the block's own lists, so these must be filled first. Empty sub-meshes keep the cull
// data they have.
void computeCullData(MeshBlock& block) {
    for (int subMesh = 0; subMesh < kSubMeshCount; ++subMesh) {
        if (block.subMeshIndices(subMesh).empty()) continue;
        block.subMeshes[subMesh].cullData = simdMeshRangeCullBounds(
            static_cast<float>(1 << block.level), block.subMeshVertices(subMesh), block.subMeshIndices(subMesh));
    }
}

} // namespace

MeshBlock SculptSurfaceGenerator::meshBlock(const MeshingScratch& grid, BlockKey key, int level) {
    MeshBlock block(key, level);
    BlockMesher mesher(grid, key, level);
    auto subMesh = block.subMeshes.begin();
    subMesh->range = mesher.meshRegularCells();
    // Without regular triangles the faces are not tried, and the block stays empty.
    if (mesher.indices().empty()) return block;

    if (level > 0) {
        // The place in `subMeshes` tells which face it is: far x, y and z, then near x, y and z.
        for (const bool far : {true, false}) {
            (++subMesh)->range = mesher.meshTransitionFace<0>(far);
            (++subMesh)->range = mesher.meshTransitionFace<1>(far);
            (++subMesh)->range = mesher.meshTransitionFace<2>(far);
        }
    }
    mesher.padIndices();
    block.vertices.assign(mesher.vertices().begin(), mesher.vertices().end());
    block.indices.assign(mesher.indices().begin(), mesher.indices().end());
    block.bounds = regularBounds(block);
    computeCullData(block);
    return block;
}

} // namespace morvane
