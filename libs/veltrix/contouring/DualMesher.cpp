// Dual contouring of Hermite data on the finest cells of an octree that interval bounds prune (Ju, Losasso,
// Schaefer and Warren, "Dual Contouring of Hermite Data", 2002), with one vertex per surface patch of a cell so that
// the mesh is manifold (Nielson, "Dual Marching Cubes", 2004). Patches follow from the cell's faces, and an ambiguous
// face is decided by its centre value, which both cells that share the face see alike.

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/task_arena.h>

#include "libs/veltrix/contouring/DualContouring.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/Parallel.h"

namespace veltrix::contouring::detail {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;
using Lattice = std::array<int64_t, 3>;

/// Lattice coordinates are packed 20 bits each into the keys of points, cells and edges.
constexpr int kKeyBits = 20;
constexpr int64_t kMaxCellsPerAxis = (int64_t(1) << kKeyBits) - 1;
/// Bisection steps along an edge: the crossing is found to 2⁻¹² of the cell.
constexpr int kBisectionSteps = 12;
/// Singular values below this fraction of the largest are dropped from the vertex fit.
constexpr double kTruncation = 0.1;
/// How far beyond its cell, in cells, a vertex may go: a sharp corner that a neighbouring cell's crossings pin down
/// may lie just outside the cell whose patch it closes.
constexpr float kClampReach = 0.5f;
/// Boxes that the serial part of the descent hands to the workers.
constexpr size_t kParallelBoxes = 256;
constexpr uint32_t kFallbackWorkers = 8;

uint64_t point_key(const Lattice& p) {
    return (uint64_t(p[0]) << (2 * kKeyBits)) | (uint64_t(p[1]) << kKeyBits) | uint64_t(p[2]);
}

Lattice key_point(uint64_t key) {
    const uint64_t mask = (uint64_t(1) << kKeyBits) - 1;
    return {int64_t(key >> (2 * kKeyBits)), int64_t((key >> kKeyBits) & mask), int64_t(key & mask)};
}

/// An edge from lattice point `p` one step along `axis`.
uint64_t edge_key(const Lattice& p, int axis) {
    return (point_key(p) << 2) | uint64_t(axis);
}

/// The axes after `a`, in cyclic order: (a, u, w) is right-handed.
std::array<int, 2> cyclic_axes(int a) {
    return {(a + 1) % 3, (a + 2) % 3};
}

/// The two axes other than `a`, in increasing order.
std::array<int, 2> other_axes(int a) {
    return {a == 0 ? 1 : 0, a == 2 ? 1 : 2};
}

/// Corner `c` of a cell has bit `axis` set when it lies on the cell's upper side along that axis.
int corner_bit(int c, int axis) {
    return (c >> axis) & 1;
}

/// The 12 edges of a cell: along each axis, 4, numbered by the bits of the two other axes in increasing order.
int cell_edge(int axis, int low_bit, int high_bit) {
    return axis * 4 + low_bit + 2 * high_bit;
}

std::array<int, 2> edge_corners(int edge) {
    const int axis = edge / 4;
    const auto [low, high] = other_axes(axis);
    const int base = (((edge % 4) & 1) << low) | (((edge % 4) >> 1) << high);
    return {base, base | (1 << axis)};
}

struct IndexBox {
    Lattice lower;
    Lattice upper;

    bool single_cell() const {
        return upper[0] - lower[0] == 1 && upper[1] - lower[1] == 1 && upper[2] - lower[2] == 1;
    }
};

class DisjointEdges {
public:
    DisjointEdges() {
        for (int i = 0; i < 12; ++i)
            m_parent[size_t(i)] = i;
    }
    int find(int x) {
        while (m_parent[size_t(x)] != x)
            x = m_parent[size_t(x)] = m_parent[size_t(m_parent[size_t(x)])];
        return x;
    }
    void merge(int a, int b) { m_parent[size_t(find(a))] = find(b); }

private:
    std::array<int, 12> m_parent{};
};

/// The symmetric 3 × 3 eigen-decomposition by Jacobi rotations; `vectors` holds the eigenvectors as columns.
void symmetric_eigen(std::array<double, 9> a, std::array<double, 3>& values, std::array<double, 9>& vectors) {
    vectors = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const auto at = [](std::array<double, 9>& m, int r, int c) -> double& { return m[size_t(r * 3 + c)]; };
    for (int sweep = 0; sweep < 32; ++sweep) {
        const double off = std::abs(at(a, 0, 1)) + std::abs(at(a, 0, 2)) + std::abs(at(a, 1, 2));
        if (off < 1e-300) break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                if (at(a, p, q) == 0) continue;
                const double theta = (at(a, q, q) - at(a, p, p)) / (2 * at(a, p, q));
                const double t = (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1);
                const double s = t * c;
                for (int k = 0; k < 3; ++k) {
                    const double akp = at(a, k, p), akq = at(a, k, q);
                    at(a, k, p) = c * akp - s * akq;
                    at(a, k, q) = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = at(a, p, k), aqk = at(a, q, k);
                    at(a, p, k) = c * apk - s * aqk;
                    at(a, q, k) = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = at(vectors, k, p), vkq = at(vectors, k, q);
                    at(vectors, k, p) = c * vkp - s * vkq;
                    at(vectors, k, q) = s * vkp + c * vkq;
                }
            }
    }
    values = {at(a, 0, 0), at(a, 1, 1), at(a, 2, 2)};
}

