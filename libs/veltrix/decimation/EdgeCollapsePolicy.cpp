/*
 * Supplies the shared half of a quadric edge-collapse policy: which attributes survive, how a raw
 * price is raised for badly shaped triangles, which collapses pass, and how the mesh is tidied
 * afterwards. `prepare_mesh` binds the dynamic mesh that the pricing and the tests then read
 * through `mesh()`, and `finalize` unbinds it, so calls between the two share one pointer. The
 * price comes from a derived policy and passes through `weight_by_triangle_quality`, which
 * measures the facets as they would be after the collapse. Sigma is worked out once and outlives
 * `finalize`.
 */
#include "libs/veltrix/decimation/EdgeCollapsePolicy.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/SafeCast.h"
#include "libs/veltrix/core/StackVector.h"
#include "libs/veltrix/core/TypeNames.h"
#include "libs/veltrix/core/internal/VisitValueType.h"
#include "libs/veltrix/core/ordering/Permutation.h"
#include "libs/veltrix/decimation/Quadric.h"

namespace veltrix::decimation {

namespace {

/// The index type of every instance, as the assertion texts spell it.
using Index = uint32_t;

/// The facet test of `geometry_check` 0: the facet keeps its orientation and does not flatten.
constexpr auto keeps_orientation = [](const Vector3d& p, const Vector3d& moved, const Vector3d& a, const Vector3d& b) {
    // Dots the facet's normal after the move with its normal before; the result is positive while
    // they differ by less than a right angle. With p=(0,0,0), a=(1,0,0), b=(0,1,0) and
    // moved=(2,2,0), the normals' z components are 1 and -3, so d=-3 and the flip is refused. A
    // facet that was already flat gives 0 and is refused as well.
    const double d = dot(cross(sub(a, moved), sub(b, moved)), cross(sub(a, p), sub(b, p)));
    return std::isfinite(d) && d > 0;
};

// Takes the same four arguments as the orientation test so that either can be handed to
// `check_triangle_quality`, but looks at the new position alone; flipped or flattened facets pass.
constexpr auto is_finite_position = [](const Vector3d&, const Vector3d& moved, const Vector3d&, const Vector3d&) {
    return std::isfinite(moved[0]) && std::isfinite(moved[1]) && std::isfinite(moved[2]);
};

constexpr std::string_view kOrderingWarning =
    "By default, mesh decimation produces a vertex ordering compatible with Veltrix v6.10.0 and lower. If you do not "
    "need strict backward compatibility, it is advised to set the 'backward_compatible_ordering' decimation option to "
    "'false' to silence this warning.";

/// Facets around each end of an edge that the quality weighting gathers before reading them; a busier
/// neighbourhood is read as it is walked.
constexpr size_t kGatheredFacets = 32;

/// The power to which a vertex's importance is raised before it weights the vertex's quadric.
template <typename O>
float importance_exponent(const O& options) {
    // The two triangle types are settled before `area_weighted` is consulted, so that option has
    // no effect on them. An importance of 2 becomes a weight of 64 for them, and 16 or 4
    // otherwise.
    const QuadricType type = options.quadric_type;
    if (type == QuadricType::PQ_TRIANGLE || type == QuadricType::Q_TRIANGLE) return 6;
    return options.area_weighted ? 4 : 2;
}

} // namespace

// Defined out of line, so its code comes from the explicit instantiation at the end of the file.
template <typename S, typename I>
EdgeCollapsePolicyBase<S, I>::~EdgeCollapsePolicyBase() = default;

double triangle_quality(const Vector3d& p0, const Vector3d& p1, const Vector3d& p2) {
    const Vector3d e0 = sub(p1, p0);
    const Vector3d e1 = sub(p2, p0);
    const Vector3d e2 = sub(p1, p2);
    const Vector3d n = cross(e0, e1);
    const double twice_area = std::sqrt(dot(n, n));
    // Collinear or coincident corners end here, which also keeps the division below from being
    // 0/0. For a 3-4-5 right triangle the result is 12/25 = 0.48.
    if (twice_area == 0) return 0;
    const double l0 = dot(e0, e0);
    const double l1 = dot(e1, e1);
    const double l2 = dot(e2, e2);
    if (std::min({l0, l1, l2}) == 0) return 0;
    return twice_area / std::max({l0, l1, l2});
}

double average_edge_length(const DynamicMesh<float, uint32_t, 3>& mesh) {
    const uint32_t num_facets = mesh.get_num_facets();
    if (num_facets == 0) return 0;
    // The sum runs in single precision in facet order, so changing the type or the order can
    // change the last digits of a sigma derived from it.
    float sum = 0;
    for (uint32_t f = 0; f < num_facets; ++f) {
        const auto corners = mesh.get_facet_vertices(f);
        for (int j = 0; j < 3; ++j) {
            const auto p = mesh.get_position(corners[j]);
            const auto q = mesh.get_position(corners[(j + 1) % 3]);
            float length2 = 0;
            for (int k = 0; k < 3; ++k)
                length2 += (p[k] - q[k]) * (p[k] - q[k]);
            sum += std::sqrt(length2);
        }
    }
    // The count is tripled in double because 3 * num_facets could wrap around in 32 bits.
    return sum / float(3 * double(num_facets));
}

template <typename S, typename I, typename O>
EdgeCollapsePolicy<S, I, O>::EdgeCollapsePolicy(const O& options) : m_options(&options) {
    if (options.backward_compatible_ordering) logger().warn("{}", kOrderingWarning);
}

template <typename S, typename I, typename O>
void EdgeCollapsePolicy<S, I, O>::check_options() const {
    if (m_options->backward_compatible_ordering) logger().warn("{}", kOrderingWarning);
}

template <typename S, typename I, typename O>
bool EdgeCollapsePolicy<S, I, O>::keep_attribute(const Mesh& mesh, std::string_view name) const {
    // The name is compared first, so the lookup runs only for the attribute that the options name.
    // One of that name stored on anything but vertices is not kept by this rule.
    return !m_options->vertex_importance_attribute.empty() && name == m_options->vertex_importance_attribute &&
           mesh.get_attribute_base(name).get_element_type() == AttributeElement::Vertex;
}

template <typename S, typename I, typename O>
const typename EdgeCollapsePolicy<S, I, O>::Dynamic& EdgeCollapsePolicy<S, I, O>::mesh() const {
    VELTRIX_ASSERT(m_mesh);
    return *m_mesh;
}

template <typename S, typename I, typename O>
void EdgeCollapsePolicy<S, I, O>::prepare_mesh(Mesh& mesh, Dynamic& dynamic_mesh) {
    m_mesh = &dynamic_mesh;
    // Names are collected first and deleted afterwards, so that the attribute set does not change
    // while it is being walked.
    std::vector<std::pair<AttributeElement, std::string>> doomed;
    mesh.seq_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        const AttributeElement element = mesh.get_attribute_base(id).get_element_type();
        // Facet and value attributes stay whatever `keep_attribute` answers.
        if (element == AttributeElement::Facet || element == AttributeElement::Value) return;
        if (Mesh::attr_name_is_reserved(name) || keep_attribute(mesh, name)) return;
        doomed.emplace_back(element, std::string(name));
    });
    for (const auto& [element, name] : doomed) {
        logger().debug("Removing {} attribute {}", to_string(element), name);
        mesh.delete_attribute(name);
    }
}

