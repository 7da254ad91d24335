// The solid-angle hierarchy follows Barill, Dickson, Schmidt, Levin and Jacobson, "Fast Winding Numbers for Soups and
// Clouds", ACM Transactions on Graphics 37(4), 2018: a bounding-volume tree whose clusters carry an order-2 Taylor
// expansion of their dipole field about their area-weighted centroid. Single triangles use the formula of
// Van Oosterom and Strackee, "The solid angle of a plane triangle", IEEE Transactions on Biomedical Engineering, 1983.

#include "libs/veltrix/winding/FastWindingNumber.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/Views.h"

namespace veltrix::winding {

namespace {

using Vec3 = std::array<double, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

/// Triangles per leaf: few enough that a leaf's exact sum is cheap.
constexpr size_t kLeafSize = 8;
/// A cluster is expanded only when the query lies farther than this many radii from its centre.
constexpr double kAccuracyScale = 2.0;
/// From this many triangles on, a node's split selects over their keys rather than over the triangles themselves.
constexpr uint32_t kKeyedSelection = 4096;
/// Deeper than any median-split tree over 2^32 triangles in leaves of `kLeafSize`.
constexpr size_t kStackDepth = 64;

/// Where a cluster is, as the walk of a query reads it.
struct NodeBounds {
    /// The area-weighted centre of its triangles.
    Vec3 centre{};
    /// The squared distance from the centre beyond which a query takes the cluster's expansion: the accuracy scale
    /// times the radius bound, squared.
    double far2 = 0;
    /// The child over the upper half of the triangles, or 0 for a leaf; the lower child follows its parent directly.
    uint32_t upper = 0;
};

/// The order-2 expansion of a cluster: the moments of its area-weighted normals about its centre.
struct Node {
    /// ∫ n dA.
    Vec3 normal{};
    /// ∫ (p - centre)_j n_i dA, at [i][j].
    std::array<std::array<double, 3>, 3> first{};
    /// ∫ (p - centre)_j (p - centre)_k n_i dA, at [i][j][k].
    std::array<std::array<std::array<double, 3>, 3>, 3> second{};
    uint32_t begin = 0;
    uint32_t end = 0;
};

double exact_solid_angle(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& q) {
    Vec3 corners[3] = {sub(a, q), sub(b, q), sub(c, q)};
    for (Vec3& corner : corners) {
        const double length = std::sqrt(dot(corner, corner));
        if (length == 0) return 0;
        for (double& x : corner)
            x /= length;
    }
    const auto& [ua, ub, uc] = corners;
    // Taken over the edges from the first corner, as the lanes take it, so that a point in the triangle's plane is
    // told by the same rounding everywhere.
    const double determinant = dot(ua, cross(sub(ub, ua), sub(uc, ua)));
    if (determinant == 0) return 0;
    return 2 * std::atan2(determinant, 1 + dot(ua, ub) + dot(ua, uc) + dot(ub, uc));
}

/// The expansions of this many clusters are evaluated side by side, one in each lane of a vector of doubles. Every
/// lane rounds exactly as the scalar evaluation does: the build contracts no multiply-add, and each operation is IEEE.
constexpr int kLanes = 8;
// Every helper that takes or returns `Lanes` is inlined, so no vector crosses a call whose convention the target
// would change.
#pragma clang diagnostic ignored "-Wpsabi"
using Lanes = double __attribute__((ext_vector_type(kLanes)));

inline double square_root(double x) {
    return std::sqrt(x);
}
inline Lanes square_root(Lanes x) {
    return __builtin_elementwise_sqrt(x);
}

/// The order-2 Taylor expansion of a cluster's field (p - q) / |p - q|³ · n at the query, with `r` the centre minus the
/// query and `r2` its squared length. `moments` gives the cluster's ∫ n dA (`normal(i)`), ∫ (p - centre)_j n_i dA
/// (`first(i, j)`) and ∫ (p - centre)_j (p - centre)_k n_i dA (`second(i, j, k)`). One body for a double and for
/// `Lanes`, so that both sum the same terms in the same order.
template <class T, class Moments>
[[gnu::always_inline]] inline T expansion(const T (&r)[3], T r2, const Moments& moments) {
    const T inv = 1.0 / square_root(r2);
    const T inv3 = inv * inv * inv;
    const T inv5 = inv3 * inv * inv;
    const T inv7 = inv5 * inv * inv;
    const T zero{};
    T total = (r[0] * moments.normal(0) + r[1] * moments.normal(1) + r[2] * moments.normal(2)) * inv3;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const T jacobian = (i == j ? inv3 : zero) - 3.0 * r[i] * r[j] * inv5;
            total += jacobian * moments.first(i, j);
            for (int k = 0; k < 3; ++k) {
                const T hessian =
                    -3.0 * ((i == j ? r[k] : zero) + (i == k ? r[j] : zero) + (j == k ? r[i] : zero)) * inv5 +
                    15.0 * r[i] * r[j] * r[k] * inv7;
                total += 0.5 * hessian * moments.second(i, j, k);
            }
        }
    return total;
}

/// The moments of one cluster, for the scalar expansion.
struct NodeMoments {
    const Node& node;
    double normal(int i) const { return node.normal[size_t(i)]; }
    double first(int i, int j) const { return node.first[size_t(i)][size_t(j)]; }
    double second(int i, int j, int k) const { return node.second[size_t(i)][size_t(j)][size_t(k)]; }
};

/// The moments of `kLanes` clusters, lane by lane.
struct LaneMoments {
    const Node* nodes[kLanes];
    template <class Field>
    [[gnu::always_inline]] Lanes gather(Field field) const {
        Lanes lanes;
        for (int lane = 0; lane < kLanes; ++lane)
            lanes[lane] = field(*nodes[lane]);
        return lanes;
    }
    [[gnu::always_inline]] Lanes normal(int i) const {
        return gather([i](const Node& node) { return node.normal[size_t(i)]; });
    }
    [[gnu::always_inline]] Lanes first(int i, int j) const {
        return gather([i, j](const Node& node) { return node.first[size_t(i)][size_t(j)]; });
    }
    [[gnu::always_inline]] Lanes second(int i, int j, int k) const {
        return gather([i, j, k](const Node& node) { return node.second[size_t(i)][size_t(j)][size_t(k)]; });
    }
};

/// The clusters that one query replaces by their expansions, in the order of its walk, with the query's offset from
/// each centre.
struct FarClusters {
    static constexpr size_t kCapacity = 1024;
    size_t count = 0;
    uint32_t node[kCapacity];
    double offset[3][kCapacity];
    double distance2[kCapacity];
};

[[gnu::always_inline]] inline void expand_all_body(const Node* nodes, const FarClusters& far, double* values) {
    for (size_t first = 0; first < far.count; first += kLanes) {
        LaneMoments moments;
        Lanes r[3], r2;
        for (int lane = 0; lane < kLanes; ++lane) {
            // The last vector repeats the last cluster in its unused lanes.
            const size_t index = std::min(first + size_t(lane), far.count - 1);
            moments.nodes[lane] = &nodes[far.node[index]];
            for (int k = 0; k < 3; ++k)
                r[k][lane] = far.offset[k][index];
            r2[lane] = far.distance2[index];
        }
        const Lanes result = expansion(r, r2, moments);
        for (int lane = 0; lane < kLanes && first + size_t(lane) < far.count; ++lane)
            values[first + size_t(lane)] = result[lane];
    }
}

[[gnu::target("avx512f")]] void expand_all_avx512(const Node* nodes, const FarClusters& far, double* values) {
    expand_all_body(nodes, far, values);
}

void expand_all_baseline(const Node* nodes, const FarClusters& far, double* values) {
    expand_all_body(nodes, far, values);
}

/// The moments of one cluster, the same in every lane.
struct SharedMoments {
    const Node& node;
    double normal(int i) const { return node.normal[size_t(i)]; }
    double first(int i, int j) const { return node.first[size_t(i)][size_t(j)]; }
    double second(int i, int j, int k) const { return node.second[size_t(i)][size_t(j)][size_t(k)]; }
};

using Triangle = std::array<Vec3, 3>;

/// What a walk reads: the nodes' bounds and moments, and the triangles in the order of the leaves.
struct TreeView {
    const NodeBounds* bounds;
    const Node* nodes;
    const Triangle* triangles;
};

/// Per lane, all bits set where a condition holds and none where it does not, as comparisons of `Lanes` give.
using LaneMask = long __attribute__((ext_vector_type(kLanes)));

inline bool any_lane(LaneMask mask) {
    return __builtin_reduce_or(mask) != 0;
}

/// `exact_solid_angle` of one triangle at the query of each lane in `lanes`, and 0 in the others.
[[gnu::always_inline]] inline Lanes exact_solid_angles(const Triangle& triangle, const Lanes (&q)[3], LaneMask lanes) {
    Lanes corners[3][3];
    LaneMask degenerate{};
    for (size_t v = 0; v < 3; ++v) {
        Lanes(&corner)[3] = corners[v];
        for (size_t k = 0; k < 3; ++k)
            corner[k] = triangle[v][k] - q[k];
        const Lanes length = square_root(corner[0] * corner[0] + corner[1] * corner[1] + corner[2] * corner[2]);
        degenerate |= length == 0;
        for (Lanes& x : corner)
            x /= length;
    }
    const auto& [ua, ub, uc] = corners;
    const auto dot_lanes = [](const Lanes(&a)[3], const Lanes(&b)[3]) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    const Lanes ab[3] = {ub[0] - ua[0], ub[1] - ua[1], ub[2] - ua[2]};
    const Lanes ac[3] = {uc[0] - ua[0], uc[1] - ua[1], uc[2] - ua[2]};
    const Lanes normal[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2],
                             ab[0] * ac[1] - ab[1] * ac[0]};
    const Lanes determinant = dot_lanes(ua, normal);
    const Lanes denominator = 1 + dot_lanes(ua, ub) + dot_lanes(ua, uc) + dot_lanes(ub, uc);
    const LaneMask wanted = lanes & ~degenerate & (determinant != 0);
    Lanes angles{};
    for (int lane = 0; lane < kLanes; ++lane)
        if (wanted[lane]) angles[lane] = 2 * std::atan2(determinant[lane], denominator[lane]);
    return angles;
}