struct Crossing {
    Point3f position{};
    /// Unit, or zero where the field reports no gradient.
    Point3f normal{};
};

/// The squared distances of a point from the tangent planes of a set of crossings, summed; it also keeps the
/// crossings' mass point.
struct ErrorFunction {
    /// AᵀA, row-major.
    std::array<double, 9> ata{};
    std::array<double, 3> atb{};
    double btb = 0;
    std::array<double, 3> position_sum{};
    uint32_t count = 0;

    void add(const Crossing& c) {
        double d = 0;
        for (size_t k = 0; k < 3; ++k)
            d += double(c.normal[k]) * double(c.position[k]);
        for (size_t r = 0; r < 3; ++r) {
            atb[r] += double(c.normal[r]) * d;
            position_sum[r] += double(c.position[r]);
            for (size_t col = 0; col < 3; ++col)
                ata[r * 3 + col] += double(c.normal[r]) * double(c.normal[col]);
        }
        btb += d * d;
        ++count;
    }

    void add(const ErrorFunction& o) {
        for (size_t i = 0; i < 9; ++i)
            ata[i] += o.ata[i];
        for (size_t k = 0; k < 3; ++k) {
            atb[k] += o.atb[k];
            position_sum[k] += o.position_sum[k];
        }
        btb += o.btb;
        count += o.count;
    }

    /// The point that best fits the planes, by the truncated pseudo-inverse about the mass point: without normals it
    /// is the mass point. It is kept near the box from `lower` to `upper`.
    Point3f solve(const Point3f& lower, const Point3f& upper) const {
        std::array<double, 3> mass{};
        for (size_t k = 0; k < 3; ++k)
            mass[k] = position_sum[k] / double(std::max<uint32_t>(count, 1));
        // The right-hand side about the mass point.
        std::array<double, 3> rhs{};
        for (size_t r = 0; r < 3; ++r) {
            rhs[r] = atb[r];
            for (size_t k = 0; k < 3; ++k)
                rhs[r] -= ata[r * 3 + k] * mass[k];
        }
        std::array<double, 3> values{};
        std::array<double, 9> vectors{};
        symmetric_eigen(ata, values, vectors);
        const double largest = std::max({std::abs(values[0]), std::abs(values[1]), std::abs(values[2])});
        std::array<double, 3> offset{};
        for (size_t i = 0; i < 3; ++i) {
            if (!(largest > 0) || !(std::abs(values[i]) > kTruncation * largest)) continue;
            double along = 0;
            for (size_t k = 0; k < 3; ++k)
                along += vectors[k * 3 + i] * rhs[k];
            for (size_t k = 0; k < 3; ++k)
                offset[k] += vectors[k * 3 + i] * along / values[i];
        }
        Point3f vertex{};
        for (size_t k = 0; k < 3; ++k) {
            const double x = mass[k] + (std::isfinite(offset[k]) ? offset[k] : 0);
            const float reach = kClampReach * (upper[k] - lower[k]);
            vertex[k] = std::clamp(float(x), lower[k] - reach, upper[k] + reach);
        }
        return vertex;
    }

    /// The root-mean-square distance of `x` from the planes.
    double distance(const Point3f& x) const {
        double e = btb;
        for (size_t r = 0; r < 3; ++r) {
            e -= 2 * double(x[r]) * atb[r];
            for (size_t k = 0; k < 3; ++k)
                e += double(x[r]) * ata[r * 3 + k] * double(x[k]);
        }
        return std::sqrt(std::max(e, 0.0) / double(std::max<uint32_t>(count, 1)));
    }
};

