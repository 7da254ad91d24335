/*
 * Decimates a triangle mesh with UVs by giving each UV vertex a feature row, position then UV, and
 * its own quadric, so an edge on a UV seam can be priced on both sides at once. Initialization
 * wraps the UV attribute as a second, two-dimensional mesh with the same facets and corners, then
 * packs the rows and sums the quadrics. Pricing reads those records through m_uv_indices, which
 * maps a mesh corner to its UV vertex. The pre-collapse callback evaluates the edge again and
 * updates the UV mesh, rows and quadrics together. Finalization writes positions back in model
 * units after the last collapse.
 */
#include "libs/veltrix/decimation/SeamAwareCollapsePolicy.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/SafeCast.h"
#include "libs/veltrix/core/StackVector.h"
#include "libs/veltrix/core/TypeNames.h"
#include "libs/veltrix/core/ordering/Permutation.h"
#include "libs/veltrix/decimation/QuadraticProgram.h"

namespace veltrix::decimation {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;
using Index = uint32_t;
using Features = Quadric5::Vector;
using Point2 = std::array<double, 2>;
using Chain = StackVector<Point2, 4>;

constexpr std::string_view kUv = "uv";
constexpr size_t kPositionFeatures = 3;
constexpr size_t kUvChannels = 2;
static_assert(kPositionFeatures + kUvChannels == Quadric5::kDimension, "a feature row is a position and a UV point");
static_assert(SeamAwareCollapsePolicy<float, uint32_t>::kSeamVariables == kPositionFeatures + 2 * kUvChannels,
              "the seam program holds the position and the UV point on each side");

/// The facets around an edge, in the mesh's walk order.
struct EdgeWalk {
    // The mesh edge's own ends. A facet may run the edge either way, so v0 and v1 are the common
    // direction in which the two sides are compared.
    Index v0 = 0;
    Index v1 = 0;
    // One UV edge per facet, in step with the three lists below. Both entries are equal when the
    // edge lies inside a chart and differ when it is a seam.
    StackVector<Index, 2> uv_edges;
    /// The facet's UV vertices on the edge: at v0, then at v1.
    StackVector<std::array<Index, 2>, 2> uv_pairs;
    /// The same two in corner order: at the corner that starts the edge, then at the next corner.
    StackVector<std::array<Index, 2>, 2> unified_vertices;
    /// Whether the facet runs the edge from v1 to v0.
    StackVector<bool, 2> flipped;
    /// More than two facets: the edge is not manifold.
    bool overflow = false;
};

double length(const Point2& a, const Point2& b) {
    return std::hypot(b[0] - a[0], b[1] - a[1]);
}

/// Whether c lies on the line through a and b, folding back included; a point on a counts as on the line.
bool collinear(const Point2& a, const Point2& b, const Point2& c, double tolerance) {
    // The test compares the directions from a to b and from a to c, so the tolerance bounds 1 -
    // |cosine|, not a distance. With a = (0,0), b = (1,0) and c = (1,1) the cosine is about 0.707
    // and the tolerance would have to reach 0.293. With c = (-1,0) the cosine is -1 and the points
    // pass at tolerance 0.
    const double l1 = length(a, b);
    const double l2 = length(a, c);
    // A zero length has no direction, and dividing by it below would give NaN, which fails the
    // comparison.
    if (l1 == 0 || l2 == 0) return true;
    const double cosine = ((b[0] - a[0]) / l1) * ((c[0] - a[0]) / l2) + ((b[1] - a[1]) / l1) * ((c[1] - a[1]) / l2);
    return tolerance >= 1 - std::abs(cosine);
}

/// Whether both sides of a seam are straight through the three points and divided alike by the middle one.
bool compatible(const std::array<Point2, 2>& a, const std::array<Point2, 2>& b, const std::array<Point2, 2>& c,
                double tolerance, double ratio_tolerance) {
    std::array<double, 2> ratio{};
    for (size_t k = 0; k < 2; ++k) {
        if (!collinear(a[k], b[k], c[k], tolerance)) return false;
        // The ratio is free of each chart's own scale. Points at 0, 1, 3 on one side and 0, 2, 6
        // on the other both give 0.5 and match; 0, 1, 2 gives 1 and differs by 0.5.
        ratio[k] = length(a[k], b[k]) / length(b[k], c[k]);
    }
    // If b and c coincide on a side, its ratio is infinite or NaN, and the strict comparison then
    // comes out false whatever the tolerance.
    return ratio_tolerance > std::abs(ratio[0] - ratio[1]);
}

// Needs a full chain of four points. chain_of checks the size before it calls this.
void reverse(Chain& chain) {
    std::swap(chain[0], chain[3]);
    std::swap(chain[1], chain[2]);
}

/// Solves and prices a program, or throws when it has no unique solution.
double solve_program(const QuadraticProgram& program, double* x) {
    // The throw below does not leave evaluate_edge: its catch block turns it into a refused cost
    // for that one edge.
    const QuadraticProgram::Status status = program.solve(x);
    if (status != QuadraticProgram::Solved) {
        logger().warn("Solver return status: {}", int32_t(status));
        throw Error("the constrained program has no unique solution");
    }
    return program.objective(x);
}

/// Centres a block of feature columns on its box and scales it by half its largest extent, one scale for all its
/// columns; `row(r, j)` reads column j of source row r.
template <typename Row>
void normalize_block(size_t first, size_t count, size_t num_rows, Row&& row, double min_extent, Features& translation,
                     Features& scaling) {
    // Without rows, lo and hi would stay infinite and their midpoint would be NaN, so the
    // translation and scaling keep the values the caller set.
    if (num_rows == 0) return;
    double extent = 0;
    for (size_t j = 0; j < count; ++j) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (size_t r = 0; r < num_rows; ++r) {
            lo = std::min(lo, row(r, j));
            hi = std::max(hi, row(r, j));
        }
        translation[first + j] = (lo + hi) / 2;
        // The widest column sets the scale of the whole block, which keeps its proportions.
        // Columns spanning 0..4 and 1..2 get translations 2 and 1.5 and the common scale 2, so
        // they end up in -1..1 and -0.25..0.25.
        extent = std::max(extent, hi - lo);
    }
    // A block narrower than min_extent is centred but keeps scale 1, so a nearly flat block is not
    // blown up.
    for (size_t j = 0; j < count; ++j)
        scaling[first + j] = min_extent > extent ? 1 : extent / 2;
}