/// The walk of `walked_solid_angle` for the queries of the lanes in `active` at once: a node is visited with the lanes
/// that reach it, each lane adds the same terms in the same order as its own walk would, and a node's expansion is
/// evaluated for all its lanes together.
[[gnu::always_inline]] inline Lanes walk_lanes(const TreeView& tree, const Lanes (&q)[3], LaneMask active) {
    struct Visit {
        LaneMask lanes;
        uint32_t node;
    };
    Visit stack[kStackDepth];
    size_t depth = 0;
    stack[depth++] = {active, 0};
    Lanes total{};
    while (depth > 0) {
        const auto [lanes, index] = stack[--depth];
        const NodeBounds& node = tree.bounds[index];
        const Lanes offset[3] = {node.centre[0] - q[0], node.centre[1] - q[1], node.centre[2] - q[2]};
        const Lanes distance2 = offset[0] * offset[0] + offset[1] * offset[1] + offset[2] * offset[2];
        LaneMask open = lanes;
        const LaneMask far = lanes & (distance2 > node.far2);
        if (any_lane(far)) {
            const Lanes value = expansion(offset, distance2, SharedMoments{tree.nodes[index]});
            // A lane whose expansion is not finite opens the node instead.
            const LaneMask taken = far & (__builtin_elementwise_abs(value) < std::numeric_limits<double>::infinity());
            total = taken ? total + value : total;
            open &= ~taken;
        }
        if (!any_lane(open)) continue;
        if (node.upper == 0) {
            for (uint32_t t = tree.nodes[index].begin; t < tree.nodes[index].end; ++t) {
                const Lanes angles = exact_solid_angles(tree.triangles[t], q, open);
                total = open ? total + angles : total;
            }
            continue;
        }
        stack[depth++] = {open, index + 1};
        stack[depth++] = {open, node.upper};
    }
    return total;
}