template <typename S, typename I, typename O>
double EdgeCollapsePolicy<S, I, O>::resolve_sigma_q(bool single_precision) {
    // A later call gets the stored value even if it asks for the other precision or the mesh has
    // changed since.
    if (resolved_sigma_q) return *resolved_sigma_q;
    double sigma = m_options->sigma_q;
    // A negative option is relative: -0.5 with a mean edge length of 0.02 gives 0.01. This branch
    // needs the bound mesh, so `prepare_mesh` must have run.
    if (sigma < 0) {
        sigma = std::abs(sigma) * average_edge_length(mesh());
        logger().info("Computing sigma_q from avg edge length: {}", sigma);
    }
    // Rounds to the nearest float so that single-precision callers see the value they can hold;
    // the rounded value is what gets stored.
    if (single_precision) sigma = double(float(sigma));
    resolved_sigma_q = sigma;
    return sigma;
}

template <typename S, typename I, typename O>
void EdgeCollapsePolicy<S, I, O>::apply_vertex_importance(const Mesh& mesh, function_ref<void(I, double)> weight,
                                                          const std::vector<I>* carriers) const {
    const std::string_view name = m_options->vertex_importance_attribute;
    // Without a named attribute `weight` is never called, and the caller's quadrics stay as they
    // are.
    if (name.empty()) return;
    const float exponent = importance_exponent(*m_options);
    logger().debug("Using vertex importance attribute: {}, raised to the power of {}", name, exponent);
    const AttributeId id = mesh.get_attribute_id(name);
    const AttributeBase& attr = mesh.get_attribute_base(id);
    VELTRIX_ASSERT(attr.get_num_channels() == 1);
    VELTRIX_ASSERT(attr.get_element_type() == AttributeElement::Vertex);
    internal::visit_value_type(attr.get_value_type(), [&](auto value) {
        using ValueType = decltype(value);
        VELTRIX_ASSERT(std::is_floating_point_v<ValueType>);
        const auto values = mesh.template get_attribute<ValueType>(id).get_all();
        const I count = carriers ? safe_cast<I>(carriers->size()) : mesh.get_num_vertices();
        for (I element = 0; element < count; ++element) {
            // The callback receives the element's index, not the vertex's. With carriers {5,
            // invalid, 2} it is called for element 0 with the importance of vertex 5 and for
            // element 2 with that of vertex 2.
            const I v = carriers ? (*carriers)[element] : element;
            if (v == invalid<I>()) continue;
            const float importance = float(values[v]);
            if (!(importance > 0) && !std::isnan(importance))
                logger().warn("Found negative importance for vertex v{}: {}", v, importance);
            weight(element, double(std::pow(importance, exponent)));
        }
    });
}