std::string joined(const Features& values) {
    return fmt::format("{}", fmt::join(values, ", "));
}

} // namespace

template <typename S, typename I>
SeamAwareCollapsePolicy<S, I>::SeamAwareCollapsePolicy(const QuadricCollapseOptions& options) : Base(options) {}

template <typename S, typename I>
SeamAwareCollapsePolicy<S, I>::~SeamAwareCollapsePolicy() = default;

// Separates what can be ignored from what cannot: an unsupported quadric type or vertex attribute
// weight is logged and has no further effect here, while a weight on an indexed attribute other
// than "uv" throws.
template <typename S, typename I>
void SeamAwareCollapsePolicy<S, I>::check_options() const {
    const QuadricCollapseOptions& options = this->options();
    Base::check_options();
    if (options.quadric_type != QuadricType::Q_PLANE)
        logger().warn("Only plane quadrics are supported for UV-aware decimation. Ignoring argument: {}",
                      to_string(options.quadric_type));
    for (const auto& [name, weight] : options.indexed_attribute_weights) {
        if (name == kUv) continue;
        logger().error("Seam-aware decimation only supports a single indexed attribute named 'uv'");
        throw Error("Unsupported indexed attribute");
    }
    if (!options.vertex_attribute_weights.empty())
        logger().warn("Remapping vertex attribute is not supported by the seam-aware decimator. Ignoring.");
    if (options.backward_compatible_ordering)
        logger().warn(
            "UV-aware decimation with backward compatible ordering will NOT prune isolated UV vertices. It is "
            "strongly advised to set 'backward_compatible_ordering' to 'false' before decimating.");
}

// Returns true for the vertex attribute that holds the importance weights and for indexed
// attributes that have a weight. Since check_options refuses other weighted names, "uv" is the one
// indexed attribute that can pass once the options are accepted.
template <typename S, typename I>
bool SeamAwareCollapsePolicy<S, I>::keep_attribute(const Mesh& mesh, std::string_view name) const {
    const AttributeElement element = mesh.get_attribute_base(name).get_element_type();
    const QuadricCollapseOptions& options = this->options();
    if (element == AttributeElement::Vertex) return name == options.vertex_importance_attribute;
    return element == AttributeElement::Indexed &&
           options.indexed_attribute_weights.find(std::string(name)) != options.indexed_attribute_weights.end();
}

namespace {

/// Checks every "uv" index against the value table and gives each mesh vertex its own UV values: a value that the
/// corners of several vertices share is copied for all but the first, so that collapses in disjoint regions never
/// write one UV vertex and every UV vertex has one position.
void separate_shared_uv_values(Mesh& mesh) {
    auto& attribute = mesh.ref_indexed_attribute<float>(kUv);
    const size_t num_values = attribute.values().get_num_elements();
    const auto indices = attribute.indices().get_all();
    const auto corners = mesh.get_corner_to_vertex().get_all();
    // The vertex of the first corner that names a value. That vertex keeps the value, and corners
    // of other vertices are sent to copies.
    std::vector<Index> owner(num_values, invalid<Index>());
    std::unordered_map<uint64_t, Index> copies;
    std::vector<std::pair<Index, Index>> moves;
    for (size_t c = 0; c < indices.size(); ++c) {
        const Index uv = indices[c];
        // This is the range check for the whole policy: the code after it indexes feature rows and
        // quadrics with these values directly.
        if (uv >= num_values) throw Error(fmt::format("Corner {} names uv value {} of {}", c, uv, num_values));
        if (owner[uv] == invalid<Index>()) owner[uv] = corners[c];
        if (owner[uv] == corners[c]) continue;
        // Value and vertex together form the key, so corners of one vertex that share a value go
        // on sharing its copy. With 10 values, if value 5 is used by vertex 2, twice by vertex 7
        // and once by vertex 9, vertex 2 keeps 5, both corners of vertex 7 get 10 and vertex 9
        // gets 11.
        const uint64_t key = (uint64_t(uv) << 32) | corners[c];
        // The argument is evaluated before the insertion, so size() still excludes the new entry
        // and the first copy gets index num_values. For a key already present the argument is
        // dropped and the stored index is used.
        const auto [copy, added] = copies.try_emplace(key, safe_cast<Index>(num_values + copies.size()));
        // Moves are recorded and applied after the scan, so the scan reads the original indices
        // throughout.
        moves.emplace_back(Index(c), copy->second);
    }
    if (moves.empty()) return;
    // Listing the copies by their new index makes the fill below independent of the hash map's
    // iteration order.
    std::vector<std::pair<Index, Index>> sources(copies.size());
    for (const auto& [key, copy] : copies)
        sources[copy - num_values] = {Index(key >> 32), copy};
    auto& values = attribute.values();
    values.insert_elements(copies.size());
    // Taken after the insertion, because the view has to cover the appended rows as well as the
    // source rows.
    const auto rows = values.ref_all();
    for (const auto& [source, copy] : sources)
        for (size_t j = 0; j < kUvChannels; ++j)
            rows[size_t(copy) * kUvChannels + j] = rows[size_t(source) * kUvChannels + j];
    const auto writable = attribute.indices().ref_all();
    for (const auto& [corner, copy] : moves)
        writable[corner] = copy;
}

} // namespace

// Wraps the UV values as vertices and the UV indices as facets of a two-dimensional mesh. Corner c
// therefore means the same corner in both meshes, which lets the policy pass corner numbers
// between them. The wrapper and m_uv_indices refer to the attribute's own storage, so this has to
// run again whenever that storage is resized or replaced.
template <typename S, typename I>
void SeamAwareCollapsePolicy<S, I>::build_static_uv_mesh(Mesh& mesh) {
    auto& attribute = mesh.template ref_indexed_attribute<S>(kUv);
    m_static_uv_mesh = Mesh(2);
    const auto values = attribute.values().ref_all();
    const auto indices = attribute.indices().ref_all();
    m_static_uv_mesh.wrap_as_vertices(values, safe_cast<I>(attribute.values().get_num_elements()));
    m_static_uv_mesh.wrap_as_facets(indices, mesh.get_num_facets(), mesh.get_vertex_per_facet());
    m_num_uv_vertices = m_static_uv_mesh.get_num_vertices();
    m_uv_indices = indices;
}