/// The solid angle at up to `kLanes` points, one walk for all.
[[gnu::always_inline]] inline void solid_angles_body(const TreeView& tree, const std::array<float, 3>* points,
                                                     size_t count, float* angles) {
    Lanes q[3];
    for (int lane = 0; lane < kLanes; ++lane) {
        // Unused lanes repeat the last point; they take no part in the walk.
        const std::array<float, 3>& point = points[std::min(size_t(lane), count - 1)];
        for (size_t k = 0; k < 3; ++k)
            q[k][lane] = point[k];
    }
    LaneMask active;
    for (int lane = 0; lane < kLanes; ++lane)
        active[lane] = size_t(lane) < count ? -1 : 0;
    const Lanes total = walk_lanes(tree, q, active);
    for (size_t lane = 0; lane < count; ++lane)
        angles[lane] = static_cast<float>(total[int(lane)]);
}

[[gnu::target("avx512f")]] void solid_angles_avx512(const TreeView& tree, const std::array<float, 3>* points,
                                                    size_t count, float* angles) {
    solid_angles_body(tree, points, count, angles);
}

void solid_angles_baseline(const TreeView& tree, const std::array<float, 3>* points, size_t count, float* angles) {
    solid_angles_body(tree, points, count, angles);
}

/// Whether this processor has the 512-bit vectors that hold `kLanes` doubles.
bool wide_lanes() {
    static const bool wide = __builtin_cpu_supports("avx512f");
    return wide;
}