class DualMesher {
public:
    DualMesher(const ExpressionTree& tree, const BoundingBox& box, float cell_size, double max_error, uint32_t workers)
        : m_tree(tree),
          m_max_error(max_error),
          m_lower(std::get<0>(box)),
          m_evaluators([this] { return std::make_unique<TreeEvaluator>(m_tree); }),
          m_arena(int(workers)) {
        const auto& upper = std::get<1>(box);
        for (size_t k = 0; k < 3; ++k) {
            const double extent = double(upper[k]) - double(m_lower[k]);
            const double cells = std::ceil(extent / double(cell_size));
            if (!(cells <= double(kMaxCellsPerAxis)))
                throw Error(
                    fmt::format("Dual contouring needs {} cells along an axis, more than {}", cells, kMaxCellsPerAxis));
            m_cells[k] = std::max<int64_t>(1, int64_t(cells));
            m_step[k] = extent / double(m_cells[k]);
        }
    }

    Mesh run() {
        Mesh mesh(3);
        m_arena.execute([&] {
            find_surface_cells();
            close_cells();
            find_crossings();
            make_vertices();
            if (m_max_error > 0) merge_cells(m_max_error);
            mesh = make_mesh();
        });
        return mesh;
    }

private:
    Point3f world(const Lattice& p) const {
        Point3f w{};
        for (size_t k = 0; k < 3; ++k)
            w[k] = float(double(m_lower[k]) + double(p[k]) * m_step[k]);
        return w;
    }

    bool in_lattice(const Lattice& cell) const {
        for (size_t k = 0; k < 3; ++k)
            if (cell[k] < 0 || cell[k] >= m_cells[k]) return false;
        return true;
    }

    TreeEvaluator& evaluator() { return *m_evaluators.local(); }

    /// Splits the box in two along every axis that holds more than one cell.
    static std::vector<IndexBox> children(const IndexBox& box) {
        std::vector<IndexBox> out{box};
        for (size_t k = 0; k < 3; ++k) {
            if (box.upper[k] - box.lower[k] < 2) continue;
            const int64_t middle = (box.lower[k] + box.upper[k]) / 2;
            std::vector<IndexBox> split;
            for (IndexBox b : out) {
                IndexBox high = b;
                b.upper[k] = middle;
                high.lower[k] = middle;
                split.push_back(b);
                split.push_back(high);
            }
            out = std::move(split);
        }
        return out;
    }

    bool may_cross(TreeEvaluator& e, const IndexBox& box, bool push) {
        const Point3f lo = world(box.lower);
        const Point3f hi = world(box.upper);
        const Interval range = push ? e.interval_and_push(lo, hi) : e.interval(lo, hi);
        return range.contains_zero();
    }

    void descend(TreeEvaluator& e, const IndexBox& box, std::vector<uint64_t>& out) {
        if (box.single_cell()) {
            if (may_cross(e, box, false)) out.push_back(point_key(box.lower));
            return;
        }
        const bool crosses = may_cross(e, box, true);
        if (crosses)
            for (const IndexBox& child : children(box))
                descend(e, child, out);
        e.pop();
    }

    /// The cells whose bounds admit the surface: the first levels on this thread, the rest on the workers.
    void find_surface_cells() {
        std::vector<IndexBox> boxes{{{0, 0, 0}, {m_cells[0], m_cells[1], m_cells[2]}}};
        std::vector<uint64_t> cells;
        TreeEvaluator& e = evaluator();
        while (!boxes.empty() && boxes.size() < kParallelBoxes) {
            std::vector<IndexBox> next;
            for (const IndexBox& box : boxes) {
                if (box.single_cell()) {
                    if (may_cross(e, box, false)) cells.push_back(point_key(box.lower));
                } else if (may_cross(e, box, false)) {
                    const auto split = children(box);
                    next.insert(next.end(), split.begin(), split.end());
                }
            }
            boxes = std::move(next);
        }
        tbb::enumerable_thread_specific<std::vector<uint64_t>> found;
        parallel_for(boxes.size(), [&](size_t i) { descend(evaluator(), boxes[i], found.local()); });
        for (const auto& part : found)
            cells.insert(cells.end(), part.begin(), part.end());
        std::sort(cells.begin(), cells.end());
        m_cell_order = std::move(cells);
        m_cell_set.insert(m_cell_order.begin(), m_cell_order.end());
    }

