// The solid-angle hierarchy follows Barill, Dickson, Schmidt, Levin and Jacobson, "Fast Winding Numbers for Soups and
// Clouds", ACM Transactions on Graphics 37(4), 2018: a bounding-volume tree whose clusters carry an order-2 Taylor
// expansion of their dipole field about their area-weighted centroid. Single triangles use the formula of
// Van Oosterom and Strackee, "The solid angle of a plane triangle", IEEE Transactions on Biomedical Engineering, 1983.

#include "libs/veltrix/winding/FastWindingNumber.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "libs/veltrix/core/Error.h"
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
/// Deeper than any median-split tree over 2^32 triangles in leaves of `kLeafSize`.
constexpr size_t kStackDepth = 64;

/// The order-2 expansion of a cluster: its area-weighted centre, radius bound, and the moments of its area-weighted
/// normals about the centre.
struct Node {
    Vec3 centre{};
    double radius = 0;
    /// ∫ n dA.
    Vec3 normal{};
    /// ∫ (p - centre)_j n_i dA, at [i][j].
    std::array<std::array<double, 3>, 3> first{};
    /// ∫ (p - centre)_j (p - centre)_k n_i dA, at [i][j][k].
    std::array<std::array<std::array<double, 3>, 3>, 3> second{};
    uint32_t begin = 0;
    uint32_t end = 0;
    /// Both children, or none for a leaf.
    uint32_t children[2] = {0, 0};
    bool leaf = true;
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
    const double determinant = dot(ua, cross(ub, uc));
    if (determinant == 0) return 0;
    return 2 * std::atan2(determinant, 1 + dot(ua, ub) + dot(ua, uc) + dot(ub, uc));
}

} // namespace

class FastWindingNumber::Impl {
public:
    void initialize(const RowMatrixView<float>& vertices, const RowMatrixView<uint32_t>& facets) {
        VELTRIX_ASSERT(vertices.cols() == 3);
        VELTRIX_ASSERT(facets.cols() == 3);
        m_positions.resize(size_t(vertices.rows()));
        for (Eigen::Index v = 0; v < vertices.rows(); ++v)
            m_positions[size_t(v)] = {vertices(v, 0), vertices(v, 1), vertices(v, 2)};
        m_triangles.resize(size_t(facets.rows()));
        for (Eigen::Index f = 0; f < facets.rows(); ++f)
            for (int k = 0; k < 3; ++k) {
                const uint32_t vertex = facets(f, k);
                if (vertex >= m_positions.size())
                    throw Error(fmt_vertex_error(static_cast<uint32_t>(f), vertex, m_positions.size()));
                m_triangles[size_t(f)][size_t(k)] = static_cast<int32_t>(vertex);
            }
        build();
    }

    double solid_angle(const Vec3& q) const {
        if (m_nodes.empty()) return 0;
        uint32_t stack[kStackDepth];
        size_t depth = 0;
        stack[depth++] = 0;
        double total = 0;
        while (depth > 0) {
            const Node& node = m_nodes[stack[--depth]];
            const Vec3 offset = sub(node.centre, q);
            const double distance2 = dot(offset, offset);
            if (distance2 > kAccuracyScale * kAccuracyScale * node.radius * node.radius) {
                const double expansion = expand(node, offset, distance2);
                if (std::isfinite(expansion)) {
                    total += expansion;
                    continue;
                }
            }
            if (node.leaf) {
                for (uint32_t t = node.begin; t < node.end; ++t) {
                    const auto& [a, b, c] = m_kept[t];
                    total += exact_solid_angle(a, b, c, q);
                }
                continue;
            }
            stack[depth++] = node.children[0];
            stack[depth++] = node.children[1];
        }
        return total;
    }

    size_t byte_size() const {
        return m_positions.capacity() * sizeof(m_positions[0]) + m_triangles.capacity() * sizeof(m_triangles[0]) +
               m_kept.capacity() * sizeof(m_kept[0]) + m_nodes.capacity() * sizeof(Node);
    }

private:
    static std::string fmt_vertex_error(uint32_t facet, uint32_t vertex, size_t count) {
        return "Facet " + std::to_string(facet) + " refers to vertex " + std::to_string(vertex) +
               ", but the mesh has " + std::to_string(count) + " vertices";
    }