/// The expansion of every far cluster, in `values`.
void expand_all(const Node* nodes, const FarClusters& far, double* values) {
    if (wide_lanes())
        expand_all_avx512(nodes, far, values);
    else
        expand_all_baseline(nodes, far, values);
}

} // namespace

class FastWindingNumber::Impl {
public:
    void initialize(const RowMatrixView<float>& vertices, const RowMatrixView<uint32_t>& facets) {
        VELTRIX_ASSERT(vertices.cols() == 3);
        VELTRIX_ASSERT(facets.cols() == 3);
        const auto vertex_count = size_t(vertices.rows()), facet_count = size_t(facets.rows());
        m_positions.resize(vertex_count);
        parallel_for(chunk_count(vertex_count), [&](size_t chunk) {
            for (size_t v = chunk * kCopyChunk; v < std::min(vertex_count, (chunk + 1) * kCopyChunk); ++v)
                m_positions[v] = {vertices(Eigen::Index(v), 0), vertices(Eigen::Index(v), 1),
                                  vertices(Eigen::Index(v), 2)};
        });
        // The error names the first facet with a vertex out of range, as a pass in order would meet it.
        m_triangles.resize(facet_count);
        std::vector<size_t> first_bad(chunk_count(facet_count), facet_count);
        parallel_for(first_bad.size(), [&](size_t chunk) {
            for (size_t f = chunk * kCopyChunk; f < std::min(facet_count, (chunk + 1) * kCopyChunk); ++f)
                for (int k = 0; k < 3; ++k) {
                    const uint32_t vertex = facets(Eigen::Index(f), k);
                    if (vertex >= vertex_count) {
                        first_bad[chunk] = f;
                        return;
                    }
                    m_triangles[f][size_t(k)] = static_cast<int32_t>(vertex);
                }
        });
        for (const size_t f : first_bad)
            if (f < facet_count)
                for (int k = 0; k < 3; ++k)
                    if (const uint32_t vertex = facets(Eigen::Index(f), k); vertex >= vertex_count)
                        throw Error(fmt_vertex_error(static_cast<uint32_t>(f), vertex, vertex_count));
        build();
    }