    /// Values at the corners of `cells` that are not known yet.
    void evaluate_corners(const std::vector<uint64_t>& cells) {
        std::vector<uint64_t> points;
        for (const uint64_t cell : cells) {
            const Lattice c = key_point(cell);
            for (int corner = 0; corner < 8; ++corner) {
                const Lattice p{c[0] + corner_bit(corner, 0), c[1] + corner_bit(corner, 1),
                                c[2] + corner_bit(corner, 2)};
                if (!m_values.contains(point_key(p))) points.push_back(point_key(p));
            }
        }
        std::sort(points.begin(), points.end());
        points.erase(std::unique(points.begin(), points.end()), points.end());
        std::vector<float> values(points.size());
        parallel_for(points.size(), [&](size_t i) { values[i] = evaluator().value(world(key_point(points[i]))); });
        for (size_t i = 0; i < points.size(); ++i)
            m_values.emplace(points[i], values[i]);
    }

    bool inside(const Lattice& p) const { return m_values.at(point_key(p)) < 0; }

    /// Every edge of a cell whose ends differ in sign.
    template <typename Visit>
    void foreach_crossed_edge(uint64_t cell, Visit&& visit) const {
        const Lattice c = key_point(cell);
        for (int edge = 0; edge < 12; ++edge) {
            const auto [a, b] = edge_corners(edge);
            const Lattice pa{c[0] + corner_bit(a, 0), c[1] + corner_bit(a, 1), c[2] + corner_bit(a, 2)};
            const Lattice pb{c[0] + corner_bit(b, 0), c[1] + corner_bit(b, 1), c[2] + corner_bit(b, 2)};
            if (inside(pa) != inside(pb)) visit(edge, pa, edge / 4);
        }
    }

    /// The four cells around an edge, counter-clockwise seen from the edge's positive direction.
    static std::array<Lattice, 4> cells_around(const Lattice& p, int axis) {
        const auto [u, w] = cyclic_axes(axis);
        std::array<Lattice, 4> cells{p, p, p, p};
        const int du[] = {-1, 0, 0, -1};
        const int dw[] = {-1, -1, 0, 0};
        for (size_t i = 0; i < 4; ++i) {
            cells[i][size_t(u)] += du[i];
            cells[i][size_t(w)] += dw[i];
        }
        return cells;
    }

    /// Adds the lattice's cells around every crossed edge that the bounds left out, until none is missing, so that
    /// a bound that is not conservative cannot open a hole.
    void close_cells() {
        std::vector<uint64_t> fresh = m_cell_order;
        while (!fresh.empty()) {
            evaluate_corners(fresh);
            std::vector<uint64_t> missing;
            for (const uint64_t cell : fresh)
                foreach_crossed_edge(cell, [&](int, const Lattice& p, int axis) {
                    for (const Lattice& around : cells_around(p, axis))
                        if (in_lattice(around) && m_cell_set.insert(point_key(around)).second)
                            missing.push_back(point_key(around));
                });
            m_cell_order.insert(m_cell_order.end(), missing.begin(), missing.end());
            fresh = std::move(missing);
        }
    }

    /// Each crossed edge of the cells once, by its key and its lower end, in the cells' order.
    std::vector<std::pair<uint64_t, Lattice>> crossed_edges() const {
        std::vector<std::pair<uint64_t, Lattice>> edges;
        std::unordered_set<uint64_t> seen;
        for (const uint64_t cell : m_cell_order)
            foreach_crossed_edge(cell, [&](int, const Lattice& p, int axis) {
                if (seen.insert(edge_key(p, axis)).second) edges.emplace_back(edge_key(p, axis), p);
            });
        return edges;
    }