    /// The order-2 Taylor expansion of the cluster's field (p - q) / |p - q|³ · n at the query, with `r` the centre
    /// minus the query.
    static double expand(const Node& node, const Vec3& r, double r2) {
        const double inv = 1 / std::sqrt(r2);
        const double inv3 = inv * inv * inv;
        const double inv5 = inv3 * inv * inv;
        const double inv7 = inv5 * inv * inv;
        double total = dot(r, node.normal) * inv3;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double jacobian = (i == j ? inv3 : 0) - 3 * r[i] * r[j] * inv5;
                total += jacobian * node.first[i][j];
                for (int k = 0; k < 3; ++k) {
                    const double hessian =
                        -3 * ((i == j ? r[k] : 0) + (i == k ? r[j] : 0) + (j == k ? r[i] : 0)) * inv5 +
                        15 * r[i] * r[j] * r[k] * inv7;
                    total += 0.5 * hessian * node.second[i][j][k];
                }
            }
        return total;
    }

    void build() {
        // Triangles with a coordinate that is not finite never contribute.
        for (const auto& triangle : m_triangles) {
            std::array<Vec3, 3> corners;
            bool finite = true;
            for (int k = 0; k < 3; ++k) {
                const auto& p = m_positions[size_t(triangle[size_t(k)])];
                corners[size_t(k)] = {p[0], p[1], p[2]};
                finite = finite && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
            }
            if (finite) m_kept.push_back(corners);
        }
        if (m_kept.empty()) return;
        m_nodes.reserve(2 * (m_kept.size() / kLeafSize + 1));
        build_node(0, static_cast<uint32_t>(m_kept.size()));
    }

    static Vec3 centroid(const std::array<Vec3, 3>& t) {
        return {(t[0][0] + t[1][0] + t[2][0]) / 3, (t[0][1] + t[1][1] + t[2][1]) / 3,
                (t[0][2] + t[1][2] + t[2][2]) / 3};
    }

    uint32_t build_node(uint32_t begin, uint32_t end) {
        const auto index = static_cast<uint32_t>(m_nodes.size());
        m_nodes.emplace_back();
        fill_moments(index, begin, end);
        if (end - begin <= kLeafSize) return index;

        // Split at the median centroid along the longest side of the centroids' box: deterministic, balanced.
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
        const uint32_t middle = begin + (end - begin) / 2;
        std::nth_element(m_kept.begin() + begin, m_kept.begin() + middle, m_kept.begin() + end,
                         [axis](const auto& a, const auto& b) { return centroid(a)[axis] < centroid(b)[axis]; });
        const uint32_t left = build_node(begin, middle);
        const uint32_t right = build_node(middle, end);
        Node& node = m_nodes[index];
        node.leaf = false;
        node.children[0] = left;
        node.children[1] = right;
        return index;
    }

    void fill_moments(uint32_t index, uint32_t begin, uint32_t end) {
        Node node;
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
                node.centre[k] = weighted[k] / area;
        } else {
            Vec3 sum{};
            for (uint32_t t = begin; t < end; ++t)
                for (int k = 0; k < 3; ++k)
                    sum[k] += centroid(m_kept[t])[k];
            for (int k = 0; k < 3; ++k)
                node.centre[k] = sum[k] / double(end - begin);
        }
        for (uint32_t t = begin; t < end; ++t) {
            const auto& tri = m_kept[t];
            // The area-weighted normal: half the cross product of two sides.
            const Vec3 cr = cross(sub(tri[1], tri[0]), sub(tri[2], tri[0]));
            const Vec3 an{0.5 * cr[0], 0.5 * cr[1], 0.5 * cr[2]};
            Vec3 d[3];
            Vec3 s{};
            for (int v = 0; v < 3; ++v) {
                d[v] = sub(tri[size_t(v)], node.centre);
                node.radius = std::max(node.radius, std::sqrt(dot(d[v], d[v])));
                for (int k = 0; k < 3; ++k)
                    s[k] += d[v][k];
            }
            for (int i = 0; i < 3; ++i) {
                node.normal[i] += an[i];
                for (int j = 0; j < 3; ++j) {
                    // ∫ (p - centre) dA is the area times the offset of the triangle's centroid.
                    node.first[i][j] += s[j] / 3 * an[i];
                    for (int k = 0; k < 3; ++k) {
                        // ∫ x_j x_k dA over a triangle is A/12 (Σ v_j v_k + s_j s_k) for corners v summing to s.
                        const double moment =
                            (d[0][j] * d[0][k] + d[1][j] * d[1][k] + d[2][j] * d[2][k] + s[j] * s[k]) / 12;
                        node.second[i][j][k] += moment * an[i];
                    }
                }
            }
        }
        m_nodes[index] = node;
    }

    std::vector<std::array<float, 3>> m_positions;
    std::vector<std::array<int32_t, 3>> m_triangles;
    /// The finite triangles, reordered so that every node's triangles are contiguous.
    std::vector<std::array<Vec3, 3>> m_kept;
    std::vector<Node> m_nodes;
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

} // namespace veltrix::winding