    /// The clusters far enough from the query are expanded all at once, and every term is then added in the order of
    /// the walk: the sum is the one that `walked_solid_angle` forms term by term.
    double solid_angle(const Vec3& q) const {
        if (m_nodes.empty()) return 0;
        FarClusters far;
        // The walk's terms in order: a far cluster, or a leaf flagged by `kLeafTerm`, whose triangles add one by one.
        constexpr uint32_t kLeafTerm = 1u << 31;
        uint32_t terms[FarClusters::kCapacity];
        size_t termCount = 0;
        uint32_t stack[kStackDepth];
        size_t depth = 0;
        stack[depth++] = 0;
        while (depth > 0) {
            const uint32_t index = stack[--depth];
            const NodeBounds& node = m_bounds[index];
            const Vec3 offset = sub(node.centre, q);
            const double distance2 = dot(offset, offset);
            if (termCount == FarClusters::kCapacity) return walked_solid_angle(q);
            if (distance2 > node.far2) {
                terms[termCount++] = index;
                far.node[far.count] = index;
                for (int k = 0; k < 3; ++k)
                    far.offset[k][far.count] = offset[k];
                far.distance2[far.count++] = distance2;
                continue;
            }
            if (node.upper == 0) {
                terms[termCount++] = index | kLeafTerm;
                continue;
            }
            stack[depth++] = index + 1;
            stack[depth++] = node.upper;
        }

        double values[FarClusters::kCapacity];
        expand_all(m_nodes.data(), far, values);
        double total = 0;
        size_t expanded = 0;
        for (size_t term = 0; term < termCount; ++term) {
            if (!(terms[term] & kLeafTerm)) {
                // A cluster whose expansion is not finite is opened instead, which changes the walk.
                if (!std::isfinite(values[expanded])) return walked_solid_angle(q);
                total += values[expanded++];
                continue;
            }
            const Node& leaf = m_nodes[terms[term] & ~kLeafTerm];
            for (uint32_t t = leaf.begin; t < leaf.end; ++t) {
                const auto& [a, b, c] = m_kept[t];
                total += exact_solid_angle(a, b, c, q);
            }
        }
        return total;
    }

    /// The solid angles at `count` points, at most `kLanes`, walked together.
    void solid_angles(const std::array<float, 3>* points, size_t count, float* angles) const {
        if (m_nodes.empty()) {
            std::fill(angles, angles + count, 0.0f);
            return;
        }
        const TreeView tree{m_bounds.data(), m_nodes.data(), m_kept.data()};
        if (wide_lanes())
            solid_angles_avx512(tree, points, count, angles);
        else
            solid_angles_baseline(tree, points, count, angles);
    }

    size_t byte_size() const {
        return m_positions.capacity() * sizeof(m_positions[0]) + m_triangles.capacity() * sizeof(m_triangles[0]) +
               m_kept.capacity() * sizeof(m_kept[0]) + m_nodes.capacity() * sizeof(Node) +
               m_bounds.capacity() * sizeof(NodeBounds);
    }

private:
    /// The sum formed while walking the tree: each cluster far enough from the query adds its expansion when that is
    /// finite, and every other one is opened, down to single triangles.
    double walked_solid_angle(const Vec3& q) const {
        uint32_t stack[kStackDepth];
        size_t depth = 0;
        stack[depth++] = 0;
        double total = 0;
        while (depth > 0) {
            const uint32_t index = stack[--depth];
            const NodeBounds& node = m_bounds[index];
            const Vec3 offset = sub(node.centre, q);
            const double distance2 = dot(offset, offset);
            if (distance2 > node.far2) {
                const double value =
                    expansion<double>({offset[0], offset[1], offset[2]}, distance2, NodeMoments{m_nodes[index]});
                if (std::isfinite(value)) {
                    total += value;
                    continue;
                }
            }
            if (node.upper == 0) {
                for (uint32_t t = m_nodes[index].begin; t < m_nodes[index].end; ++t) {
                    const auto& [a, b, c] = m_kept[t];
                    total += exact_solid_angle(a, b, c, q);
                }
                continue;
            }
            stack[depth++] = index + 1;
            stack[depth++] = node.upper;
        }
        return total;
    }