    void find_crossings() {
        const std::vector<std::pair<uint64_t, Lattice>> edges = crossed_edges();
        std::vector<Crossing> crossings(edges.size());
        parallel_for(edges.size(), [&](size_t i) {
            TreeEvaluator& e = evaluator();
            const Lattice& p = edges[i].second;
            const int axis = int(edges[i].first & 3);
            Lattice q = p;
            q[size_t(axis)] += 1;
            Point3f in = world(p), out = world(q);
            if (!inside(p)) std::swap(in, out);
            for (int step = 0; step < kBisectionSteps; ++step) {
                Point3f middle{};
                for (size_t k = 0; k < 3; ++k)
                    middle[k] = 0.5f * (in[k] + out[k]);
                (e.value(middle) < 0 ? in : out) = middle;
            }
            Crossing& crossing = crossings[i];
            for (size_t k = 0; k < 3; ++k)
                crossing.position[k] = 0.5f * (in[k] + out[k]);
            const Point3f g = e.gradient(crossing.position);
            const float length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
            if (std::isfinite(length) && length > 0)
                for (size_t k = 0; k < 3; ++k)
                    crossing.normal[k] = g[k] / length;
        });
        m_crossings.reserve(edges.size());
        for (size_t i = 0; i < edges.size(); ++i)
            m_crossings.emplace(edges[i].first, crossings[i]);
    }

    /// Groups the crossed edges of a cell into surface patches: two edges join when one face's contour links them.
    void patches(uint64_t cell, DisjointEdges& sets, std::array<bool, 12>& crossed) const {
        crossed.fill(false);
        foreach_crossed_edge(cell, [&](int edge, const Lattice&, int) { crossed[size_t(edge)] = true; });
        const Lattice c = key_point(cell);
        for (int normal = 0; normal < 3; ++normal) {
            const auto [low, high] = other_axes(normal);
            for (int side = 0; side < 2; ++side) {
                // The face's corners in cyclic order, and the edge from each to the next.
                const std::array<std::array<int, 2>, 4> uv{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
                std::array<int, 4> corner{};
                std::array<int, 4> edge{};
                for (size_t i = 0; i < 4; ++i) {
                    std::array<int, 3> bits{};
                    bits[size_t(normal)] = side;
                    bits[size_t(low)] = uv[i][0];
                    bits[size_t(high)] = uv[i][1];
                    corner[i] = bits[0] | (bits[1] << 1) | (bits[2] << 2);
                    const int along = uv[i][0] != uv[(i + 1) % 4][0] ? low : high;
                    const auto [first, second] = other_axes(along);
                    edge[i] = cell_edge(along, bits[size_t(first)], bits[size_t(second)]);
                }
                std::array<float, 4> value{};
                for (size_t i = 0; i < 4; ++i) {
                    const Lattice p{c[0] + corner_bit(corner[i], 0), c[1] + corner_bit(corner[i], 1),
                                    c[2] + corner_bit(corner[i], 2)};
                    value[i] = m_values.at(point_key(p));
                }
                std::vector<int> cut;
                for (size_t i = 0; i < 4; ++i)
                    if (crossed[size_t(edge[i])]) cut.push_back(int(i));
                if (cut.size() == 2) {
                    sets.merge(edge[size_t(cut[0])], edge[size_t(cut[1])]);
                } else if (cut.size() == 4) {
                    // Corners of the sign that the face's centre lacks are cut off alone.
                    const bool centre_inside = (value[0] + value[1] + value[2] + value[3]) / 4 < 0;
                    for (size_t i = 0; i < 4; ++i)
                        if ((value[i] < 0) != centre_inside) sets.merge(edge[(i + 3) % 4], edge[i]);
                }
            }
        }
    }

    void make_vertices() {
        std::vector<std::array<uint32_t, 12>> vertex_of_edge(m_cell_order.size());
        std::vector<std::vector<Point3f>> cell_vertices(m_cell_order.size());
        std::vector<ErrorFunction> cell_functions(m_cell_order.size());
        parallel_for(m_cell_order.size(), [&](size_t i) {
            const uint64_t cell = m_cell_order[i];
            DisjointEdges sets;
            std::array<bool, 12> crossed{};
            patches(cell, sets, crossed);
            vertex_of_edge[i].fill(UINT32_MAX);
            const Lattice c = key_point(cell);
            const Point3f lower = world(c);
            const Point3f upper = world({c[0] + 1, c[1] + 1, c[2] + 1});
            for (int root = 0; root < 12; ++root) {
                ErrorFunction patch;
                for (int edge = 0; edge < 12; ++edge) {
                    if (!crossed[size_t(edge)] || sets.find(edge) != root) continue;
                    const auto [a, b] = edge_corners(edge);
                    const Lattice p{c[0] + corner_bit(a, 0), c[1] + corner_bit(a, 1), c[2] + corner_bit(a, 2)};
                    patch.add(m_crossings.at(edge_key(p, edge / 4)));
                    vertex_of_edge[i][size_t(edge)] = uint32_t(cell_vertices[i].size());
                }
                if (patch.count == 0) continue;
                cell_vertices[i].push_back(patch.solve(lower, upper));
                cell_functions[i] = patch;
            }
        });
        for (size_t i = 0; i < m_cell_order.size(); ++i) {
            if (cell_vertices[i].empty()) continue;
            m_surface_cells.push_back(m_cell_order[i]);
            if (cell_vertices[i].size() == 1) m_single_patch.emplace(m_cell_order[i], cell_functions[i]);
        }
        // Number the vertices in cell order.
        m_vertex_of_edge.reserve(m_cell_order.size());
        for (size_t i = 0; i < m_cell_order.size(); ++i) {
            const auto first = uint32_t(m_positions.size() / 3);
            for (const Point3f& p : cell_vertices[i])
                m_positions.insert(m_positions.end(), p.begin(), p.end());
            std::array<uint32_t, 12> numbers = vertex_of_edge[i];
            for (uint32_t& n : numbers)
                if (n != UINT32_MAX) n += first;
            m_vertex_of_edge.emplace(m_cell_order[i], numbers);
        }
    }

    /// Whether the node of `size` cells at `origin` can stand for its cells without changing the surface's
    /// topology (Ju et al., section 4.2): its corners give one patch with no ambiguous face, and the midpoint of each
    /// of its edges and faces, and its centre, has the sign of one of the corners around it.
    bool keeps_topology(const Lattice& origin, int64_t size) {
        const int64_t half = size / 2;
        const auto sign = [&](int a, int b, int c) {
            const Lattice p{origin[0] + a * half, origin[1] + b * half, origin[2] + c * half};
            const uint64_t key = point_key(p);
            auto found = m_values.find(key);
            if (found == m_values.end()) found = m_values.emplace(key, evaluator().value(world(p))).first;
            return found->second < 0;
        };
        std::array<bool, 27> inside{};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                for (int c = 0; c < 3; ++c)
                    inside[size_t(a + 3 * b + 9 * c)] = sign(a, b, c);
        const auto at = [&](int a, int b, int c) { return inside[size_t(a + 3 * b + 9 * c)]; };
        // Every midpoint between like corners has their sign.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                for (int c = 0; c < 3; ++c) {
                    const bool centre = at(a, b, c);
                    bool any_like = false, all_corners = true;
                    for (int da : {a == 1 ? 0 : a, a == 1 ? 2 : a})
                        for (int db : {b == 1 ? 0 : b, b == 1 ? 2 : b})
                            for (int dc : {c == 1 ? 0 : c, c == 1 ? 2 : c}) {
                                any_like = any_like || at(da, db, dc) == centre;
                                all_corners = all_corners && (da == a && db == b && dc == c);
                            }
                    if (!all_corners && !any_like) return false;
                }
        // No face that two contours cross; then the contours split the node's surface into the regions of like
        // corners, so one contour means one region of each sign.
        std::array<int, 6> face_cuts{};
        for (int edge = 0; edge < 12; ++edge) {
            const auto [p, q] = edge_corners(edge);
            if (node_corner(at, p) == node_corner(at, q)) continue;
            const auto [low, high] = other_axes(edge / 4);
            face_cuts[size_t(2 * low + corner_bit(p, low))]++;
            face_cuts[size_t(2 * high + corner_bit(p, high))]++;
        }
        for (const int cuts : face_cuts)
            if (cuts > 2) return false;
        return components_of_side(at, true) + components_of_side(at, false) == 2;
    }