template <typename S, typename I, typename O>
bool EdgeCollapsePolicy<S, I, O>::is_collapsible(I e, std::vector<I>& scratch_a, std::vector<I>& scratch_b,
                                                 std::vector<bool>* tagged) const {
    // With topology preservation off every edge passes and the scratch vectors are left untouched,
    // so `check_geometry` is the remaining barrier.
    if (!m_options->preserve_topology) return true;
    return mesh().is_edge_collapsible(e, scratch_a, scratch_b, tagged);
}

template <typename S, typename I, typename O>
bool EdgeCollapsePolicy<S, I, O>::check_geometry(I e, const EdgeCost& cost) const {
    // An unsupported value is noticed here, at the first edge tested, and ends in an exception.
    switch (m_options->geometry_check) {
        case 0: return mesh().check_triangle_quality(e, cost.position, keeps_orientation);
        case 1: return mesh().check_triangle_quality(e, cost.position, is_finite_position);
        default: throw std::runtime_error("Invalid argument: geometry_check");
    }
}

template <typename S, typename I, typename O>
EdgeCost EdgeCollapsePolicy<S, I, O>::weight_by_triangle_quality(I e, const EdgeCost& raw) const {
    if (!m_options->triangle_quality_weighting) return raw;
    const Dynamic& dynamic = mesh();
    const std::array<I, 2> ends = dynamic.get_edge_vertices(e);
    // The facets of both ends are gathered first and their rows and corners asked for before any is read, so that
    // the cache misses of the whole neighbourhood overlap.
    std::array<StackVector<I, kGatheredFacets>, 2> facets;
    // Turns false when either end has more than 32 facets. The lists are then incomplete and must
    // not be weighed; the walk still runs on and merely ignores the surplus.
    bool gathered = true;
    dynamic.visit_facets_around_vertices(ends, [&](int i, I f) {
        if (facets[size_t(i)].size() == kGatheredFacets) {
            gathered = false;
            return;
        }
        dynamic.prefetch_facet(f);
        // The collapsibility test that follows the weighing reads the facets' corner edges.
        dynamic.prefetch_facet_edges(f);
        facets[size_t(i)].push_back(f);
    });
    if (gathered)
        for (const auto& around : facets)
            for (const I f : around)
                for (const I v : dynamic.get_facet_vertices(f))
                    dynamic.prefetch_position(v);
    double q_min = EdgeCost::kRefused;
    const auto weigh_facet = [&](int i, I f) {
        const I other = ends[1 - i];
        const std::array<I, 3> corners = dynamic.get_facet_vertices(f);
        // A facet holding both ends disappears in the collapse, so its shape does not count. For
        // the edge (4, 9), facet (4, 9, 2) is skipped and (4, 2, 7) is measured.
        if (corners[0] == other || corners[1] == other || corners[2] == other) return;
        const auto [v0, v1, v2] = corners;
        VELTRIX_ASSERT(v0 != invalid<Index>());
        VELTRIX_ASSERT(v1 != invalid<Index>());
        VELTRIX_ASSERT(v2 != invalid<Index>());
        std::array<Vector3d, 3> p;
        // Puts the merged vertex in place of the old end, giving the triangle as it would be after
        // the collapse without changing the mesh.
        for (int k = 0; k < 3; ++k)
            p[k] = corners[k] == ends[i] ? raw.position : dynamic.get_position_double(corners[k]);
        const double q = triangle_quality(p[0], p[1], p[2]);
        if (q < q_min) q_min = q;
    };
    if (gathered) {
        for (int i = 0; i < 2; ++i)
            for (const I f : facets[size_t(i)])
                weigh_facet(i, f);
    } else {
        // Weighs the same facets without storing them. Only the minimum is kept, so both branches
        // lead to the same result.
        for (int i = 0; i < 2; ++i)
            dynamic.visit_facets_around_vertex(ends[i], [&](I f) { weigh_facet(i, f); });
    }
    // Zero is handled apart because the penalty divides by `q_min`; the edge gets the refused cost
    // but keeps its position.
    if (q_min == 0) {
        logger().warn("Degenerate triangle found, using 0 error for this edge, qpos={}",
                      fmt::format("({}, {}, {})", raw.position[0], raw.position[1], raw.position[2]));
        return {raw.position, EdgeCost::kRefused};
    }
    // No facet lowered the starting value, for instance when every facet around the edge contains
    // both ends, so there is nothing to penalise.
    if (q_min == EdgeCost::kRefused) return raw;
    const double threshold = m_options->triangle_quality_threshold;
    // The worst facet sets the penalty: a threshold of 0.5 and a quality of 0.1 multiply the cost
    // by 5, while a quality of 0.7 leaves it alone. A raw cost of 0 stays 0.
    return {raw.position, threshold > q_min ? raw.cost * (threshold / q_min) : raw.cost};
}