    /// Bulk copies go to the workers in runs of this many elements.
    static constexpr size_t kCopyChunk = size_t(1) << 15;
    static size_t chunk_count(size_t elements) { return (elements + kCopyChunk - 1) / kCopyChunk; }

    static std::string fmt_vertex_error(uint32_t facet, uint32_t vertex, size_t count) {
        return "Facet " + std::to_string(facet) + " refers to vertex " + std::to_string(vertex) +
               ", but the mesh has " + std::to_string(count) + " vertices";
    }

    void build() {
        // Triangles with a coordinate that is not finite never contribute.
        // Each chunk counts its finite triangles, then writes them from where the chunks before it end.
        const size_t count = m_triangles.size();
        const auto finite = [this](const std::array<int32_t, 3>& triangle) {
            return std::ranges::all_of(triangle, [this](int32_t vertex) {
                const auto& p = m_positions[size_t(vertex)];
                return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
            });
        };
        std::vector<size_t> starts(chunk_count(count) + 1, 0);
        parallel_for(starts.size() - 1, [&](size_t chunk) {
            for (size_t t = chunk * kCopyChunk; t < std::min(count, (chunk + 1) * kCopyChunk); ++t)
                starts[chunk + 1] += finite(m_triangles[t]) ? 1 : 0;
        });
        for (size_t chunk = 1; chunk < starts.size(); ++chunk)
            starts[chunk] += starts[chunk - 1];
        m_kept.resize(starts.back());
        parallel_for(starts.size() - 1, [&](size_t chunk) {
            size_t place = starts[chunk];
            for (size_t t = chunk * kCopyChunk; t < std::min(count, (chunk + 1) * kCopyChunk); ++t) {
                if (!finite(m_triangles[t])) continue;
                for (size_t k = 0; k < 3; ++k) {
                    const auto& p = m_positions[size_t(m_triangles[t][k])];
                    m_kept[place][k] = {p[0], p[1], p[2]};
                }
                ++place;
            }
        });
        if (m_kept.empty()) return;
        build_nodes();
    }

    static Vec3 centroid(const std::array<Vec3, 3>& t) {
        return {(t[0][0] + t[1][0] + t[2][0]) / 3, (t[0][1] + t[1][1] + t[2][1]) / 3,
                (t[0][2] + t[1][2] + t[2][2]) / 3};
    }

    /// The nodes in depth-first order, the lower half before the upper: a node over more than `kLeafSize` triangles
    /// splits them at the middle index, so a subtree's size follows from its triangle count alone, and every node's
    /// place is known before its parent's split is made. The nodes of one depth are built at the same time.
    void build_nodes() {
        std::map<uint32_t, uint32_t> subtree_sizes;
        const auto count = static_cast<uint32_t>(m_kept.size());
        count_subtree(count, subtree_sizes);
        m_nodes.resize(subtree_sizes.at(count));
        m_bounds.resize(m_nodes.size());

        struct Pending {
            uint32_t index, begin, end;
        };
        std::vector<Pending> depth{{0, 0, count}};
        while (!depth.empty()) {
            std::vector<Pending> next(2 * depth.size());
            parallel_for(depth.size(), [&](size_t i) {
                const auto [index, begin, end] = depth[i];
                fill_moments(index, begin, end);
                if (end - begin <= kLeafSize) return;
                const uint32_t middle = split_at_median(begin, end);
                const uint32_t right = index + 1 + subtree_sizes.at(middle - begin);
                m_bounds[index].upper = right;
                next[2 * i] = {index + 1, begin, middle};
                next[2 * i + 1] = {right, middle, end};
            });
            std::erase_if(next, [](const Pending& pending) { return pending.begin == pending.end; });
            depth = std::move(next);
        }
    }