// Removes UV values that no corner names, by compacting them through the wrapping mesh and then
// cutting the attribute to the remaining count. It leaves no UV mesh behind and m_num_uv_vertices
// at the count from before the pruning, so a caller that goes on using either must call
// build_static_uv_mesh afterwards, as initialize does.
template <typename S, typename I>
void SeamAwareCollapsePolicy<S, I>::prune_isolated_uv_vertices(Mesh& static_mesh) {
    build_static_uv_mesh(static_mesh);
    // The vertices lie in wrapped storage, which the removal has to compact in place. The policy
    // permits a change of size as long as it fits the existing capacity.
    m_static_uv_mesh.ref_vertex_to_position().set_growth_policy(AttributeGrowthPolicy::AllowWithinCapacity);
    remove_isolated_vertices(m_static_uv_mesh);
    // Removing isolated vertices must leave the facets alone, or corner numbers would no longer
    // agree between the two meshes.
    VELTRIX_ASSERT(m_static_uv_mesh.get_num_facets() == static_mesh.get_num_facets());
    auto& values = static_mesh.template ref_indexed_attribute<S>(kUv).values();
    values.resize_elements(m_static_uv_mesh.get_num_vertices());
    values.shrink_to_fit();
    // The wrapper is dropped here because shrink_to_fit may have moved the values it referred to.
    // It could not go sooner, since its vertex count gave the new size.
    m_static_uv_mesh = Mesh(2);
    m_uv_indices = {};
}

// The order of the steps matters. Shared values are split before anything counts UV vertices,
// pruning precedes the final wrap, and the wrap precedes the feature rows, which are sized by
// m_num_uv_vertices and filled through m_uv_indices. The quadrics come last because they are built
// from finished rows.
template <typename S, typename I>
void SeamAwareCollapsePolicy<S, I>::initialize(Mesh& static_mesh, Dynamic& dynamic_mesh) {
    check_options();
    using Scalar = S;
    const std::string_view name = kUv;
    VELTRIX_ASSERT_MSG(static_mesh.has_attribute(name),
                       "Seam-aware decimation expects a single indexed attribute named 'uv'");
    VELTRIX_ASSERT_MSG(static_mesh.template is_attribute_type<Scalar>(name),
                       fmt::format("Attribute '{}' must be {}", name, "float"));
    VELTRIX_ASSERT_MSG(static_mesh.get_attribute_base(name).get_element_type() == AttributeElement::Indexed,
                       fmt::format("Attribute '{}' is a {} attribute, but must be an Indexed attribute.", name,
                                   to_string(static_mesh.get_attribute_base(name).get_element_type())));
    VELTRIX_ASSERT_MSG(static_mesh.get_attribute_base(name).get_num_channels() == kUvChannels,
                       fmt::format("Attribute '{}' must have {} channels", name, kUvChannels));
    const QuadricCollapseOptions& options = this->options();
    // Released first, since it was built on m_static_uv_mesh, which is replaced below.
    m_uv_mesh.reset();
    separate_shared_uv_values(static_mesh);
    if (!options.backward_compatible_ordering) prune_isolated_uv_vertices(static_mesh);
    build_static_uv_mesh(static_mesh);
    logger().debug("uv vertices: {} x {}", m_num_uv_vertices, kUvChannels);
    logger().debug("uv facets: {} x {}", m_static_uv_mesh.get_num_facets(), 3);
    m_uv_mesh = std::make_unique<UvMesh>(m_static_uv_mesh, options.preserve_topology);
    pack_feature_vectors(static_mesh);
    this->prepare_mesh(static_mesh, dynamic_mesh);
    m_quadrics.assign(m_num_uv_vertices, Quadric5{});
    this->resolve_sigma_q(true);
    logger().warn(
        "Quadric edge collapse with float coordinate hasn't been well tested yet. It is advised to convert to double "
        "for this operation.");
    const std::vector<I> uv_to_vertex = accumulate_vertex_quadrics();
    accumulate_facet_quadrics();
    accumulate_boundary_quadrics();
    // Importance scales the finished sum of point, facet and boundary terms. Run any earlier, it
    // would leave the terms added later unscaled. The map is passed along because importance
    // belongs to mesh vertices while the quadrics belong to UV vertices.
    this->apply_vertex_importance(static_mesh, [&](I u, double w) { m_quadrics[u].scale(w); }, &uv_to_vertex);
    // A dry run that prices the collapsible edges once and drops the results, so that checks
    // inside the pricing fire before the first collapse.
    if (options.debug_checks) {
        std::vector<I> scratch_a, scratch_b;
        const I num_edges = safe_cast<I>(size_t(dynamic_mesh.get_num_edges()));
        std::array<Features, 2> targets{};
        for (I e = 0; e < num_edges; ++e) {
            if (!is_collapsible(e, scratch_a, scratch_b, nullptr)) continue;
            (void)this->weight_by_triangle_quality(e, evaluate_edge(e, targets, false));
        }
    }
}