    template <typename At>
    static bool node_corner(const At& at, int c) {
        return at(2 * corner_bit(c, 0), 2 * corner_bit(c, 1), 2 * corner_bit(c, 2));
    }

    /// How many groups of the node's corners of one sign are joined by the node's edges.
    template <typename At>
    static int components_of_side(const At& at, bool side) {
        const auto corner = [&](int c) { return node_corner(at, c); };
        std::array<int, 8> group{};
        for (int c = 0; c < 8; ++c)
            group[size_t(c)] = c;
        const auto find = [&](int x) {
            while (group[size_t(x)] != x)
                x = group[size_t(x)];
            return x;
        };
        for (int edge = 0; edge < 12; ++edge) {
            const auto [p, q] = edge_corners(edge);
            if (corner(p) == side && corner(q) == side) group[size_t(find(p))] = find(q);
        }
        int count = 0;
        for (int c = 0; c < 8; ++c)
            count += corner(c) == side && find(c) == c ? 1 : 0;
        return count;
    }

    /// Merges blocks of 2 × 2 × 2 cells, then of such blocks, while the merged vertex stays within `max_error` of the
    /// crossings' planes and the surface keeps its topology; each merged block gets one vertex.
    void merge_cells(double max_error) {
        std::unordered_map<uint64_t, ErrorFunction> merged = m_single_patch;
        std::unordered_set<uint64_t> occupied(m_surface_cells.begin(), m_surface_cells.end());
        std::vector<std::unordered_map<uint64_t, ErrorFunction>> levels;
        const int64_t widest = std::max({m_cells[0], m_cells[1], m_cells[2]});
        for (int level = 1; (int64_t(1) << level) <= widest; ++level) {
            const int64_t size = int64_t(1) << level;
            std::unordered_set<uint64_t> parents;
            for (const uint64_t child : occupied) {
                const Lattice c = key_point(child);
                parents.insert(point_key({c[0] / 2, c[1] / 2, c[2] / 2}));
            }
            std::vector<uint64_t> order(parents.begin(), parents.end());
            std::sort(order.begin(), order.end());
            std::unordered_map<uint64_t, ErrorFunction> next;
            for (const uint64_t node : order) {
                const Lattice n = key_point(node);
                const Lattice origin{n[0] * size, n[1] * size, n[2] * size};
                bool inside_lattice = true;
                for (size_t k = 0; k < 3; ++k)
                    inside_lattice = inside_lattice && origin[k] + size <= m_cells[k];
                if (!inside_lattice) continue;
                ErrorFunction sum;
                bool children_merged = true;
                for (int c = 0; c < 8 && children_merged; ++c) {
                    const uint64_t child = point_key(
                        {2 * n[0] + corner_bit(c, 0), 2 * n[1] + corner_bit(c, 1), 2 * n[2] + corner_bit(c, 2)});
                    if (!occupied.contains(child)) continue;
                    const auto found = merged.find(child);
                    if (found == merged.end())
                        children_merged = false;
                    else
                        sum.add(found->second);
                }
                if (!children_merged || !keeps_topology(origin, size)) continue;
                const Point3f lower = world(origin);
                const Point3f upper = world({origin[0] + size, origin[1] + size, origin[2] + size});
                if (sum.distance(sum.solve(lower, upper)) <= max_error) next.emplace(node, sum);
            }
            if (next.empty()) break;
            levels.push_back(next);
            merged = std::move(next);
            occupied = std::move(parents);
        }
        // Each cell takes the vertex of its largest merged block.
        std::unordered_map<uint64_t, uint32_t> block_vertex;
        for (const uint64_t cell : m_surface_cells) {
            const Lattice c = key_point(cell);
            for (size_t level = levels.size(); level-- > 0;) {
                const int shift = int(level) + 1;
                const Lattice n{c[0] >> shift, c[1] >> shift, c[2] >> shift};
                const uint64_t node = point_key(n);
                const auto found = levels[level].find(node);
                if (found == levels[level].end()) continue;
                const uint64_t id = (uint64_t(level) << 60) | node;
                auto [slot, added] = block_vertex.try_emplace(id, uint32_t(m_positions.size() / 3));
                if (added) {
                    const int64_t size = int64_t(1) << shift;
                    const Lattice origin{n[0] * size, n[1] * size, n[2] * size};
                    const Point3f p = found->second.solve(
                        world(origin), world({origin[0] + size, origin[1] + size, origin[2] + size}));
                    m_positions.insert(m_positions.end(), p.begin(), p.end());
                }
                m_vertex_of_edge.at(cell).fill(slot->second);
                break;
            }
        }
    }