    /// The nodes of a subtree over `count` triangles, for that count and every smaller one that it holds.
    static uint32_t count_subtree(uint32_t count, std::map<uint32_t, uint32_t>& sizes) {
        if (const auto known = sizes.find(count); known != sizes.end()) return known->second;
        const uint32_t size =
            count <= kLeafSize ? 1 : 1 + count_subtree(count / 2, sizes) + count_subtree(count - count / 2, sizes);
        sizes.emplace(count, size);
        return size;
    }

    /// Splits at the median centroid along the longest side of the centroids' box: deterministic, balanced. Returns
    /// the first triangle of the upper half.
    uint32_t split_at_median(uint32_t begin, uint32_t end) {
        Vec3 low{INFINITY, INFINITY, INFINITY}, high{-INFINITY, -INFINITY, -INFINITY};
        for (uint32_t t = begin; t < end; ++t) {
            const Vec3 c = centroid(m_kept[t]);
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], c[k]);
                high[k] = std::max(high[k], c[k]);
            }
        }
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (high[k] - low[k] > high[axis] - low[axis]) axis = k;
        const uint32_t half = (end - begin) / 2;
        if (end - begin < kKeyedSelection) {
            std::nth_element(m_kept.begin() + begin, m_kept.begin() + begin + half, m_kept.begin() + end,
                             [axis](const auto& a, const auto& b) { return centroid(a)[axis] < centroid(b)[axis]; });
            return begin + half;
        }
        // The selection runs over the triangles' keys, which compare as the triangles would, so it makes the same
        // moves; they are then made on the triangles.
        struct Keyed {
            double key;
            uint32_t source;
        };
        std::vector<Keyed> order(end - begin);
        for (uint32_t t = begin; t < end; ++t)
            order[t - begin] = {centroid(m_kept[t])[axis], t - begin};
        std::nth_element(order.begin(), order.begin() + half, order.end(),
                         [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        // Each cycle of the permutation in turn, a finished place marked as its own source.
        Triangle* const triangles = &m_kept[begin];
        for (uint32_t start = 0; start < order.size(); ++start) {
            if (order[start].source == start) continue;
            const Triangle first = triangles[start];
            uint32_t place = start;
            while (order[place].source != start) {
                const uint32_t source = order[place].source;
                triangles[place] = triangles[source];
                order[place].source = place;
                place = source;
            }
            triangles[place] = first;
            order[place].source = place;
        }
        return begin + half;
    }

    void fill_moments(uint32_t index, uint32_t begin, uint32_t end) {
        Node node;
        NodeBounds bounds;
        // The square root is monotonic, so the largest of the corners' distances is the root of the largest square.
        double farthest2 = 0;
        node.begin = begin;
        node.end = end;
        double area = 0;
        Vec3 weighted{};
        for (uint32_t t = begin; t < end; ++t) {
            const auto& tri = m_kept[t];
            const Vec3 n = cross(sub(tri[1], tri[0]), sub(tri[2], tri[0]));
            const double a = 0.5 * std::sqrt(dot(n, n));
            const Vec3 c = centroid(tri);
            for (int k = 0; k < 3; ++k)
                weighted[k] += a * c[k];
            area += a;
        }
        if (area > 0) {
            for (int k = 0; k < 3; ++k)
                bounds.centre[k] = weighted[k] / area;
        } else {
            Vec3 sum{};
            for (uint32_t t = begin; t < end; ++t)
                for (int k = 0; k < 3; ++k)
                    sum[k] += centroid(m_kept[t])[k];
            for (int k = 0; k < 3; ++k)
                bounds.centre[k] = sum[k] / double(end - begin);
        }
        for (uint32_t t = begin; t < end; ++t) {
            const auto& tri = m_kept[t];
            // The area-weighted normal: half the cross product of two sides.
            const Vec3 cr = cross(sub(tri[1], tri[0]), sub(tri[2], tri[0]));
            const Vec3 an{0.5 * cr[0], 0.5 * cr[1], 0.5 * cr[2]};
            Vec3 d[3];
            Vec3 s{};
            for (int v = 0; v < 3; ++v) {
                d[v] = sub(tri[size_t(v)], bounds.centre);
                farthest2 = std::max(farthest2, dot(d[v], d[v]));
                for (int k = 0; k < 3; ++k)
                    s[k] += d[v][k];
            }
            for (int i = 0; i < 3; ++i) {
                node.normal[i] += an[i];
                for (int j = 0; j < 3; ++j) {
                    // ∫ (p - centre) dA is the area times the offset of the triangle's centroid.
                    node.first[i][j] += s[j] / 3 * an[i];
                    // ∫ x_j x_k dA over a triangle is A/12 (Σ v_j v_k + s_j s_k) for corners v summing to s. It is the
                    // same product both ways round, so [i][k][j] is copied from [i][j][k] at the end.
                    for (int k = j; k < 3; ++k) {
                        const double moment =
                            (d[0][j] * d[0][k] + d[1][j] * d[1][k] + d[2][j] * d[2][k] + s[j] * s[k]) / 12;
                        node.second[i][j][k] += moment * an[i];
                    }
                }
            }
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < j; ++k)
                    node.second[i][j][k] = node.second[i][k][j];
        const double radius = std::sqrt(farthest2);
        bounds.far2 = kAccuracyScale * kAccuracyScale * radius * radius;
        m_nodes[index] = node;
        m_bounds[index] = bounds;
    }

    std::vector<std::array<float, 3>> m_positions;
    std::vector<std::array<int32_t, 3>> m_triangles;
    /// The finite triangles, reordered so that every node's triangles are contiguous.
    std::vector<std::array<Vec3, 3>> m_kept;
    std::vector<Node> m_nodes;
    /// Beside each node, what the walk reads of it: kept apart so that a walk touches little memory.
    std::vector<NodeBounds> m_bounds;
};

FastWindingNumber::FastWindingNumber(const SurfaceMesh<float, uint32_t>& mesh) : m_impl(std::make_unique<Impl>()) {
    VELTRIX_ASSERT_MSG(mesh.get_dimension() == 3, "Fast winding number engine only supports 3D meshes");
    VELTRIX_ASSERT_MSG(mesh.is_triangle_mesh(), "Fast winding number engine only supports triangle meshes");
    m_impl->initialize(vertex_view(mesh), facet_view(mesh));
}

FastWindingNumber::~FastWindingNumber() = default;

size_t FastWindingNumber::byte_size() const {
    return sizeof(Impl) + m_impl->byte_size();
}

float FastWindingNumber::compute_solid_angle(const std::array<float, 3>& point) const {
    return static_cast<float>(m_impl->solid_angle({point[0], point[1], point[2]}));
}

void FastWindingNumber::compute_solid_angles(std::span<const std::array<float, 3>> points,
                                             std::span<float> angles) const {
    VELTRIX_ASSERT(angles.size() == points.size());
    for (size_t first = 0; first < points.size(); first += kLanes)
        m_impl->solid_angles(&points[first], std::min(points.size() - first, size_t(kLanes)), &angles[first]);
}

} // namespace veltrix::winding