// Fills one row per UV vertex as (x - translation) / scaling * weight. uv_features applies the
// same formula to a single UV point, and uv_of, evaluate_edge and finalize invert it, so a change
// to the formula has to be made in all of them.
template <typename S, typename I>
void SeamAwareCollapsePolicy<S, I>::pack_feature_vectors(const Mesh& static_mesh) {
    using Scalar = S;
    const QuadricCollapseOptions& options = this->options();
    for (const auto& [name, weight] : options.indexed_attribute_weights) {
        VELTRIX_ASSERT(static_mesh.has_attribute(name));
        VELTRIX_ASSERT_MSG(static_mesh.template is_attribute_type<Scalar>(name),
                           fmt::format("Attribute '{}' must be {}", name, "float"));
        VELTRIX_ASSERT_MSG(static_mesh.get_attribute_base(name).get_element_type() == AttributeElement::Indexed,
                           fmt::format("Attribute '{}' must be an indexed attribute.", name));
    }
    m_features.assign(m_num_uv_vertices, Features{});
    m_feature_sizes.assign(1, int32_t(kPositionFeatures));
    m_feature_translation.fill(0);
    m_feature_scaling.fill(1);
    m_feature_weights.fill(1);

    const auto positions = static_mesh.get_vertex_to_position().get_all();
    const auto corners = static_mesh.get_corner_to_vertex().get_all();
    // Several corners may write the same row, and they agree, because separate_shared_uv_values
    // left each UV vertex with a single mesh vertex. A value without corners keeps a zero
    // position.
    for (size_t c = 0; c < corners.size(); ++c)
        for (size_t j = 0; j < kPositionFeatures; ++j)
            m_features[m_uv_indices[c]][j] = double(positions[size_t(corners[c]) * kPositionFeatures + j]);
    const bool normalize = options.normalize_features;
    // Scope 2 leaves the positions as they are, scope 1 further down leaves the UVs, and other
    // values normalize both blocks, each with its own scale.
    if (normalize && options.normalization_scope != 2)
        normalize_block(
            0, kPositionFeatures, static_mesh.get_num_vertices(),
            [&](size_t r, size_t j) { return double(positions[r * kPositionFeatures + j]); },
            options.min_normalization_extent, m_feature_translation, m_feature_scaling);

    const auto& attribute = static_mesh.template get_indexed_attribute<S>(kUv);
    const auto values = attribute.values().get_all();
    for (I r = 0; r < m_num_uv_vertices; ++r)
        for (size_t j = 0; j < kUvChannels; ++j)
            m_features[r][kPositionFeatures + j] = double(values[size_t(r) * kUvChannels + j]);
    // The options must hold a weight for "uv": at() throws if there is none.
    const double weight = options.indexed_attribute_weights.at(std::string(kUv));
    logger().trace("setting weight {} -> {}", kUv, weight);
    for (size_t j = 0; j < kUvChannels; ++j)
        m_feature_weights[kPositionFeatures + j] = double(float(weight));
    m_feature_sizes.push_back(int32_t(kUvChannels));
    if (normalize && options.normalization_scope != 1)
        normalize_block(
            kPositionFeatures, kUvChannels, m_num_uv_vertices,
            [&](size_t r, size_t j) { return double(values[r * kUvChannels + j]); }, options.min_normalization_extent,
            m_feature_translation, m_feature_scaling);

    for (Features& row : m_features)
        for (size_t j = 0; j < Quadric5::kDimension; ++j)
            row[j] = (row[j] - m_feature_translation[j]) / m_feature_scaling[j] * m_feature_weights[j];
    // The guard avoids copying the whole feature array when trace output is off.
    if (logger().should_log(spdlog::level::trace)) {
        std::vector<double> table;
        for (const Features& row : m_features)
            table.insert(table.end(), row.begin(), row.end());
        logger().trace("feature array: {}", matrix_text(table.data(), m_features.size(), Quadric5::kDimension, false));
    }
    logger().debug("feature array weights: {}", joined(m_feature_weights));
    logger().debug("feature array scaling: {}", joined(m_feature_scaling));
    logger().debug("feature array trans:   {}", joined(m_feature_translation));
}

// Adds to each UV vertex the weighted squared distance to its own row and returns the mesh vertex
// of each UV vertex, or the invalid index for a value without corners. The returned map is also
// what initialize hands to the importance step.
template <typename S, typename I>
std::vector<I> SeamAwareCollapsePolicy<S, I>::accumulate_vertex_quadrics() {
    const Dynamic& dynamic = this->mesh();
    std::vector<I> uv_to_vertex(m_num_uv_vertices, invalid<I>());
    for (I f = 0; f < dynamic.get_num_facets(); ++f)
        for (I k = 0; k < 3; ++k)
            uv_to_vertex[m_uv_indices[3 * size_t(f) + k]] = dynamic.get_facet_vertex(f, k);
    const double vertex_weight = this->options().vertex_weight;
    const bool area_weighted = this->options().area_weighted;
    const auto distance = [](const Features& a, const Features& b) {
        double sum = 0;
        for (size_t j = 0; j < Quadric5::kDimension; ++j)
            sum += (a[j] - b[j]) * (a[j] - b[j]);
        return std::sqrt(sum);
    };
    for (I u = 0; u < m_num_uv_vertices; ++u) {
        // A value that no corner uses, kept under the compatible ordering, has no vertex and no term.
        if (uv_to_vertex[u] == invalid<I>()) continue;
        double w = 1;
        // With area weighting the factor is a third of the area of the facets around the mesh
        // vertex. The whole fan counts, also facets on the far side of a seam, so the UV vertices
        // of one mesh vertex get equal factors.
        if (area_weighted) {
            w = 0;
            dynamic.foreach_facet_around_vertex(uv_to_vertex[u], [&](I f) {
                const Features& f0 = m_features[m_uv_indices[3 * size_t(f)]];
                const Features& f1 = m_features[m_uv_indices[3 * size_t(f) + 1]];
                const Features& f2 = m_features[m_uv_indices[3 * size_t(f) + 2]];
                // Areas are measured between five-dimensional rows, where there is no cross
                // product, so they come from the three side lengths.
                w += triangle_area_from_lengths(distance(f1, f0), distance(f2, f1), distance(f0, f2)) / 3;
            });
        }
        Quadric5 q;
        for (size_t j = 0; j < Quadric5::kDimension; ++j) {
            // Identity, p and p·p are the coefficients of |x|² - 2p·x + |p|², the squared distance
            // from x to the row p. It is zero at the vertex's own row and grows equally in all
            // feature directions.
            q.A[j * Quadric5::kDimension + j] = 1;
            q.b[j] = m_features[u][j];
            q.c += m_features[u][j] * m_features[u][j];
        }
        q.scale(w * vertex_weight);
        q.validate();
        m_quadrics[u] += q;
    }
    return uv_to_vertex;
}

namespace {

// One quadric per thread, sized once and reused. The reference stays valid but the contents last
// until the thread's next use, so callers copy the result out with Quadric5::from before they
// return.
DynamicQuadric& scratch_quadric() {
    thread_local DynamicQuadric q = [] {
        DynamicQuadric quadric;
        quadric.resize(Quadric5::kDimension);
        return quadric;
    }();
    return q;
}

// The three vectors keep their capacity between calls, which spares an allocation per facet. The
// facet and boundary computations share them on a thread, so neither may run while the other is
// still using its points.
std::array<std::vector<double>, 3>& scratch_points() {
    thread_local std::array<std::vector<double>, 3> points;
    return points;
}

} // namespace