    Mesh make_mesh() {
        std::vector<std::pair<uint64_t, Lattice>> edges = crossed_edges();
        std::sort(edges.begin(), edges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<uint32_t> triangles;
        for (const auto& [key, p] : edges) {
            const int axis = int(key & 3);
            const auto around = cells_around(p, axis);
            std::array<uint32_t, 4> quad{};
            bool complete = true;
            for (size_t i = 0; i < 4 && complete; ++i) {
                const auto found = m_vertex_of_edge.find(point_key(around[i]));
                if (!in_lattice(around[i]) || found == m_vertex_of_edge.end()) {
                    complete = false;
                    break;
                }
                // The edge seen from that cell: along `axis`, at the cell's upper side on the two other axes
                // where the cell lies below the edge.
                const auto [u, w] = cyclic_axes(axis);
                std::array<int, 3> bits{};
                bits[size_t(u)] = p[size_t(u)] > around[i][size_t(u)] ? 1 : 0;
                bits[size_t(w)] = p[size_t(w)] > around[i][size_t(w)] ? 1 : 0;
                const auto [low, high] = other_axes(axis);
                quad[i] = found->second[size_t(cell_edge(axis, bits[size_t(low)], bits[size_t(high)]))];
            }
            if (!complete) continue;
            // A crossing from inside to outside along the axis faces the positive direction.
            if (!inside(p)) std::swap(quad[1], quad[3]);
            // Cells of one merged block share a vertex: they come next to each other around the edge.
            std::array<uint32_t, 4> ring{};
            size_t corners = 0;
            for (size_t i = 0; i < 4; ++i)
                if (corners == 0 || ring[corners - 1] != quad[i]) ring[corners++] = quad[i];
            if (corners > 1 && ring[corners - 1] == ring[0]) --corners;
            if (corners == 4)
                triangles.insert(triangles.end(), {ring[0], ring[1], ring[2], ring[0], ring[2], ring[3]});
            else if (corners == 3)
                triangles.insert(triangles.end(), {ring[0], ring[1], ring[2]});
        }
        Mesh mesh(3);
        mesh.add_vertices(uint32_t(m_positions.size() / 3), m_positions);
        mesh.add_triangles(uint32_t(triangles.size() / 3), triangles);
        return mesh;
    }

    const ExpressionTree& m_tree;
    /// Blocks of cells merge while their vertex stays this close to their crossings' planes; 0 or less merges none.
    double m_max_error;
    Point3f m_lower;
    Lattice m_cells{};
    std::array<double, 3> m_step{};
    tbb::enumerable_thread_specific<std::unique_ptr<TreeEvaluator>> m_evaluators;
    tbb::task_arena m_arena;
    std::vector<uint64_t> m_cell_order;
    std::unordered_set<uint64_t> m_cell_set;
    std::unordered_map<uint64_t, float> m_values;
    std::unordered_map<uint64_t, Crossing> m_crossings;
    std::unordered_map<uint64_t, std::array<uint32_t, 12>> m_vertex_of_edge;
    std::vector<float> m_positions;
    /// The cells with a vertex, and those with a single one, with its error function.
    std::vector<uint64_t> m_surface_cells;
    std::unordered_map<uint64_t, ErrorFunction> m_single_patch;
};

uint32_t worker_count(uint32_t requested) {
    if (requested != 0) return requested;
    const uint32_t hardware = std::thread::hardware_concurrency();
    return hardware != 0 ? hardware : kFallbackWorkers;
}

} // namespace

