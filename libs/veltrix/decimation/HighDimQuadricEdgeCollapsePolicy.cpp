/*
 * Turns each mesh vertex into one vector of position and weighted attribute channels, and prices
 * edge collapses by quadrics in that space. `initialize` fixes the feature layout and
 * normalisation first, then sums vertex, facet and boundary terms into one quadric row per vertex.
 * Pricing adds the two rows of an edge and minimises the sum; a collapse folds one row into the
 * other and marks the surviving vertex. `finalize` minimises the marked rows once more, maps the
 * results back to mesh units and writes them into the mesh. Parallel steps share the rows but keep
 * their scratch in `m_local_data`, one element per worker.
 */
#include "libs/veltrix/decimation/HighDimQuadricEdgeCollapsePolicy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/SafeCast.h"
#include "libs/veltrix/core/Views.h"
#include "libs/veltrix/decimation/internal/FeatureBounds.h"

namespace veltrix::decimation {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;

// Reserved key in the weight map: its weight applies to the mesh's own coordinates, so no
// attribute of that name is looked up.
constexpr std::string_view kPositionKey = "position";

// Euclidean distance over the length of `a`; `b` must be at least as long.
double distance(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

/// The weights' names in key order, without "position".
std::vector<std::string> attribute_names(const std::map<std::string, double>& weights) {
    std::vector<std::string> names;
    for (const auto& [name, weight] : weights)
        if (name != kPositionKey) names.push_back(name);
    return names;
}

} // namespace

// Returns the number of scalar features and the number of groups, with the position as the first
// group. A 3D mesh with weighted attributes of 2 and 3 channels gives n = 3 + 2 + 3 = 8 and k = 3.
// A "position" entry in the weights changes neither number.
std::pair<uint32_t, uint32_t> count_num_features_and_attributes(const Mesh& mesh,
                                                                const std::map<std::string, double>& weights) {
    using Scalar = Mesh::Scalar;
    uint32_t n = mesh.get_dimension();
    uint32_t k = 1;
    for (const std::string& name : attribute_names(weights)) {
        VELTRIX_ASSERT(mesh.has_attribute(name));
        VELTRIX_ASSERT_MSG(mesh.template is_attribute_type<Scalar>(name),
                           fmt::format("Attribute '{}' must be {}", name, "float"));
        VELTRIX_ASSERT_MSG(mesh.get_attribute_base(name).get_element_type() == AttributeElement::Vertex,
                           fmt::format("Attribute '{}' must be a vertex attribute.", name));
        n += uint32_t(mesh.get_attribute_base(name).get_num_channels());
        k += 1;
    }
    return {n, k};
}

// Writes the minimum and maximum of each of the first `count` columns into the box entries from
// `offset` on. A two-column view at offset 3 fills entries 3 and 4. With no rows or no columns the
// box stays as it was.
void set_feature_bounds(FeatureBox& box, const RowMatrixView<float>& view, int32_t offset, int32_t count) {
    if (count <= 0 || view.rows() == 0) return;
    for (int32_t c = 0; c < count; ++c) {
        float lo = view(0, c);
        // Row 0 seeds the bound, so the scan starts at row 1.
        for (Eigen::Index r = 1; r < view.rows(); ++r)
            if (view(r, c) < lo) lo = view(r, c);
        box.min[size_t(offset + c)] = double(lo);
    }
    for (int32_t c = 0; c < count; ++c) {
        float hi = view(0, c);
        for (Eigen::Index r = 1; r < view.rows(); ++r)
            if (view(r, c) > hi) hi = view(r, c);
        box.max[size_t(offset + c)] = double(hi);
    }
}

// The box is in mesh units, before any scaling or weighting. Blocks go in as position first, then
// attributes in key order, which must match the layout that `compute_feature_arrays` builds, since
// both index by the same feature numbers.
FeatureBox compute_feature_bounding_box(const Mesh& mesh, const std::map<std::string, double>& weights) {
    const auto [n, k] = count_num_features_and_attributes(mesh, weights);
    FeatureBox box = FeatureBox::empty(n);
    // A mesh without vertices gets the empty box of n dimensions.
    if (mesh.get_num_vertices() == 0) return box;
    int32_t offset = 0;
    const auto add_block = [&](const RowMatrixView<float>& view) {
        const auto columns = int32_t(view.cols());
        set_feature_bounds(box, view, offset, columns);
        offset += columns;
    };
    add_block(vertex_view(mesh));
    for (const std::string& name : attribute_names(weights))
        add_block(attribute_matrix_view<float>(mesh, name));
    return box;
}

template <typename S, typename I>
HighDimQuadricEdgeCollapsePolicy<S, I>::HighDimQuadricEdgeCollapsePolicy(const QuadricCollapseOptions& options,
                                                                         const FeatureBox* feature_box)
    : Base(options) {
    // The box is copied and the pointer is not kept. Without one, the member stays
    // default-constructed and `compute_feature_arrays` measures the mesh itself.
    if (feature_box) m_feature_bbox = *feature_box;
}

template <typename S, typename I>
void HighDimQuadricEdgeCollapsePolicy<S, I>::check_options() const {
    Base::check_options();
    // Another quadric type only causes a warning: the quadrics built here do not depend on this
    // option.
    if (this->options().quadric_type != QuadricType::Q_PLANE)
        logger().warn("Only plane quadrics are support for high-dimensional attributes. Ignoring argument: {}",
                      to_string(this->options().quadric_type));
}

// The importance attribute is kept even when it has no weight; other vertex attributes are kept
// only when they have one. The element type is tested first, so a facet or corner attribute is
// turned down whatever its name.
template <typename S, typename I>
bool HighDimQuadricEdgeCollapsePolicy<S, I>::keep_attribute(const Mesh& mesh, std::string_view name) const {
    if (mesh.get_attribute_base(name).get_element_type() != AttributeElement::Vertex) return false;
    if (name == this->options().vertex_importance_attribute) return true;
    const auto& weights = this->options().vertex_attribute_weights;
    return name != kPositionKey && weights.find(std::string(name)) != weights.end();
}

// Centres every feature of [first, end) on its own midpoint but divides all of them by one scale,
// half the widest extent, so the proportions inside the group survive. A box from (0, 0, 0) to (4,
// 2, 1) gives the translation (2, 1, 0.5) and the scale 2: x then spans [-1, 1] and y [-0.5, 0.5].
// The range must not be empty, because `first` is read at once.
template <typename S, typename I>
void HighDimQuadricEdgeCollapsePolicy<S, I>::normalize_group(const FeatureBox& box, size_t first, size_t end) {
    double extent = box.max[first] - box.min[first];
    for (size_t j = first; j < end; ++j) {
        m_feature_translation[j] = (box.min[j] + box.max[j]) * 0.5;
        extent = std::max(extent, box.max[j] - box.min[j]);
    }
    // A group narrower than the option's minimum extent is centred but not scaled, so that tiny
    // variations are not blown up to the full range.
    const double scale = this->options().min_normalization_extent > extent ? 1 : extent * 0.5;
    for (size_t j = first; j < end; ++j)
        m_feature_scaling[j] = scale;
}

template <typename S, typename I>
void HighDimQuadricEdgeCollapsePolicy<S, I>::compute_feature_arrays(Mesh& mesh) {
    const QuadricCollapseOptions& options = this->options();
    const size_t d = mesh.get_dimension();
    if (mesh.has_attribute(kPositionKey) &&
        mesh.get_attribute_base(kPositionKey).get_element_type() == AttributeElement::Vertex)
        logger().warn(
            "Input mesh has a user-defined vertex attribute named 'position', which will be ignored by the "
            "high-dimensional quadric decimator.");
    const auto [n, k] = count_num_features_and_attributes(mesh, options.vertex_attribute_weights);
    FeatureBox box = m_feature_bbox;
    // A caller's box takes precedence over the mesh's own bounds, but it must have one entry per
    // feature in the same order.
    if (box.dimension() == 0 || box.is_empty()) {
        box = compute_feature_bounding_box(mesh, options.vertex_attribute_weights);
    } else {
        VELTRIX_ASSERT(box.dimension() == n);
    }
    // These defaults make the feature mapping the identity for any group that is neither
    // normalised nor weighted below.
    m_feature_translation.assign(n, 0);
    m_feature_scaling.assign(n, 1);
    m_feature_weights.assign(n, 1);
    m_attribute_offsets.assign(k + 1, 0);
    // Group g covers the features from offset g up to offset g + 1. With three coordinates and
    // attributes of 2 and 3 channels the offsets end up as 0, 3, 5, 8.
    m_attribute_offsets[1] = uint32_t(d);
    m_feature_attributes.assign(1, &mesh.ref_vertex_to_position());
    const bool normalize = options.normalize_features;
    // Scope 2 leaves the position unnormalised and scope 1 leaves the attributes so; any other
    // value normalises both.
    if (normalize && options.normalization_scope != 2) normalize_group(box, 0, d);
    size_t a = d;
    for (const auto& [name, weight] : options.vertex_attribute_weights) {
        // The weight is rounded to single precision before use, so 0.1 is stored as about
        // 0.1000000015.
        const double stored = double(float(weight));
        if (name == kPositionKey) {
            // The position's features lie at the front wherever its key falls in the map, so this
            // entry must not advance `a`.
            std::fill(m_feature_weights.begin(), m_feature_weights.begin() + ptrdiff_t(d), stored);
            continue;
        }
        Attribute<S>& attribute = mesh.template ref_attribute<S>(name);
        const size_t c = attribute.get_num_channels();
        std::fill(m_feature_weights.begin() + ptrdiff_t(a), m_feature_weights.begin() + ptrdiff_t(a + c), stored);
        if (normalize && options.normalization_scope != 1) normalize_group(box, a, a + c);
        m_feature_attributes.push_back(&attribute);
        a += c;
        // The group has just been pushed, so the size is the index of its end offset, which is
        // also the start of the next group.
        m_attribute_offsets[m_feature_attributes.size()] = uint32_t(a);
    }
    // The level is tested first so that the matrices are not formatted into text when tracing is
    // off.
    if (logger().should_log(spdlog::level::trace)) {
        logger().trace("feature array weights: {}",
                       matrix_text(m_feature_weights.data(), 1, m_feature_weights.size(), false));
        logger().trace("feature array scaling: {}",
                       matrix_text(m_feature_scaling.data(), 1, m_feature_scaling.size(), false));
        logger().trace("feature array trans:   {}",
                       matrix_text(m_feature_translation.data(), 1, m_feature_translation.size(), false));
    }
}

template <typename S, typename I>
void HighDimQuadricEdgeCollapsePolicy<S, I>::get_feature_vector(I v, std::vector<double>& out) const {
    out.resize(m_feature_weights.size());
    for (size_t g = 0; g < m_feature_attributes.size(); ++g) {
        const auto row = m_feature_attributes[g]->get_row(v);
        for (size_t j = 0; j < row.size(); ++j) {
            const size_t f = m_attribute_offsets[g] + j;
            // The order of operations matters to the code that maps back: it must divide by the
            // weight, multiply by the scale and add the translation. A value of 3 with translation
            // 2, scale 2 and weight 0.5 becomes 0.25, and 0.25 / 0.5 * 2 + 2 gives 3 again.
            out[f] = (double(row[j]) - m_feature_translation[f]) / m_feature_scaling[f] * m_feature_weights[f];
        }
    }
}

template <typename S, typename I>
void HighDimQuadricEdgeCollapsePolicy<S, I>::initialize(Mesh& mesh, Dynamic& dynamic_mesh) {
    // This has to come first, because `get_num_features` reads the size of the weights that it
    // fills, and the quadric rows and the scratch are sized from that.
    compute_feature_arrays(mesh);
    this->prepare_mesh(mesh, dynamic_mesh);
    const I num_vertices = safe_cast<I>(size_t(dynamic_mesh.get_num_vertices()));
    m_quadrics.resize(num_vertices, get_num_features());
    m_modified.assign(num_vertices, 0);
    this->resolve_sigma_q(false);
    const size_t n = get_num_features();
    // Replacing the container drops scratch sized for an earlier feature count. The factory holds
    // `n` by value, since workers may create their elements long after this call.
    m_local_data = decltype(m_local_data)([n] { return LocalData(n); });
    accumulate_vertex_quadrics();
    accumulate_facet_quadrics();
    accumulate_boundary_quadrics();
    // Importance scales whole rows, so it must follow all three accumulation passes; a term added
    // later would escape it.
    this->apply_vertex_importance(mesh, [&](I v, double w) { m_quadrics.scale_row(v, w); });
}

template <typename S, typename I>
void HighDimQuadricEdgeCollapsePolicy<S, I>::accumulate_vertex_quadrics() {
    const Dynamic& dynamic = this->mesh();
    const double vertex_weight = double(float(this->options().vertex_weight));
    const bool area_weighted = this->options().area_weighted;
    parallel_for(dynamic.get_num_vertices(), [&](size_t i) {
        LocalData& local = m_local_data.local();
        double w = 1;
        if (area_weighted) {
            // A third of each surrounding facet's area goes to the vertex, measured in feature
            // space from edge lengths because the features may have more than three dimensions.
            // Facets of area 3 and 6 give w = 1 + 2 = 3. A vertex without facets keeps w = 0 and
            // receives a zero quadric.
            w = 0;
            dynamic.foreach_facet_around_vertex(I(i), [&](I f) {
                const auto corners = dynamic.get_facet_vertices(f);
                for (int k = 0; k < 3; ++k)
                    get_feature_vector(corners[k], local.features[k]);
                const auto& [f0, f1, f2] = local.features;
                w += triangle_area_from_lengths(distance(f1, f0), distance(f2, f1), distance(f0, f2)) / 3;
            });
        }
        std::vector<double>& p = local.solution;
        get_feature_vector(I(i), p);
        if (w != 0) {
            point_quadric(p, local.quadric);
            local.quadric.scale(w * vertex_weight);
        } else {
            local.quadric.set_zero();
        }
        local.quadric.validate();
        m_quadrics.add_quadric(i, local.quadric);
    });
}

template <typename S, typename I>
void HighDimQuadricEdgeCollapsePolicy<S, I>::compute_facet_quadric(I f, DynamicQuadric& q) const {
    LocalData& local = m_local_data.local();
    const auto corners = this->mesh().get_facet_vertices(f);
    for (int k = 0; k < 3; ++k)
        get_feature_vector(corners[k], local.features[k]);
    const auto& [f0, f1, f2] = local.features;
    facet_feature_quadric(f0, f1, f2, this->options().area_weighted, q);
}

template <typename S, typename I>
void HighDimQuadricEdgeCollapsePolicy<S, I>::compute_boundary_quadric(I e, DynamicQuadric& q) const {
    LocalData& local = m_local_data.local();
    const Dynamic& dynamic = this->mesh();
    const auto [a, b] = dynamic.get_edge_vertices(e);
    get_feature_vector(a, local.features[0]);
    get_feature_vector(b, local.features[1]);
    // The third corner of the edge's facet is passed along with the two endpoints;
    // `accumulate_boundary_quadrics` calls this for boundary edges only.
    get_feature_vector(dynamic.edge_opposite_vertex(e), local.features[2]);
    const auto& [f0, f1, fw] = local.features;
    boundary_feature_quadric(f0, f1, fw, this->options().area_weighted, q);
}

template <typename S, typename I>
void HighDimQuadricEdgeCollapsePolicy<S, I>::accumulate_facet_quadrics() {
    const Dynamic& dynamic = this->mesh();
    const size_t n = get_num_features();
    // Each vertex adds the quadric of each of its facets once for every corner that it has there, in the order of
    // the facets' numbers, as one pass over the facets would add them: every row is the same sum, to the bit. A
    // facet's quadric is computed for each of its vertices, on the workers.
    parallel_for(dynamic.get_num_vertices(), [&](size_t i) {
        LocalData& local = m_local_data.local();
        std::vector<I>& facets = local.facets;
        DynamicQuadric& q = local.facet_quadric;
        // The scratch constructor sizes only `quadric`, so this one is sized on a worker's first
        // use.
        if (q.n != n) q.resize(n);
        facets.clear();
        dynamic.foreach_facet_around_vertex(I(i), [&](I f) { facets.push_back(f); });
        std::sort(facets.begin(), facets.end());
        for (size_t k = 0; k < facets.size(); ++k) {
            // Sorting put repeats next to each other, so a facet met twice is computed once: 7, 2,
            // 7 becomes 2, 7, 7, with two computations and three additions.
            if (k == 0 || facets[k] != facets[k - 1]) compute_facet_quadric(facets[k], q);
            m_quadrics.add_quadric(i, q);
        }
    });
}

template <typename S, typename I>
void HighDimQuadricEdgeCollapsePolicy<S, I>::accumulate_boundary_quadrics() {
    DynamicQuadric q;
    q.resize(get_num_features());
    const Dynamic& dynamic = this->mesh();
    // The loop stays on one thread because an edge writes the rows of both its endpoints, and
    // neighbouring boundary edges share a row.
    for (I e = 0; e < dynamic.get_num_edges(); ++e) {
        if (!dynamic.is_boundary_edge(e)) continue;
        compute_boundary_quadric(e, q);
        q.scale(this->options().boundary_weight);
        const auto [a, b] = dynamic.get_edge_vertices(e);
        m_quadrics.add_quadric(a, q);
        m_quadrics.add_quadric(b, q);
    }
}

template <typename S, typename I>
EdgeCost HighDimQuadricEdgeCollapsePolicy<S, I>::compute_raw_edge_cost(I e) const {
    const auto [a, b] = this->mesh().get_edge_vertices(e);
    LocalData& local = m_local_data.local();
    // The sum goes into this worker's scratch and leaves both rows untouched, so distinct edges
    // can be priced at the same time.
    m_quadrics.get_sum(a, b, local.quadric);
    local.quadric.minimizer(local.solution);
    std::vector<double>& x = local.solution;
    double cost = local.quadric(x);
    // A sum without a usable minimiser yields the refusal cost instead of a NaN or infinity, which
    // the queue's cost ordering could not handle.
    if (!std::isfinite(cost)) {
        logger().trace("non-finite edge cost for edge {}: {}", e, cost);
        std::fill(x.begin(), x.end(), 0);
        cost = EdgeCost::kRefused;
    }
    Vector3d position;
    // Only the first three features are mapped back here; the attribute values wait for
    // `update_vertex_attributes`.
    for (size_t j = 0; j < 3; ++j)
        position[j] = x[j] / m_feature_weights[j] * m_feature_scaling[j] + m_feature_translation[j];
    return {position, cost};
}

template <typename S, typename I>
void HighDimQuadricEdgeCollapsePolicy<S, I>::prefetch_raw_edge_cost(I e) const {
    for (const I v : this->mesh().get_edge_vertices(e))
        m_quadrics.prefetch_row(v);
}

// `v0` is the vertex that lives on: its row takes in that of `v1`, so later prices of its edges
// account for everything merged so far. The mark makes `update_vertex_attributes` rewrite it.
template <typename S, typename I>
void HighDimQuadricEdgeCollapsePolicy<S, I>::pre_collapse_callback(I, I v0, I v1) {
    m_quadrics.add_row(v0, v1);
    m_quadrics.validate_row(v0);
    m_modified[v0] = 1;
}

template <typename S, typename I>
void HighDimQuadricEdgeCollapsePolicy<S, I>::update_vertex_attributes() {
    const Dynamic& dynamic = this->mesh();
    parallel_for(dynamic.get_num_vertices(), [&](size_t i) {
        // Vertices that absorbed nothing are skipped, which spares them a round trip through
        // normalisation and its rounding.
        if (!m_modified[i] || dynamic.is_vertex_deleted(I(i))) return;
        LocalData& local = m_local_data.local();
        m_quadrics.get_quadric(i, local.quadric);
        local.quadric.validate();
        local.quadric.minimizer(local.solution);
        // Group 0 is the position, so the coordinates are rewritten from the minimiser together
        // with the attributes.
        for (size_t g = 0; g < m_feature_attributes.size(); ++g) {
            const auto row = m_feature_attributes[g]->ref_row(i);
            for (size_t j = 0; j < row.size(); ++j) {
                const size_t f = m_attribute_offsets[g] + j;
                row[j] = S(local.solution[f] / m_feature_weights[f] * m_feature_scaling[f] + m_feature_translation[f]);
            }
        }
    });
}

template <typename S, typename I>
void HighDimQuadricEdgeCollapsePolicy<S, I>::finalize(Mesh& mesh) {
    // The write-back needs the rows, the marks and the attribute pointers, so it runs before they
    // are released and before the base class finishes the mesh.
    update_vertex_attributes();
    m_quadrics.resize(0, 0);
    m_modified.clear();
    m_feature_attributes.clear();
    Base::finalize(mesh);
}

// The member templates are defined in this source file, so another scalar or index type needs its
// own instantiation here; the header declares this one `extern`.
template class HighDimQuadricEdgeCollapsePolicy<float, uint32_t>;

} // namespace veltrix::decimation