// Builds the quadric from the facet's three feature rows, so it measures deviation in position and
// UV together. The rows are reached by corner, which picks the facet's own side of a seam.
template <typename S, typename I>
Quadric5 SeamAwareCollapsePolicy<S, I>::compute_facet_quadric(I f) const {
    auto& points = scratch_points();
    for (size_t k = 0; k < 3; ++k) {
        const Features& row = m_features[m_uv_indices[3 * size_t(f) + k]];
        points[k].assign(row.begin(), row.end());
    }
    DynamicQuadric& q = scratch_quadric();
    facet_feature_quadric(points[0], points[1], points[2], this->options().area_weighted, q);
    return Quadric5::from(q);
}

// Each corner's UV vertex takes the full quadric, not a third. On a seam a facet adds to the UV
// vertices of its own chart, and the other side's records stay apart until evaluate_edge combines
// them.
template <typename S, typename I>
void SeamAwareCollapsePolicy<S, I>::accumulate_facet_quadrics() {
    for (I f = 0; f < this->mesh().get_num_facets(); ++f) {
        const Quadric5 q = compute_facet_quadric(f);
        for (size_t k = 0; k < 3; ++k)
            m_quadrics[m_uv_indices[3 * size_t(f) + k]] += q;
    }
}

// Uses the two ends of the edge and the opposite corner of its facet, in that order, since the
// third point fixes which way the facet extends from the edge. The boundary weight is left to the
// caller.
template <typename S, typename I>
Quadric5 SeamAwareCollapsePolicy<S, I>::compute_boundary_quadric(I e) const {
    const Dynamic& dynamic = this->mesh();
    const auto [c0, c1] = dynamic.get_edge_corners(e);
    const I opposite = dynamic.edge_opposite_corner(e);
    auto& points = scratch_points();
    for (const auto& [k, corner] : {std::pair<size_t, I>{0, c0}, {1, c1}, {2, opposite}}) {
        const Features& row = m_features[m_uv_indices[corner]];
        points[k].assign(row.begin(), row.end());
    }
    DynamicQuadric& q = scratch_quadric();
    boundary_feature_quadric(points[0], points[1], points[2], this->options().area_weighted, q);
    return Quadric5::from(q);
}

template <typename S, typename I>
void SeamAwareCollapsePolicy<S, I>::accumulate_boundary_quadrics() {
    const Dynamic& dynamic = this->mesh();
    for (I e = 0; e < dynamic.get_num_edges(); ++e) {
        // The test is on the mesh, not the UV mesh: a seam between two facets gets no term here
        // and is guarded by the line constraints and refusals in evaluate_edge.
        if (!dynamic.is_boundary_edge(e)) continue;
        Quadric5 q = compute_boundary_quadric(e);
        q.scale(this->options().boundary_weight);
        // Only the UV vertex where the edge starts in its facet takes the term.
        dynamic.foreach_corner_around_edge(e, [&](I c) { m_quadrics[m_uv_indices[c]] += q; });
    }
}

// Undoes the feature scaling for a UV point. With translation 0.5, scaling 0.25 and weight 2, the
// feature value 2 gives 0.25 * 2 / 2 + 0.5 = 0.75.
template <typename S, typename I>
std::array<double, 2> SeamAwareCollapsePolicy<S, I>::uv_of(const Features& features) const {
    std::array<double, 2> uv{};
    for (size_t j = 0; j < kUvChannels; ++j) {
        const size_t k = kPositionFeatures + j;
        uv[j] = m_feature_scaling[k] * features[k] / m_feature_weights[k] + m_feature_translation[k];
    }
    return uv;
}

// The inverse of uv_of: with the same numbers 0.75 gives (0.75 - 0.5) / 0.25 * 2 = 2. Seam chains
// are read from the UV mesh in plain UV units and need this before they can constrain feature
// variables.
template <typename S, typename I>
std::array<double, 2> SeamAwareCollapsePolicy<S, I>::uv_features(const std::array<double, 2>& uv) const {
    std::array<double, 2> features{};
    for (size_t j = 0; j < kUvChannels; ++j) {
        const size_t k = kPositionFeatures + j;
        features[j] = (uv[j] - m_feature_translation[k]) / m_feature_scaling[k] * m_feature_weights[k];
    }
    return features;
}

namespace {

template <typename Dynamic, typename UvMesh>
EdgeWalk walk_edge(const Dynamic& mesh, const UvMesh& uv_mesh, std::span<const Index> uv_indices, Index e) {
    EdgeWalk walk;
    const auto [v0, v1] = mesh.get_edge_vertices(e);
    walk.v0 = v0;
    walk.v1 = v1;
    mesh.foreach_corner_around_edge(e, [&](Index c) {
        // The lists hold two entries, so a third facet sets the flag instead of being stored.
        // evaluate_edge refuses such an edge.
        if (walk.uv_edges.size() == 2) {
            walk.overflow = true;
            return;
        }
        const Index at_corner = uv_indices[c];
        const Index at_next = uv_indices[Dynamic::next_corner(c)];
        // The corner belongs to the vertex where its facet starts the edge, so any vertex other
        // than v0 means the facet runs from v1 to v0.
        const bool flipped = mesh.get_corner_vertex(c) != v0;
        walk.uv_edges.push_back(uv_mesh.get_corner_edge(c));
        walk.unified_vertices.push_back({at_corner, at_next});
        walk.uv_pairs.push_back(flipped ? std::array<Index, 2>{at_next, at_corner}
                                        : std::array<Index, 2>{at_corner, at_next});
        walk.flipped.push_back(flipped);
    });
    return walk;
}

} // namespace