template <typename S, typename I, typename O>
void EdgeCollapsePolicy<S, I, O>::finalize(Mesh& mesh) {
    mesh.clear_edges();
    logger().debug("Removing isolated vertices");
    // Dead facets are recognised by an invalid first corner. They must go before the isolated
    // vertices, since a vertex is isolated only once no facet refers to it.
    mesh.remove_facets([&](I f) { return mesh.get_corner_vertex(mesh.get_facet_corner_begin(f)) == invalid<I>(); });
    remove_isolated_vertices(mesh);
    if (m_options->backward_compatible_ordering) {
        std::vector<I> new_to_old;
        std::vector<I> old_to_new(mesh.get_num_vertices(), invalid<I>());
        new_to_old.reserve(mesh.get_num_vertices());
        // Numbers vertices by first appearance in the corner list: corners 3, 1, 0, 1, 2, 0 give
        // `new_to_old` = {3, 1, 0, 2}. Each remaining vertex has a corner because the isolated
        // ones are gone, so the result is a full permutation.
        for (const I v : mesh.get_corner_to_vertex().get_all()) {
            VELTRIX_ASSERT(v != invalid<Index>());
            if (old_to_new[v] != invalid<I>()) continue;
            old_to_new[v] = I(new_to_old.size());
            new_to_old.push_back(v);
        }
        permute_vertices(mesh, new_to_old);
    }
    mesh.shrink_to_fit();
    // From here `mesh()` asserts until the policy is initialised again.
    m_mesh = nullptr;
}

// The template bodies live in this file, so another combination of types needs its own
// instantiation here and the matching `extern template` in the header. `average_edge_length`
// accepts only the float and uint32_t mesh, which ties `resolve_sigma_q` to those types.
template class EdgeCollapsePolicyBase<float, uint32_t>;
template class EdgeCollapsePolicy<float, uint32_t, QuadricCollapseOptions>;

} // namespace veltrix::decimation
