/*
 * Gives each vertex a quadric measuring the error of moving it, and prices an edge collapse by the
 * least value of the sum of its end quadrics. Initialisation prepares the mesh, resolves the
 * position deviation, then accumulates vertex, facet and boundary terms in `m_quadrics` before
 * scaling them by vertex importance. Cost queries only read that array. The collapse callback adds
 * one end's quadric to the other's, so later costs still count the error already gathered.
 */
#include "libs/veltrix/decimation/QuadricEdgeCollapsePolicy.h"

#include <cmath>
#include <limits>

#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/SafeCast.h"

namespace veltrix::decimation {

namespace {

Vector3d scaled(const Vector3d& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}

/// `v` over its length; a zero vector stays zero.
Vector3d normalized_or_zero(const Vector3d& v) {
    // The test keeps a zero vector from being multiplied by 1/0, which would turn it into NaN.
    const double length2 = dot(v, v);
    return length2 > 0 ? scaled(v, 1 / std::sqrt(length2)) : v;
}

/// A unit vector orthogonal to both `t` and `d`; when they span no plane, any unit vector orthogonal to `t`.
Vector3d orthogonal_unit(const Vector3d& t, const Vector3d& d) {
    const Vector3d n = cross(t, d);
    // This compares a squared length: for unit inputs, directions whose sine is at most 1e-12
    // count as parallel.
    if (dot(n, n) > 1e-24) return normalized_or_zero(n);
    // The axis of the smallest component is the one least aligned with `t`, which keeps the cross
    // product away from zero. For t = (1, 0, 0) index 1 is chosen, and t × (0, 1, 0) gives (0, 0,
    // 1).
    const int smallest = std::abs(t[0]) <= std::abs(t[1]) && std::abs(t[0]) <= std::abs(t[2]) ? 0
                         : std::abs(t[1]) <= std::abs(t[2])                                   ? 1
                                                                                              : 2;
    Vector3d axis{};
    axis[smallest] = 1;
    const Vector3d fallback = cross(t, axis);
    // Only a `t` too small to give a nonzero squared length reaches the fixed z axis.
    return dot(fallback, fallback) > 0 ? normalized_or_zero(fallback) : Vector3d{0, 0, 1};
}

// No positive double is smaller, so a magnitude below this is exactly zero.
constexpr double kSmallestSubnormal = std::numeric_limits<double>::denorm_min();

} // namespace

template <typename S, typename I>
bool QuadricEdgeCollapsePolicy<S, I>::keep_attribute(const Mesh& mesh, std::string_view name) const {
    return Base::keep_attribute(mesh, name);
}

template <typename S, typename I>
void QuadricEdgeCollapsePolicy<S, I>::initialize(Mesh& mesh, Dynamic& dynamic_mesh) {
    this->prepare_mesh(mesh, dynamic_mesh);
    // The array is sized after `prepare_mesh`, from the dynamic mesh, because its vertex indices
    // address it from here on.
    m_quadrics.assign(safe_cast<I>(size_t(dynamic_mesh.get_num_vertices())), Quadric{});
    // Must precede the facet and boundary passes, whose probabilistic kinds read
    // `resolved_sigma_q`.
    this->resolve_sigma_q(false);
    for (I v = 0; v < dynamic_mesh.get_num_vertices(); ++v)
        m_quadrics[v] += compute_vertex_quadric(v, dynamic_mesh.get_position_double(v));
    accumulate_facet_quadrics();
    accumulate_boundary_quadrics();
    // Comes last so that the importance factor scales the boundary terms as well as the vertex and
    // facet ones.
    this->apply_vertex_importance(mesh, [&](I v, double w) { m_quadrics[v] *= w; });
}

template <typename S, typename I>
Quadric QuadricEdgeCollapsePolicy<S, I>::compute_vertex_quadric(I v, const Vector3d& p) const {
    const QuadricType type = this->options().quadric_type;
    // The probabilistic kinds get no vertex term. The plain ones need it because a flat
    // neighbourhood alone leaves A singular.
    if (type != QuadricType::Q_PLANE && type != QuadricType::Q_TRIANGLE) return {};
    double w = 1;
    if (this->options().area_weighted || type == QuadricType::Q_TRIANGLE) {
        w = 0;
        const Dynamic& dynamic = this->mesh();
        dynamic.foreach_facet_around_vertex(v, [&](I f) {
            const auto corners = dynamic.get_facet_vertices(f);
            const Vector3d a = dynamic.get_position_double(corners[0]);
            const Vector3d n =
                cross(sub(dynamic.get_position_double(corners[1]), a), sub(dynamic.get_position_double(corners[2]), a));
            // Each facet gives a third of its area to the vertex: six facets of area 1 make w = 2.
            w += 0.5 * std::sqrt(dot(n, n)) / 3;
        });
        // Triangle quadrics grow with the square of the area, so the weight is squared to keep the
        // same proportion; the 2 above becomes 4.
        if (type == QuadricType::Q_TRIANGLE) w *= w;
    }
    const Quadric q = point_quadric(p, w * this->options().vertex_weight);
    q.validate();
    return q;
}

template <typename S, typename I>
Quadric QuadricEdgeCollapsePolicy<S, I>::compute_facet_quadric(I, const Vector3d& p0, const Vector3d& p1,
                                                               const Vector3d& p2) const {
    const QuadricCollapseOptions& options = this->options();
    Quadric q;
    switch (options.quadric_type) {
        // Both triangle kinds already carry the squared area in their coefficients, so
        // `area_weighted` has no effect on them.
        case QuadricType::PQ_TRIANGLE:
            q = probabilistic_triangle_quadric(p0, p1, p2, this->resolved_sigma_q.value());
            break;
        case QuadricType::Q_TRIANGLE: q = triangle_quadric(p0, p1, p2); break;
        case QuadricType::PQ_PLANE:
        case QuadricType::Q_PLANE: {
            const Vector3d m{(p0[0] + p1[0] + p2[0]) / 3, (p0[1] + p1[1] + p2[1]) / 3, (p0[2] + p1[2] + p2[2]) / 3};
            Vector3d n = cross(sub(p1, p0), sub(p2, p0));
            const double length = std::sqrt(dot(n, n));
            const double area = 0.5 * length;
            // A facet without area divides by zero here and fills `n` with NaN; the reset to an
            // empty quadric below must therefore stay ahead of `validate`, which would throw.
            n = scaled(n, 1 / length);
            const double w = options.area_weighted ? area : 1;
            q = options.quadric_type == QuadricType::PQ_PLANE
                    ? probabilistic_plane_quadric(m, n, this->resolved_sigma_q.value(), options.sigma_n)
                    : plane_quadric(m, n);
            q *= w;
            if (std::abs(area) < kSmallestSubnormal) q = Quadric{};
            break;
        }
        // Called for its exception: a value outside the enumeration throws here, before the empty
        // `q` could be returned.
        default: (void)to_string(options.quadric_type);
    }
    q.validate();
    return q;
}

template <typename S, typename I>
Quadric QuadricEdgeCollapsePolicy<S, I>::compute_boundary_quadric(I e, const Vector3d& p0, const Vector3d& p1) const {
    const QuadricCollapseOptions& options = this->options();
    const Dynamic& dynamic = this->mesh();
    const Vector3d o = dynamic.get_position_double(dynamic.edge_opposite_vertex(e));
    const Vector3d t = normalized_or_zero(sub(p1, p0));
    const Vector3d d = normalized_or_zero(sub(o, p0));
    // The plane contains the edge and stands upright on its facet, so `n` lies in the facet,
    // across the edge. For an edge from (0, 0, 0) to (1, 0, 0) with opposite vertex (0, 1, 0), the
    // facet normal is (0, 0, 1) and n = (0, −1, 0): leaving the border line sideways costs,
    // sliding along it does not.
    const Vector3d n = normalized_or_zero(cross(t, orthogonal_unit(t, d)));
    const Vector3d m{(p0[0] + p1[0]) / 2, (p0[1] + p1[1]) / 2, (p0[2] + p1[2]) / 2};
    const double length2 = dot(sub(p1, p0), sub(p1, p0));
    const bool triangle_kind =
        options.quadric_type == QuadricType::PQ_TRIANGLE || options.quadric_type == QuadricType::Q_TRIANGLE;
    // The weight follows the scale of the facet quadrics, squared area or area: an edge of length
    // 2 weighs 16 for the triangle kinds, 4 for area-weighted planes and 1 otherwise.
    const double w = triangle_kind ? length2 * length2 : options.area_weighted ? length2 : 1;
    const bool probabilistic =
        options.quadric_type == QuadricType::PQ_PLANE || options.quadric_type == QuadricType::PQ_TRIANGLE;
    Quadric q = probabilistic ? probabilistic_plane_quadric(m, n, this->resolved_sigma_q.value(), options.sigma_n)
                              : plane_quadric(m, n);
    q *= w;
    // Without this a zero-length edge would still add the deviation terms of a probabilistic plane
    // when the weight is 1.
    if (std::abs(length2) < kSmallestSubnormal) q = Quadric{};
    q.validate();
    return q;
}

template <typename S, typename I>
void QuadricEdgeCollapsePolicy<S, I>::accumulate_facet_quadrics() {
    const Dynamic& dynamic = this->mesh();
    const I num_facets = safe_cast<I>(size_t(dynamic.get_num_facets()));
    for (I f = 0; f < num_facets; ++f) {
        const auto corners = dynamic.get_facet_vertices(f);
        const Quadric q =
            compute_facet_quadric(f, dynamic.get_position_double(corners[0]), dynamic.get_position_double(corners[1]),
                                  dynamic.get_position_double(corners[2]));
        // Each corner receives the whole quadric, not a third, so a facet touching both ends of an
        // edge counts twice in that edge's cost.
        for (const I v : corners)
            m_quadrics[v] += q;
    }
}

template <typename S, typename I>
void QuadricEdgeCollapsePolicy<S, I>::accumulate_boundary_quadrics() {
    const Dynamic& dynamic = this->mesh();
    for (I e = 0; e < dynamic.get_num_edges(); ++e) {
        if (!dynamic.is_boundary_edge(e)) continue;
        const auto [a, b] = dynamic.get_edge_vertices(e);
        const Quadric q = compute_boundary_quadric(e, dynamic.get_position_double(a), dynamic.get_position_double(b)) *
                          this->options().boundary_weight;
        // Both ends take the full boundary term, so the edge's own sum holds it twice.
        m_quadrics[a] += q;
        m_quadrics[b] += q;
    }
}

template <typename S, typename I>
EdgeCost QuadricEdgeCollapsePolicy<S, I>::compute_raw_edge_cost(I e) const {
    const auto [a, b] = this->mesh().get_edge_vertices(e);
    // Point quadrics of weight 1 at (0, 0, 0) and (2, 0, 0) add up to A = 2I, b0 = 2 and c = 4;
    // the minimiser is (1, 0, 0) and the cost 2 − 4 + 4 = 2. A singular sum yields a position and
    // a cost that are not finite, and neither is filtered here.
    const Quadric q = m_quadrics[a] + m_quadrics[b];
    const Vector3d x = q.minimizer();
    return {x, q(x)};
}

template <typename S, typename I>
void QuadricEdgeCollapsePolicy<S, I>::prefetch_raw_edge_cost(I e) const {
    for (const I v : this->mesh().get_edge_vertices(e)) {
        // A quadric spans two cache lines.
        const char* bytes = reinterpret_cast<const char*>(m_quadrics.data() + v);
        // Touching the first and the last byte requests both ends of the 80-byte record; it is a
        // hint and changes no result.
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + sizeof(Quadric) - 1);
    }
}

template <typename S, typename I>
void QuadricEdgeCollapsePolicy<S, I>::pre_collapse_callback(I, I v0, I v1) {
    // This is the same sum that priced the edge. It must run once per collapse, since a repeat
    // would add `v1` again; the entry of `v1` itself is left unchanged.
    m_quadrics[v0] += m_quadrics[v1];
    // Adding finite coefficients can still overflow, so the sum is checked before later costs
    // build on it.
    m_quadrics[v0].validate();
}

// The member definitions live in this source file, so any other scalar and index pair needs its
// own instantiation here to link.
template class QuadricEdgeCollapsePolicy<float, uint32_t>;

} // namespace veltrix::decimation