// Prices edge e and fills targets with the merged feature row for each facet around it, in walk
// order. The number of the first UV edge's ends on the UV boundary picks the case: none leaves the
// merged point free, one pins it to that end, and two make it a seam or border edge that has to
// keep its line. A refusal returns kRefused with a zero position. The mesh is not changed.
template <typename S, typename I>
EdgeCost SeamAwareCollapsePolicy<S, I>::evaluate_edge(I e, std::array<Features, 2>& targets, bool verbose) const {
    const Dynamic& dynamic = this->mesh();
    const QuadricCollapseOptions& options = this->options();
    LocalData& local = m_local_data.local();
    targets = {};
    const EdgeCost refused{{0, 0, 0}, EdgeCost::kRefused};
    const EdgeWalk walk = walk_edge(dynamic, *m_uv_mesh, m_uv_indices, e);
    const size_t facets = walk.uv_edges.size();

    bool collapsible = !walk.overflow && facets > 0;
    StackVector<StackVector<I, 2>, 2> uv_boundary_ends;
    for (size_t k = 0; k < facets && collapsible; ++k) {
        // Each side sums the quadrics of its own two UV vertices. For an edge inside a chart both
        // sides name the same pair, so the two sums are equal.
        local.edge_quadrics[k] = m_quadrics[walk.unified_vertices[k][0]] + m_quadrics[walk.unified_vertices[k][1]];
        uv_boundary_ends.emplace_back();
        collapsible = m_uv_mesh->is_edge_collapsible(walk.uv_edges[k], local.scratch_a, local.scratch_b, nullptr);
        if (!collapsible) break;
        for (const I v : m_uv_mesh->get_edge_vertices(walk.uv_edges[k]))
            if (m_uv_mesh->is_boundary_vertex(v)) uv_boundary_ends[k].push_back(v);
    }
    if (collapsible && facets == 2) {
        const bool same_at_v0 = walk.uv_pairs[0][0] == walk.uv_pairs[1][0];
        const bool same_at_v1 = walk.uv_pairs[0][1] == walk.uv_pairs[1][1];
        // Sides that share the UV vertex at one end but not at the other mean that a seam stops at
        // this edge. Pairs (4,7) and (4,9) are refused, while (4,7) with (4,7) is a chart edge and
        // (4,7) with (5,9) a full seam.
        if (same_at_v0 != same_at_v1) collapsible = false;
    }
    if (!collapsible) {
        logger().trace("non collapsible edge (non-manifold uv edge) {}: {}", e, refused.cost);
        return refused;
    }

    // An end that slides along a seam must carry no UV vertex beyond the edge's own: a third chart meeting there
    // would keep the end's old position and tear the vertex.
    const auto slides_freely = [&](size_t end) {
        const I v = end == 0 ? walk.v0 : walk.v1;
        bool own = true;
        dynamic.foreach_facet_around_vertex(v, [&](I f) {
            for (I k = 0; k < 3; ++k) {
                if (dynamic.get_facet_vertex(f, k) != v) continue;
                const I uv = m_uv_indices[3 * size_t(f) + k];
                bool listed = false;
                for (size_t side = 0; side < facets; ++side)
                    listed = listed || walk.uv_pairs[side][end] == uv;
                own = own && listed;
            }
        });
        return own;
    };

    const auto chain_of = [&](size_t k, Chain& chain) {
        chain = m_uv_mesh->get_edge_positions_extended(walk.uv_edges[k]);
        if (chain.size() < 4) {
            if (verbose) logger().trace("--> No 4 vertices on the seam");
            return false;
        }
        // Afterwards chain[1] lies at v0 and chain[2] at v1 on both sides, so equal positions in
        // the two chains belong to the same mesh vertex.
        if (walk.flipped[k]) reverse(chain);
        return true;
    };
    // The line runs through the outer two points of the chain, which the collapse does not move.
    // They are converted to feature units because the program's variables are feature values.
    const auto seam_side = [&](const Chain& chain) { return SeamSide{uv_features(chain[0]), uv_features(chain[3])}; };

    double cost = EdgeCost::kRefused;
    // Entry 0 exists because an edge without facets was refused above.
    const size_t num_boundary_ends = uv_boundary_ends[0].size();
    try {
        if (num_boundary_ends == 0) {
            targets[0] = targets[1] = local.edge_quadrics[0].minimizer();
            cost = local.edge_quadrics[0](targets[0]);
        } else if (num_boundary_ends == 1) {
            if (verbose) logger().trace("Edge touching a uv-boundary");
            // The end on the UV boundary stays where it is and the inner end moves onto it, so the
            // outline of the chart does not change.
            const bool at_v0 = uv_boundary_ends[0][0] == walk.uv_pairs[0][0];
            const Quadric5& q = local.edge_quadrics[at_v0 ? 0 : facets - 1];
            targets[0] = targets[1] = m_features[walk.uv_pairs[0][at_v0 ? 0 : 1]];
            cost = q(targets[0]);
        } else if (facets == 1) {
            if (verbose) logger().trace("Boundary seam edge");
            Chain chain;
            if (!chain_of(0, chain)) return refused;
            // abc tells whether the border is straight at v0, bcd whether it is straight at v1. A
            // straight end can move along the border without changing its shape, and a bent one
            // has to stay.
            const bool abc = collinear(chain[0], chain[1], chain[2], options.collinear_tolerance);
            const bool bcd = collinear(chain[1], chain[2], chain[3], options.collinear_tolerance);
            logger().trace("--> Collinear: abc {}, bcd {}", abc, bcd);
            if (abc && bcd) {
                if (!slides_freely(0) || !slides_freely(1)) return refused;
                // With both ends straight, the merged point may lie along the border line, and the
                // program finds the cheapest place on it. Its variables are the five feature
                // values, laid out as in the quadric.
                QuadraticProgram& program = local.boundary_problem;
                program.reset(Quadric5::kDimension, 2);
                const Quadric5& q = local.edge_quadrics[0];
                std::copy(q.A.begin(), q.A.end(), program.Q.begin());
                for (size_t j = 0; j < Quadric5::kDimension; ++j)
                    program.h[j] = -q.b[j];
                program.c = q.c;
                const SeamSide side = seam_side(chain);
                add_seam_line(program, {&side, 1}, kPositionFeatures);
                cost = solve_program(program, targets[0].data());
                targets[1] = targets[0];
            } else if (abc || bcd) {
                // The bent end is kept: if the border is straight at v0 alone, v0 moves and index
                // 1, the row at v1, is the target.
                const size_t kept = abc ? 1 : 0;
                if (!slides_freely(1 - kept)) return refused;
                targets[0] = targets[1] = m_features[walk.uv_pairs[0][kept]];
                cost = local.edge_quadrics[0](targets[0]);
            } else {
                return refused;
            }
        } else {
            if (verbose) logger().trace("Internal seam edge");
            std::array<Chain, 2> chains;
            if (!chain_of(0, chains[0]) || !chain_of(1, chains[1])) return refused;
            // Takes point i from both sides, so compatible can compare how the two charts divide
            // the seam. Uneven division would make the texture slip along the seam once the middle
            // point is gone.
            const auto pair = [&](size_t i) { return std::array<Point2, 2>{chains[0][i], chains[1][i]}; };
            const bool abc =
                compatible(pair(0), pair(1), pair(2), options.collinear_tolerance, options.compatible_tolerance);
            const bool bcd =
                compatible(pair(1), pair(2), pair(3), options.collinear_tolerance, options.compatible_tolerance);
            logger().trace("--> Compatible: abc {}, bcd {}, i={}, j={}", abc, bcd, std::min(walk.v0, walk.v1),
                           std::max(walk.v0, walk.v1));
            if (abc && bcd) {
                if (!slides_freely(0) || !slides_freely(1)) return refused;
                // Seven variables: one position shared by both sides, then the UV point of side 0
                // and that of side 1. Sharing the position in a single solve keeps the surface
                // closed along the seam.
                QuadraticProgram& program = local.seam_problem;
                program.reset(kSeamVariables, 4);
                const std::array<const Quadric5*, 2> records{&local.edge_quadrics[0], &local.edge_quadrics[1]};
                // Record k's UV rows and columns go to the UV variables of side k; the positions add up.
                const auto variable = [&](size_t side, size_t j) {
                    // Feature 3, the first UV value, becomes variable 3 on side 0 and 5 on side 1,
                    // while features 0 to 2 map to themselves on both sides.
                    return j < kPositionFeatures ? j : j + kUvChannels * side;
                };
                for (size_t side = 0; side < 2; ++side) {
                    const Quadric5& q = *records[side];
                    for (size_t col = 0; col < Quadric5::kDimension; ++col)
                        for (size_t row = 0; row < Quadric5::kDimension; ++row) {
                            const bool position_block = row < kPositionFeatures && col < kPositionFeatures;
                            double& entry = program.q(variable(side, row), variable(side, col));
                            // Side 0 overwrites, and side 1 adds just where both write the same
                            // entry, the position block. The linear term below follows the same
                            // rule.
                            entry = (position_block && side == 1 ? entry : 0) + q.A[col * Quadric5::kDimension + row];
                        }
                    for (size_t j = 0; j < Quadric5::kDimension; ++j) {
                        double& entry = program.h[variable(side, j)];
                        entry = (j < kPositionFeatures && side == 1 ? entry : 0) - q.b[j];
                    }
                    program.c += q.c;
                }
                const std::array<SeamSide, 2> sides{seam_side(chains[0]), seam_side(chains[1])};
                add_seam_line(program, sides, kPositionFeatures);
                std::array<double, kSeamVariables>& s = local.solution;
                s.fill(0);
                cost = solve_program(program, s.data());
                // Splits the solution into one row per side. Both rows repeat the position
                // s[0..2], which is why the position returned at the end can be read from either.
                targets[0] = {s[0], s[1], s[2], s[3], s[4]};
                targets[1] = {s[0], s[1], s[2], s[5], s[6]};
            } else if (abc || bcd) {
                const size_t kept = abc ? 1 : 0;
                if (!slides_freely(1 - kept)) return refused;
                targets[0] = m_features[walk.uv_pairs[0][kept]];
                targets[1] = m_features[walk.uv_pairs[1][kept]];
                // Each side is charged at its own kept row. The two rows hold the same vertex
                // position and different UV points.
                cost = local.edge_quadrics[1](targets[1]) + local.edge_quadrics[0](targets[0]);
            } else {
                logger().trace("non collapsible edge (incompatible uv vertices) {}: {}", e, cost);
                return refused;
            }
        }
    } catch (const std::exception& error) {
        // A failed solve affects this edge alone: it is refused, and the targets are cleared so
        // that no half-written row reaches the caller.
        logger().warn("caught exception: {}", error.what());
        targets = {};
        return refused;
    }

    // A NaN cost compares false with everything and could not be ordered among the other edges, so
    // it becomes a refusal.
    if (!std::isfinite(cost)) {
        logger().trace("non-finite edge cost for edge {}: {}", e, cost);
        targets = {};
        return refused;
    }
    for (const Features& target : targets)
        for (const double x : target)
            if (!std::isfinite(x)) {
                logger().trace("non-finite solution found {}: {}", e, joined(target));
                targets = {};
                return refused;
            }
    Vector3d position;
    // Returns the position to model units by dividing out the weight, then applying scale and
    // translation, the reverse of the order used when packing.
    for (size_t i = 0; i < kPositionFeatures; ++i)
        position[i] = targets[1][i] / m_feature_weights[i] * m_feature_scaling[i] + m_feature_translation[i];
    return {position, cost};
}