Mesh render_dual_mesh(const ExpressionTree& tree, const BoundingBox& box, const DualContouringOptions& options) {
    logger().debug("dual contouring");
    const double min_feature = double(options.edge_length);
    const double max_err = options.relative_max_err > 0 ? double(options.relative_max_err * options.edge_length) : -1.0;
    const uint32_t workers = worker_count(options.num_workers);
    const auto& [low, high] = box;
    logger().debug("method {}", "dual");
    logger().debug("min_feature {}", min_feature);
    logger().debug("max_err {}", max_err);
    logger().debug("num_workers {}", workers);
    logger().debug("hard_edges {}", options.hard_edges);
    // The corners as the doubles that bound the meshed region.
    logger().debug("bbox low [{}, {}, {}] high [{}, {}, {}]", double(low[0]), double(low[1]), double(low[2]),
                   double(high[0]), double(high[1]), double(high[2]));
    const auto flags = tree.flags();
    logger().debug("flags [{}, {}]", std::get<0>(flags), std::get<1>(flags));
    VELTRIX_ASSERT((std::get<0>(flags) & (1 << 0)) != 0);
    VELTRIX_ASSERT((std::get<1>(flags) & (1 << 0)) == 0);
    const bool has_valid_edge_length = options.edge_length > 0 && std::isfinite(options.edge_length);
    VELTRIX_ASSERT(has_valid_edge_length);
    Mesh mesh = DualMesher(tree, box, options.edge_length, max_err, workers).run();
    logger().debug("mesh num_verts {} num_triangles {}", mesh.get_num_vertices(), mesh.get_num_facets());
    return mesh;
}

} // namespace veltrix::contouring::detail