// The merged rows land in scratch storage and are not kept per edge. pre_collapse_callback
// computes them again for the edges that really collapse.
template <typename S, typename I>
EdgeCost SeamAwareCollapsePolicy<S, I>::compute_raw_edge_cost(I e) const {
    return evaluate_edge(e, m_local_data.local().targets, false);
}

// Adds the UV mesh's own test to the base test when topology is to be preserved. Without that
// option a UV edge that cannot collapse still stops the edge, because evaluate_edge tests it and
// refuses the price.
template <typename S, typename I>
bool SeamAwareCollapsePolicy<S, I>::is_collapsible(I e, std::vector<I>& scratch_a, std::vector<I>& scratch_b,
                                                   std::vector<bool>* tagged) const {
    if (!Base::is_collapsible(e, scratch_a, scratch_b, tagged)) return false;
    if (!this->options().preserve_topology) return true;
    // The UV mesh has the mesh's facets and corners: the UV edge of every corner around the edge must collapse too.
    bool collapsible = true;
    this->mesh().foreach_corner_around_edge(e, [&](I c) {
        collapsible =
            collapsible && m_uv_mesh->is_edge_collapsible(m_uv_mesh->get_corner_edge(c), scratch_a, scratch_b, nullptr);
    });
    return collapsible;
}

// Carries the collapse over to the UV mesh while the mesh itself still has the edge. The edge is
// evaluated and walked before any change, because the UV collapse alters the corners and edges
// that both of these read.
template <typename S, typename I>
void SeamAwareCollapsePolicy<S, I>::pre_collapse_callback(I e, I, I) {
    std::array<Features, 2> targets{};
    // The engine priced the edge on the mesh as it is now, so the evaluation finds the same merged UV points; a
    // refusal here would leave none to write, and the collapse must not go ahead with empty ones.
    if (evaluate_edge(e, targets, true).cost == EdgeCost::kRefused)
        throw Error(fmt::format("uv values of edge {} have no merged position", e));
    LocalData& local = m_local_data.local();
    const EdgeWalk walk = walk_edge(this->mesh(), *m_uv_mesh, m_uv_indices, e);
    // Both UV edges are tested before either is collapsed, so a throw here leaves the UV mesh, the
    // rows and the quadrics as they were.
    for (const I uv_edge : walk.uv_edges)
        if (walk.overflow || !m_uv_mesh->is_edge_collapsible(uv_edge, local.scratch_a, local.scratch_b, nullptr))
            throw Error("uv edge is not collapsible");
    // The UV vertex that each facet's UV collapse removes, in corner order the second of its pair.
    StackVector<I, 2> removed_uv;
    for (size_t i = 0; i < walk.uv_edges.size(); ++i) {
        // Inside a chart both facets name one UV edge, which the first pass has already collapsed.
        // A second pass would also add the removed quadric twice.
        if (i == 1 && walk.uv_edges[1] == walk.uv_edges[0]) continue;
        const I survivor = m_uv_mesh->collapse_edge(walk.uv_edges[i]);
        // The UV mesh keeps the first vertex of the UV edge as its own first corner sees it, which for an edge
        // inside a chart may be either end of the pair.
        auto [kept, removed] = walk.unified_vertices[i];
        if (survivor != kept) std::swap(kept, removed);
        // The row and the UV position are stored together since later pricing reads both: quadrics
        // and kept ends use the rows, and seam chains use the UV mesh's positions.
        m_features[kept] = targets[i];
        const std::array<double, 2> uv = uv_of(targets[i]);
        const auto position = m_uv_mesh->ref_position(survivor);
        for (size_t j = 0; j < kUvChannels; ++j)
            position[j] = S(uv[j]);
        // The surviving UV vertex inherits the removed one's error, so the cost of later collapses
        // still measures the distance to the original surface. Each side of a seam merges its own
        // pair.
        m_quadrics[kept] += m_quadrics[removed];
        removed_uv.push_back(removed);
    }
    if (!this->options().debug_checks) return;
    // Confirms that no live corner still names a removed UV vertex. m_uv_indices must reflect what
    // the UV collapse rewrote for this to hold. front() is valid because an edge without facets
    // was refused at the top.
    for (I f = 0; f < m_uv_mesh->get_num_facets(); ++f) {
        if (m_uv_mesh->is_facet_deleted(f)) continue;
        for (I k = 0; k < 3; ++k) {
            const I z = m_uv_indices[3 * size_t(f) + k];
            if (z == removed_uv.front()) {
                logger().trace("f{}, lv{}, z{}", f, k, z);
                VELTRIX_ASSERT_NAMED(z != removed_uv.front(), "z != unified_vertices.front()[1]");
            }
            if (removed_uv.size() == 2 && z == removed_uv.back()) {
                logger().trace("f{}, lv{}, z{}", f, k, z);
                VELTRIX_ASSERT_NAMED(z != removed_uv.back(), "z != unified_vertices.back()[1]");
            }
        }
    }
    m_uv_mesh->assert_is_valid();
}

// Recovers the final positions from the feature rows, then releases the UV structures before the
// base class finishes the mesh.
template <typename S, typename I>
void SeamAwareCollapsePolicy<S, I>::finalize(Mesh& mesh) {
    const Dynamic& dynamic = this->mesh();
    const auto positions = mesh.ref_vertex_to_position().ref_all();
    for (I f = 0; f < dynamic.get_num_facets(); ++f) {
        // Corners of deleted facets may name rows that a collapse left behind, so just the live
        // facets are read.
        if (dynamic.is_facet_deleted(f)) continue;
        for (I k = 0; k < 3; ++k) {
            const I v = dynamic.get_facet_vertex(f, k);
            // A vertex is written once for each live corner. On a seam the corners reach different
            // rows, but the merged rows of both sides were given the same position.
            const Features& row = m_features[m_uv_indices[3 * size_t(f) + k]];
            for (size_t i = 0; i < kPositionFeatures; ++i)
                positions[size_t(v) * kPositionFeatures + i] = S(row[i]);
        }
    }
    std::array<S, kPositionFeatures> scale{}, shift{};
    for (size_t i = 0; i < kPositionFeatures; ++i) {
        // Position rows are (x - translation) / scaling * weight, so x is row * (scaling / weight)
        // + translation. The arithmetic is done in S, the type in which the coordinates are
        // stored.
        scale[i] = S(m_feature_scaling[i]) / S(m_feature_weights[i]);
        shift[i] = S(m_feature_translation[i]);
    }
    for (size_t p = 0; p < positions.size(); ++p)
        positions[p] = positions[p] * scale[p % kPositionFeatures] + shift[p % kPositionFeatures];
    // The dynamic UV mesh goes before the static one it was built on, and both go before the steps
    // below that resize the attribute.
    m_uv_mesh.reset();
    m_static_uv_mesh = Mesh(2);
    m_uv_indices = {};
    Base::finalize(mesh);
    // Collapses leave UV values that no corner names any more. The call wraps the attribute
    // afresh, so it sees the corners as Base::finalize left them. Under the compatible ordering
    // the unused values stay.
    if (!this->options().backward_compatible_ordering) prune_isolated_uv_vertices(mesh);
    m_features.clear();
    m_quadrics.clear();
}

// The helpers above use fixed aliases for float coordinates and uint32_t indices, so a further
// instantiation would need them generalized as well.
template class SeamAwareCollapsePolicy<float, uint32_t>;

} // namespace veltrix::decimation
