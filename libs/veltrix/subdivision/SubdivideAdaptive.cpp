// Edge-adaptive tessellation on the limit surface: every facet is tessellated on its own, with a number of segments for
// each edge from its limit length or from how far its limit curve bulges from its chords. Points on corners and edges
// that facets share are numbered and evaluated once, so the result is watertight.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <opensubdiv/bfr/refinerSurfaceFactory.h>
#include <opensubdiv/bfr/surface.h>
#include <opensubdiv/bfr/tessellation.h>
#include <opensubdiv/far/topologyRefiner.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/StackVector.h"
#include "libs/veltrix/core/internal/FindAttribute.h"
#include "libs/veltrix/subdivision/internal/AdaptiveRates.h"
#include "libs/veltrix/subdivision/internal/LimitFrames.h"
#include "libs/veltrix/subdivision/internal/Refinement.h"

namespace veltrix::subdivision::internal {

namespace {

namespace Bfr = OpenSubdiv::Bfr;
namespace Far = OpenSubdiv::Far;

using SurfaceFactory = Bfr::RefinerSurfaceFactory<Bfr::SurfaceFactoryCache>;
template <typename T>
using Surface = Bfr::Surface<T>;
template <typename T>
using PointDescriptor = typename Bfr::Surface<T>::PointDescriptor;

// Adaptive edge rates.

/// Iterations of the Newton search for an edge's largest deviation.
constexpr int kNewtonSteps = 4;
/// Below this ratio of the second derivative to the first, a Newton step would overshoot.
constexpr float kNewtonCurvatureRatio = 1e-10f;

/// The limit point of edge `edge` at parameter `t`, in three channels.
struct EdgeSampler {
    const Surface<float>& surface;
    const Bfr::Parameterization parameterization;
    std::span<const float> patch_points;
    const float* from;
    const float* to;
    int edge;

    void point(float t, float out[3]) const {
        float uv[2];
        parameterization.GetEdgeCoord(edge, t, uv);
        surface.Evaluate(uv, patch_points.data(), PointDescriptor<float>(3), out);
    }
    // Compares the limit point with the point at the same t on the straight line, not with the
    // nearest point of the line, so uneven spacing along the edge counts too. With the corners at
    // x = 0 and x = 4 and the limit point for t = 0.25 at x = 1.5, the line's point is x = 1 and
    // the result is 0.25.
    float squared_chord_deviation(float t) const {
        float s[3];
        point(t, s);
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float d = s[k] - ((1.0f - t) * from[k] + t * to[k]);
            sum += d * d;
        }
        return sum;
    }
    /// d(uv)/dt along the edge at `uv`; with sub-faces each half of the edge is a straight run of its own sub-face,
    /// and the half is the one whose sub-face holds `uv` (the edge's middle lies in the second).
    void edge_parameter_direction(const float uv[2], float w[2]) const {
        float a[2], b[2];
        // Without sub-faces, uv runs in a straight line from one end of the edge to the other, so
        // the difference of the ends is the derivative itself: from (1, 0) to (1, 1) it is (0, 1).
        if (parameterization.GetType() != Bfr::Parameterization::QUAD_SUBFACES) {
            parameterization.GetEdgeCoord(edge, 0.0f, a);
            parameterization.GetEdgeCoord(edge, 1.0f, b);
            w[0] = b[0] - a[0];
            w[1] = b[1] - a[1];
            return;
        }
        // Each difference below spans a quarter of the edge, so dividing by 0.25 becomes
        // multiplying by 4.
        constexpr float kHalfRunScale = 4.0f;
        parameterization.GetEdgeCoord(edge, 0.0f, a);
        // Sub-faces occupy separate tiles of uv space, so a difference taken across the middle of
        // the edge would include the gap between tiles. Both points therefore come from the same
        // half: t = 0 and 0.25, or 0.75 and 1.
        if (parameterization.GetSubFace(uv) == parameterization.GetSubFace(a)) {
            parameterization.GetEdgeCoord(edge, 0.25f, b);
        } else {
            parameterization.GetEdgeCoord(edge, 0.75f, a);
            parameterization.GetEdgeCoord(edge, 1.0f, b);
        }
        w[0] = kHalfRunScale * (b[0] - a[0]);
        w[1] = kHalfRunScale * (b[1] - a[1]);
    }
    /// f = |S(t) − K(t)|² with its first two derivatives in t.
    void squared_deviation_with_derivatives(float t, float& f, float& df, float& ddf) const {
        float uv[2], p[3], du[3], dv[3], duu[3], duv[3], dvv[3], w[2];
        parameterization.GetEdgeCoord(edge, t, uv);
        surface.Evaluate(uv, patch_points.data(), PointDescriptor<float>(3), p, du, dv, duu, duv, dvv);
        edge_parameter_direction(uv, w);
        f = df = ddf = 0.0f;
        float slope_sq = 0.0f, bend = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float slope = w[0] * du[k] + w[1] * dv[k] - (to[k] - from[k]);
            // The second derivative along a straight run in uv; the line from corner to corner
            // adds nothing here because its own second derivative is zero.
            const float curve = w[0] * w[0] * duu[k] + 2.0f * w[0] * w[1] * duv[k] + w[1] * w[1] * dvv[k];
            const float d = p[k] - ((1.0f - t) * from[k] + t * to[k]);
            f += d * d;
            df += 2.0f * d * slope;
            slope_sq += slope * slope;
            bend += d * curve;
        }
        // For a difference vector D(t), the second derivative of |D|² is 2(|D'|² + D·D'');
        // slope_sq and bend are those two sums.
        ddf = 2.0f * (slope_sq + bend);
    }
    // Searches [lo, hi] for the greatest squared deviation, starting at t. Newton's method heads
    // for a stationary point, which may be a minimum, so the result is the largest value met on
    // the way and not the value at the last position.
    float max_squared_deviation_newton(float lo, float hi, float t) const {
        float best = 0.0f;
        for (int step = 0; step < kNewtonSteps; ++step) {
            float f, df, ddf;
            squared_deviation_with_derivatives(t, f, df, ddf);
            best = std::max(best, f);
            // A zero ddf does not pass this test, even when df is zero too, so the division is
            // defined. t then stays where it is.
            if (std::abs(ddf) > kNewtonCurvatureRatio * std::abs(df)) t -= df / ddf;
            // Clamping keeps t on the run that the caller asked for; with sub-faces the
            // derivatives do not carry over the middle of the edge.
            t = std::max(lo, std::min(t, hi));
        }
        return best;
    }
};

/// Segments for one edge so that the limit point at every segment's parameter midpoint lies within `tolerance` of
/// the segment's chord, at most `max_rate`.
int32_t edge_rate_from_chordal_deviation(const EdgeSampler& sampler, float tolerance, int32_t max_rate) {
    float largest;
    // With sub-faces the edge consists of two runs that meet at 0.5, so each half gets its own
    // search, started in its middle.
    if (sampler.parameterization.GetType() == Bfr::Parameterization::QUAD_SUBFACES) {
        largest = std::max({sampler.max_squared_deviation_newton(0.0f, 0.5f, 0.25f),
                            sampler.max_squared_deviation_newton(0.5f, 1.0f, 0.75f),
                            sampler.squared_chord_deviation(0.25f), sampler.squared_chord_deviation(0.75f)});
    } else {
        largest =
            std::max(sampler.max_squared_deviation_newton(0.0f, 1.0f, 0.5f), sampler.squared_chord_deviation(0.5f));
    }
    // The estimate assumes that deviation falls evenly with the square of the count: a bulge of
    // 2.25 against a tolerance of 0.25 suggests 3 segments. It is only a starting value, and the
    // loop below raises it where the curve bends unevenly.
    int32_t n = chordal_rate_estimate(std::sqrt(largest), tolerance, max_rate);
    const float tolerance_sq = tolerance * tolerance;
    bool passed = false;
    // Each pass tests the segments for one n in order, and the first failure restarts with n + 1.
    // A count that reaches max_rate is accepted without a test, which bounds the loop.
    while (!passed && n < max_rate) {
        passed = true;
        float p0[3], p1[3], middle[3];
        sampler.point(0.0f, p0);
        for (int32_t i = 0; i < n && passed; ++i) {
            const float t0 = static_cast<float>(i) / static_cast<float>(n);
            const float t1 = static_cast<float>(i + 1) / static_cast<float>(n);
            sampler.point(t1, p1);
            sampler.point((t0 + t1) * 0.5f, middle);
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) {
                // Here the chord is that of a single segment, between two limit points, and its
                // midpoint is compared with the limit point at the middle parameter.
                const float d = middle[k] - (p0[k] + p1[k]) * 0.5f;
                sum += d * d;
            }
            if (sum > tolerance_sq) {
                passed = false;
                ++n;
            }
            std::copy_n(p1, 3, p0);
        }
    }
    return std::min(n, max_rate);
}

/// The chordal rule for every edge of the facet, from its three-channel corner limit points.
void edge_rates_from_chordal_deviation(const Surface<float>& surface, std::span<const float> patch_points,
                                       std::span<const float> corners, float tolerance, int32_t max_rate,
                                       std::vector<int32_t>& rates) {
    // rates must already hold one entry per edge, since entries are only assigned here;
    // compute_face_edge_rates resizes it before the call.
    const Bfr::Parameterization parameterization = surface.GetParameterization();
    const int n = parameterization.GetFaceSize();
    for (int e = 0; e < n; ++e) {
        const EdgeSampler sampler{.surface = surface,
                                  .parameterization = parameterization,
                                  .patch_points = patch_points,
                                  .from = corners.data() + 3 * e,
                                  .to = corners.data() + 3 * ((e + 1) % n),
                                  .edge = e};
        rates[static_cast<size_t>(e)] = edge_rate_from_chordal_deviation(sampler, tolerance, max_rate);
    }
}

/// Fills `rates` with one rate per facet edge, edge i from corner i to corner i + 1.
void compute_face_edge_rates(const Surface<float>& surface, std::span<const float> positions, uint32_t dimension,
                             std::vector<float>& patch_points, std::vector<float>& corners, const RateParameters& rule,
                             std::vector<int32_t>& rates) {
    const Bfr::Parameterization parameterization = surface.GetParameterization();
    const int n = parameterization.GetFaceSize();
    const PointDescriptor<float> layout(static_cast<int>(dimension));
    patch_points.resize(dimension * static_cast<size_t>(surface.GetNumPatchPoints()));
    // Patch points are the control points of the limit patches, derived from the input positions.
    // Evaluate reads these and not the positions, so this step must come before the corners are
    // evaluated.
    surface.PreparePatchPoints(positions.data(), layout, patch_points.data(), layout);
    corners.resize(dimension * static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        float uv[2];
        parameterization.GetVertexCoord(k, uv);
        surface.Evaluate(uv, patch_points.data(), layout, corners.data() + k * dimension);
    }
    rates.resize(static_cast<size_t>(n));
    // A set tolerance selects the chordal rule. That rule reads three floats per corner, which
    // holds because subdivide_edge_adaptive admits a tolerance only for meshes in dimension 3.
    if (!rule.chordal_tolerance) {
        edge_rates_from_length(corners, dimension, rule.edge_length, rule.max_rate, rates);
        return;
    }
    edge_rates_from_chordal_deviation(surface, patch_points, corners, *rule.chordal_tolerance, rule.max_rate, rates);
}

// Shared tessellation points.

struct SharedVertexRecord {
    int32_t index = -1;  ///< Output index; −1 until a facet creates the point.
    int32_t corner = -1; ///< The corner of the creating facet.
};

// The points inside an edge have consecutive output indices, so first and count describe them all,
// and start tells in which direction they were numbered. A facet that walks the edge the other way
// reads them backwards.
struct SharedEdgeRecord {
    int32_t other = -1;  ///< The larger element of the edge; the smaller one owns the list.
    int32_t first = -1;  ///< Output index of the first point inside the edge; −1 until created.
    int32_t count = 0;   ///< Points inside the edge.
    int32_t start = -1;  ///< The element at which the creating facet's walk along the edge began.
    int32_t corner = -1; ///< The edge's position in the creating facet.
};

/// The edges whose smaller element is one element. Usual valences fit inline; more go to the heap.
class EdgeList {
public:
    static constexpr size_t kInline = 6;

    SharedEdgeRecord* find(int32_t other) {
        for (auto& record : m_inline)
            if (record.other == other) return &record;
        for (auto& record : m_heap)
            if (record.other == other) return &record;
        return nullptr;
    }
    // Does not look for an existing record, so call find first or the edge gets two. The returned
    // reference holds only until the next add, which may move the heap records.
    SharedEdgeRecord& add(int32_t owner, int32_t other) {
        if (m_inline.size() < kInline) {
            m_inline.push_back({.other = other});
            return m_inline.back();
        }
        if (m_heap.empty())
            logger().debug("Vertex v{} has too many edges, allocating on heap for edge (v{}, v{})", owner, owner,
                           other);
        m_heap.push_back({.other = other});
        return m_heap.back();
    }

private:
    StackVector<SharedEdgeRecord, kInline> m_inline;
    std::vector<SharedEdgeRecord> m_heap;
};

/// The sharing maps of one channel: the input's vertices, or the value rows of one indexed attribute.
struct ChannelMaps {
    std::vector<SharedVertexRecord> vertices;
    std::vector<EdgeList> edges;

    explicit ChannelMaps(size_t num_elements) : vertices(num_elements), edges(num_elements) {}
};

/// Output indices of one facet's tessellation points in one channel.
struct FacetIndices {
    std::vector<int> boundary;     ///< One output index per boundary coordinate.
    std::vector<int> facets;       ///< The tessellation's facets in output indices.
    std::vector<int> new_boundary; ///< The boundary coordinates that this facet creates, in order.
    int num_new = 0;               ///< New boundary points plus every interior point.
};

/// Numbers the facet's tessellation points: a corner or an edge point that an earlier facet created keeps its index,
/// the others get consecutive indices from `first_new`. With `share` false every point is new and nothing is recorded.
void assign_tessellation_indices(Bfr::Tessellation& tessellation, std::span<const int32_t> rates,
                                 std::span<const uint32_t> elements, ChannelMaps& maps, int first_new, bool share,
                                 FacetIndices& out) {
    const size_t n = elements.size();
    out.boundary.resize(static_cast<size_t>(tessellation.GetNumBoundaryCoords()));
    out.new_boundary.clear();
    // Boundary coordinates are walked in tessellation order: each corner, followed by the points
    // inside the edge that leaves it. g counts all of them, next only the new ones.
    int next = first_new;
    size_t g = 0;
    for (size_t k = 0; k < n; ++k) {
        SharedVertexRecord& vertex = maps.vertices[elements[k]];
        if (!share || vertex.index < 0) {
            if (share) vertex = {.index = next, .corner = static_cast<int32_t>(k)};
            out.new_boundary.push_back(static_cast<int>(g));
            out.boundary[g] = next++;
        } else {
            out.boundary[g] = vertex.index;
        }
        ++g;
        // A rate of r leaves r - 1 points between the corners; a rate of 1 leaves none, and the
        // edge then needs no record.
        const int32_t inner = rates[k] - 1;
        if (inner <= 0) continue;
        const auto a = static_cast<int32_t>(elements[k]);
        const auto b = static_cast<int32_t>(elements[(k + 1) % n]);
        // The edge is filed under its smaller element, so the facets on both sides find the same
        // record whichever way they walk it.
        const int32_t lo = std::min(a, b), hi = std::max(a, b);
        SharedEdgeRecord* edge = maps.edges[static_cast<size_t>(lo)].find(hi);
        if (!edge) edge = &maps.edges[static_cast<size_t>(lo)].add(lo, hi);
        // Points are shared only with a facet that split the edge alike: rows of an indexed attribute may join
        // edges of different rates.
        if (share && edge->first >= 0 && edge->count == inner) {
            // Three points created from a to b as 20, 21, 22 are read as 22, 21, 20 by a facet
            // that starts at b.
            for (int32_t i = 0; i < inner; ++i)
                out.boundary[g++] = edge->start == a ? edge->first + i : edge->first + inner - 1 - i;
            continue;
        }
        // Only the first facet fills the record. When a later facet splits the edge differently,
        // it gets its own points below, and the record keeps those of the first.
        if (share && edge->first < 0)
            *edge = {.other = hi, .first = next, .count = inner, .start = a, .corner = static_cast<int32_t>(k)};
        for (int32_t i = 0; i < inner; ++i) {
            out.new_boundary.push_back(static_cast<int>(g));
            out.boundary[g++] = next++;
        }
    }
    out.facets.resize(static_cast<size_t>(tessellation.GetFacetSize() * tessellation.GetNumFacets()));
    tessellation.GetFacets(out.facets.data());
    // The tessellation numbers interior points after its boundary points, so this offset moves the
    // first interior point to next. With 8 boundary coordinates, next = 20 gives the offset 12,
    // and coordinate 8 becomes 20.
    tessellation.TransformFacetCoordIndices(out.facets.data(), out.boundary.data(),
                                            next - tessellation.GetNumBoundaryCoords());
    out.num_new = static_cast<int>(out.new_boundary.size()) + tessellation.GetNumInteriorCoords();
}

/// Evaluates the facet's new points, in the order of their indices, into consecutive rows of `region`.
template <typename T>
void evaluate_new_points(const Surface<T>& surface, const Bfr::Tessellation& tessellation, size_t num_channels,
                         std::span<const T> input, std::vector<T>& coords, std::vector<T>& patch_points,
                         std::span<T> region, const FacetIndices& indices) {
    const PointDescriptor<T> layout(static_cast<int>(num_channels));
    patch_points.resize(num_channels * static_cast<size_t>(surface.GetNumPatchPoints()));
    surface.PreparePatchPoints(input.data(), layout, patch_points.data(), layout);
    // All coordinates are fetched, those of shared points too, because new_boundary refers to
    // positions in the full list. The position pass also leaves them in its buffer for
    // eval_patch_btn.
    coords.resize(2 * static_cast<size_t>(tessellation.GetNumCoords()));
    const int num_boundary = tessellation.GetBoundaryCoords(coords.data());
    tessellation.GetInteriorCoords(coords.data() + 2 * num_boundary);
    size_t row = 0;
    const auto evaluate = [&](int coordinate) {
        // Rows fill in call order, and the calls below repeat the order in which
        // assign_tessellation_indices numbered the points: new boundary points, then interior
        // ones. Changing one order without the other would put values at the wrong points.
        surface.Evaluate(coords.data() + 2 * coordinate, patch_points.data(), layout,
                         region.data() + num_channels * row++);
    };
    for (const int g : indices.new_boundary)
        evaluate(g);
    for (int i = 0; i < tessellation.GetNumInteriorCoords(); ++i)
        evaluate(num_boundary + i);
}

// The facet loop.

/// The corners of facet `j` in a tessellation's facet list of `facet_size` indices per facet: among quads, a triangle
/// marks its missing fourth corner with a negative index.
uint32_t tessellation_facet_size(std::span<const int> facets, int facet_size, uint32_t j) {
    // The fourth entry alone decides: {4, 5, 6, 7} is a quad and {4, 5, 6, -1} a triangle. With a
    // stride of 3 there is no fourth entry to read, so facet_size is tested first.
    return facet_size == 4 && facets[size_t{j} * 4 + 3] >= 0 ? 4u : 3u;
}

// The limit surfaces that one scalar type needs for a facet, initialised together and reused for
// the next facet. ids and face_varying run in parallel: entry i of one belongs to entry i of the
// other.
template <typename T>
struct SurfaceSet {
    std::optional<Surface<T>> vertex;
    std::optional<Surface<T>> varying;
    std::vector<Surface<T>> face_varying;
    std::vector<Bfr::SurfaceFactory::FVarID> ids;

    // Surfaces that were not requested are passed as null. A false result means that the facet has
    // no limit surface.
    bool init(const SurfaceFactory& factory, int face) {
        return factory.InitSurfaces<T>(
            face, vertex ? &*vertex : nullptr, face_varying.empty() ? nullptr : face_varying.data(),
            ids.empty() ? nullptr : ids.data(), static_cast<int>(ids.size()), varying ? &*varying : nullptr);
    }
};

/// One carried attribute: a vertex attribute, or the value table of an indexed one.
template <typename T>
struct AttributeJob {
    std::span<const T> input;
    AttributeId output = invalid_attribute_id();
    bool indexed = false;
    /// The input's corner-to-element list: its facet vertices, or the attribute's indices.
    std::span<const uint32_t> elements;
    size_t num_channels = 0;
    bool share = true;
    bool smooth = true;
    size_t slot = 0;
    // Null until tessellate_faces fills it in, and read for indexed jobs only; vertex jobs take
    // their numbering from the positions.
    ChannelMaps* maps = nullptr;
};

using AnyJob = std::variant<AttributeJob<float>, AttributeJob<double>>;

/// The requested limit outputs: indexed float attributes with a value for every tessellation point of every facet.
struct LimitOutputs {
    AttributeId normals = invalid_attribute_id();
    AttributeId tangents = invalid_attribute_id();
    AttributeId bitangents = invalid_attribute_id();

    bool any() const {
        return normals != invalid_attribute_id() || tangents != invalid_attribute_id() ||
               bitangents != invalid_attribute_id();
    }
};

// Builds the output mesh facet by facet, keeping the sharing maps and edge rates between facets so
// that neighbours reuse each other's points. Create the limit outputs first, then call
// tessellate_faces once, because it moves the finished mesh out. Input, refiner and options are
// held by reference and must outlive the object.
class AdaptiveTessellation {
public:
    AdaptiveTessellation(const Mesh& input, const TopologyRefiner& refiner, const SubdivisionOptions& options,
                         bool output_quads, const RateParameters& rule)
        : m_input(input),
          m_refiner(refiner),
          m_options(options),
          m_rule(rule),
          m_factory(refiner),
          m_output(input.get_dimension()),
          m_output_quads(output_quads),
          m_edge_rates(static_cast<size_t>(refiner.GetLevel(0).GetNumEdges()), 0) {
        // Even when quads are asked for, the tessellation can contain triangles, which is why
        // later code looks for negative fourth indices.
        m_tess_options.SetFacetSize(m_output_quads ? 4 : 3).PreserveQuads(m_output_quads);
        m_float.vertex.emplace();
    }

    /// Creates the requested limit outputs on the output mesh.
    void create_limit_outputs(const InterpolatedAttributeIds& ids) {
        check_names(ids);
        m_limits.normals = limit_output(m_options.output_limit_normals, AttributeUsage::Normal);
        m_limits.tangents = limit_output(m_options.output_limit_tangents, AttributeUsage::Tangent);
        m_limits.bitangents = limit_output(m_options.output_limit_bitangents, AttributeUsage::Bitangent);
    }

    /// Registers a job per carried attribute and tessellates the facets in order; returns the finished mesh.
    Mesh tessellate_faces(const InterpolatedAttributeIds& ids) {
        // Channel 0 is that of the positions; vertex attributes refer to it, and each indexed
        // attribute appends its own.
        m_maps.emplace_back(m_input.get_num_vertices());
        for (const AttributeId id : ids.smooth_vertex_attributes)
            add_vertex_attribute_job(id, true);
        for (const AttributeId id : ids.linear_vertex_attributes)
            add_vertex_attribute_job(id, false);
        for (const AttributeId id : ids.face_varying_attributes)
            add_face_varying_attribute_job(id);
        // The maps of the jobs' channels are in place; their addresses hold from here on.
        for (size_t j = 0; j < m_jobs.size(); ++j)
            std::visit([&](auto& job) { job.maps = &m_maps[m_job_channels[j]]; }, m_jobs[j]);
        for (int face = 0; face < m_factory.GetNumFaces(); ++face)
            tessellate_face(face);
        m_output.shrink_to_fit();
        return std::move(m_output);
    }

private:
    /// The limit outputs are indexed attributes written facet by facet beside the carried ones, so none may share
    /// another output's name.
    void check_names(const InterpolatedAttributeIds& ids) const {
        if (!check_limit_output_names(m_options)) return;
        for (const auto* list :
             {&ids.smooth_vertex_attributes, &ids.linear_vertex_attributes, &ids.face_varying_attributes}) {
            for (const AttributeId id : *list) {
                const std::string_view name = m_input.get_attribute_name(id);
                if (name == m_options.output_limit_normals || name == m_options.output_limit_tangents ||
                    name == m_options.output_limit_bitangents)
                    throw Error(fmt::format("'{}' names both a carried attribute and a limit output", name));
            }
        }
    }

    AttributeId limit_output(std::string_view name, AttributeUsage usage) {
        // An empty name means that the output was not requested; the invalid id makes
        // eval_patch_btn pass over it.
        if (name.empty()) return invalid_attribute_id();
        return veltrix::internal::find_or_create_attribute<float>(m_output, name, AttributeElement::Indexed, usage, 3,
                                                                  veltrix::internal::ResetToDefault::No);
    }

    template <typename T>
    SurfaceSet<T>& set() {
        if constexpr (std::is_same_v<T, float>)
            return m_float;
        else
            return m_double;
    }

    // Positions get no job because tessellate_face evaluates them itself. Other float and double
    // attributes are evaluated at the same points as the positions, smooth ones on the vertex
    // surface and linear ones on the varying surface.
    void add_vertex_attribute_job(AttributeId id, bool smooth) {
        const auto& base = m_input.get_attribute_base(id);
        if (base.get_element_type() == AttributeElement::Indexed) return;
        const auto add = [&]<typename T>(T) {
            if (id == m_input.get_reserved_ids().vertex_to_position()) return;
            auto& surfaces = set<T>();
            if (smooth && !surfaces.vertex) surfaces.vertex.emplace();
            if (!smooth && !surfaces.varying) surfaces.varying.emplace();
            const AttributeId out = veltrix::internal::find_or_create_attribute<T>(
                m_output, m_input.get_attribute_name(id), AttributeElement::Vertex, base.get_usage(),
                base.get_num_channels(), veltrix::internal::ResetToDefault::No);
            m_jobs.push_back(AttributeJob<T>{.input = m_input.template get_attribute<T>(id).get_all(),
                                             .output = out,
                                             .elements = m_input.get_corner_to_vertex().get_all(),
                                             .num_channels = base.get_num_channels(),
                                             .smooth = smooth});
            // m_job_channels runs in parallel with m_jobs, so a push to one needs a push to the
            // other.
            m_job_channels.push_back(0);
        };
        if (base.get_value_type() == attribute_value_type_code<float>)
            add(float{});
        else if (base.get_value_type() == attribute_value_type_code<double>)
            add(double{});
    }

    void add_face_varying_attribute_job(AttributeId id) {
        const auto& base = m_input.get_attribute_base(id);
        if (base.get_element_type() != AttributeElement::Indexed) return;
        const auto add = [&]<typename T>(T) {
            const auto& attr = m_input.template get_indexed_attribute<T>(id);
            // The ID counts channels over both scalar types, because it names the refiner's
            // face-varying channel, while slot counts within one type. Attributes of types float,
            // double, float get the IDs 0, 1, 2 and the slots 0, 0, 1. The registration order has
            // to match the order of the refiner's channels.
            const auto fvar_id = static_cast<Bfr::SurfaceFactory::FVarID>(m_num_face_varying++);
            logger().trace("FVar ID for attribute {}: {}", id, fvar_id);
            auto& surfaces = set<T>();
            surfaces.ids.push_back(fvar_id);
            surfaces.face_varying.emplace_back();
            const AttributeId out = veltrix::internal::find_or_create_attribute<T>(
                m_output, m_input.get_attribute_name(id), AttributeElement::Indexed, base.get_usage(),
                base.get_num_channels(), veltrix::internal::ResetToDefault::No);
            // One record per value row, not per vertex: corners that share a vertex but not a
            // value stay apart across a seam.
            m_maps.emplace_back(attr.values().get_num_elements());
            m_jobs.push_back(AttributeJob<T>{.input = attr.values().get_all(),
                                             .output = out,
                                             .indexed = true,
                                             .elements = attr.indices().get_all(),
                                             .num_channels = base.get_num_channels(),
                                             .share = m_options.preserve_shared_indices,
                                             .slot = surfaces.ids.size() - 1});
            m_job_channels.push_back(m_maps.size() - 1);
        };
        if (base.get_value_type() == attribute_value_type_code<float>)
            add(float{});
        else if (base.get_value_type() == attribute_value_type_code<double>)
            add(double{});
    }

    /// The facet's rates, each edge's computed once: neighbours that measured an edge apart could disagree on it.
    void compute_rates(int face) {
        // The whole facet is measured even if some of its edges already have a stored rate, which
        // then replaces the new one. A facet that measures 4 on an edge stored with 3 uses 3.
        compute_face_edge_rates(*m_float.vertex, m_input.get_vertex_to_position().get_all(), m_input.get_dimension(),
                                m_rate_patch_points, m_corner_points, m_rule, m_rates);
        const auto edges = m_refiner.GetLevel(0).GetFaceEdges(face);
        for (int k = 0; k < edges.size(); ++k) {
            int32_t& stored = m_edge_rates[static_cast<size_t>(edges[k])];
            if (stored == 0)
                stored = m_rates[static_cast<size_t>(k)];
            else
                m_rates[static_cast<size_t>(k)] = stored;
        }
    }

    // Runs the whole chain for one facet: rates, tessellation, numbering, new vertices and facets,
    // positions, limit frames, then the other attributes. The steps hand results on through
    // scratch members, so their order matters. A facet without a limit surface leaves nothing in
    // the output.
    void tessellate_face(int face) {
        if (!m_float.init(m_factory, face)) return;
        if (!m_double.face_varying.empty() || m_double.vertex || m_double.varying) m_double.init(m_factory, face);
        compute_rates(face);

        const auto f = static_cast<uint32_t>(face);
        const uint32_t corner_begin = m_input.get_facet_corner_begin(f);
        const size_t n = m_input.get_facet_corner_end(f) - corner_begin;
        const Bfr::Parameterization parameterization = m_float.vertex->GetParameterization();
        // The check must precede the constructor, which already counts points in int.
        check_facet_points(parameterization);
        Bfr::Tessellation tessellation(parameterization, static_cast<int>(n), m_rates.data(), m_tess_options);

        const auto vertices = m_input.get_corner_to_vertex().get_all().subspan(corner_begin, n);
        assign_tessellation_indices(tessellation, m_rates, vertices, m_maps[0], static_cast<int>(m_num_vertices), true,
                                    m_positions);
        // Added in 64 bits, so that the sum cannot wrap before it is compared with the limit.
        const uint64_t num_vertices = m_num_vertices + static_cast<uint64_t>(m_positions.num_new);
        if (num_vertices > std::numeric_limits<int32_t>::max())
            throw Error("Edge-adaptive subdivision would make more vertices than its indices can number");
        m_output.add_vertices(static_cast<uint32_t>(m_positions.num_new));
        // Taken before add_facets, this is where the facet's corners will start; indexed outputs
        // write their indices from here.
        const uint32_t corner_offset = m_output.get_num_corners();
        add_facets(tessellation);
        // Writing starts at the row given by the old vertex count, so m_num_vertices has to stay
        // unchanged until the jobs below have used it too.
        evaluate_new_points<float>(
            *m_float.vertex, tessellation, m_input.get_dimension(), m_input.get_vertex_to_position().get_all(),
            m_coords, m_patch_points,
            m_output.ref_vertex_to_position().ref_all().subspan(size_t{m_num_vertices} * m_input.get_dimension()),
            m_positions);
        if (m_limits.any()) eval_patch_btn(tessellation, corner_offset);
        for (auto& job : m_jobs)
            std::visit([&](auto& typed) { run_job_on_face(typed, tessellation, corner_begin, n, corner_offset); }, job);
        m_num_vertices = static_cast<uint32_t>(num_vertices);
    }

    /// The tessellation counts its points in 32-bit integers: refuses rates under which one facet would have more.
    void check_facet_points(const Bfr::Parameterization& parameterization) const {
        // The bound takes (rate + 1)² points for each sub-face, with the facet's largest rate on
        // every side. Without sub-faces a rate of 46339 passes, as 46340² is 2147395600, and 46340
        // is refused, as 46341² exceeds 2147483647. Doubles keep the product itself from
        // overflowing.
        const double side = static_cast<double>(*std::max_element(m_rates.begin(), m_rates.end())) + 1.0;
        const double sub_faces = parameterization.GetType() == Bfr::Parameterization::QUAD_SUBFACES
                                     ? static_cast<double>(parameterization.GetFaceSize())
                                     : 1.0;
        if (sub_faces * side * side > static_cast<double>(std::numeric_limits<int32_t>::max()))
            throw Error("Edge-adaptive subdivision would make more vertices than its indices can number");
    }

    // The facet list already holds output indices, so it is copied as it is. It has a fixed stride
    // of size entries, and a triangle among quads leaves its fourth entry unread.
    void add_facets(const Bfr::Tessellation& tessellation) {
        const int size = tessellation.GetFacetSize();
        const std::vector<int>& facets = m_positions.facets;
        m_output.add_hybrid(
            static_cast<uint32_t>(tessellation.GetNumFacets()),
            [&](uint32_t j) { return tessellation_facet_size(facets, size, j); },
            [&](uint32_t j, std::span<uint32_t> corners) {
                for (size_t k = 0; k < corners.size(); ++k)
                    corners[k] = static_cast<uint32_t>(facets[j * static_cast<size_t>(size) + k]);
            });
    }

    /// Writes the tessellation's facets, plus `base`, into corner `indices`, less the negative fourth index that marks
    /// a triangle among quads.
    static void write_corner_indices(const std::vector<int>& facets, std::span<uint32_t> indices, int base = 0) {
        // Entries are packed as they are written: {0, 1, 2, 3, 4, 5, 6, -1} with base 10 becomes
        // the seven corners 10 to 16. This matches the corner layout that add_facets produced.
        size_t c = 0;
        for (size_t i = 0; i < facets.size(); ++i) {
            if (facets[i] < 0) continue;
            indices[c++] = static_cast<uint32_t>(facets[i] + base);
        }
    }

    template <typename T>
    void run_job_on_face(AttributeJob<T>& job, Bfr::Tessellation& tessellation, uint32_t corner_begin, size_t n,
                         uint32_t corner_offset) {
        auto& surfaces = set<T>();
        const Surface<T>& surface = job.indexed  ? surfaces.face_varying[job.slot]
                                    : job.smooth ? *surfaces.vertex
                                                 : *surfaces.varying;
        // Vertex attributes reuse the numbering in m_positions, so value row i belongs to output
        // vertex i. Only indexed attributes need a numbering of their own.
        if (!job.indexed) {
            auto& values = m_output.template ref_attribute<T>(job.output);
            evaluate_new_points<T>(surface, tessellation, job.num_channels, job.input, coords<T>(), patch_points<T>(),
                                   values.ref_all().subspan(size_t{m_num_vertices} * job.num_channels), m_positions);
            return;
        }
        auto& attr = m_output.template ref_indexed_attribute<T>(job.output);
        const int first_new = static_cast<int>(attr.values().get_num_elements());
        // The tessellation and rates of the positions are used again with the attribute's own
        // indices, so the facets correspond corner for corner while seams keep separate values.
        assign_tessellation_indices(tessellation, m_rates, job.elements.subspan(corner_begin, n), *job.maps, first_new,
                                    job.share, m_face_varying);
        write_corner_indices(m_face_varying.facets, attr.indices().ref_all().subspan(corner_offset));
        // The rows must exist before the span over them is taken, because growing the values can
        // move their storage.
        attr.values().insert_elements(static_cast<size_t>(m_face_varying.num_new));
        evaluate_new_points<T>(surface, tessellation, job.num_channels, job.input, coords<T>(), patch_points<T>(),
                               attr.values().ref_all().subspan(static_cast<size_t>(first_new) * job.num_channels),
                               m_face_varying);
    }

    /// Limit normals, tangents and bitangents at every tessellation point of the facet, owned by the facet.
    void eval_patch_btn(Bfr::Tessellation& tessellation, uint32_t corner_offset) {
        const uint32_t num_channels = m_input.get_dimension();
        VELTRIX_ASSERT_MSG(num_channels == 3,
                           "Limit normal/tangent/bitangent only available for meshes in dimension 3");
        const Surface<float>& surface = *m_float.vertex;
        const size_t num_coords = static_cast<size_t>(tessellation.GetNumCoords());
        m_frame_p.resize(3 * num_coords);
        m_frame_du.resize(3 * num_coords);
        m_frame_dv.resize(3 * num_coords);
        // Every coordinate is evaluated, including those on shared edges, because the frames of
        // neighbouring facets are not merged.
        for (size_t k = 0; k < num_coords; ++k) {
            surface.Evaluate(m_coords.data() + 2 * k, m_patch_points.data(), PointDescriptor<float>(3),
                             m_frame_p.data() + 3 * k, m_frame_du.data() + 3 * k, m_frame_dv.data() + 3 * k);
            // The point itself is not needed here, so the normal overwrites it, and m_frame_p
            // holds normals once the loop is done.
            write_limit_normal(m_frame_du.data() + 3 * k, m_frame_dv.data() + 3 * k,
                               std::span<float>(m_frame_p).subspan(3 * k, 3));
        }
        m_local_facets.resize(static_cast<size_t>(tessellation.GetFacetSize() * tessellation.GetNumFacets()));
        // These facets keep the tessellation's own numbering from 0, unlike m_positions.facets, so
        // base alone shifts them to this facet's rows in each attribute.
        tessellation.GetFacets(m_local_facets.data());
        const std::pair<AttributeId, const std::vector<float>*> outputs[] = {
            {m_limits.normals, &m_frame_p}, {m_limits.tangents, &m_frame_du}, {m_limits.bitangents, &m_frame_dv}};
        for (const auto& [id, buffer] : outputs) {
            if (id == invalid_attribute_id()) continue;
            auto& attr = m_output.ref_indexed_attribute<float>(id);
            const auto base = static_cast<int>(attr.values().get_num_elements());
            attr.values().insert_elements(*buffer);
            write_corner_indices(m_local_facets, attr.indices().ref_all().subspan(corner_offset), base);
        }
    }

    // Picks the scratch buffer by scalar type. Float jobs do not use m_coords and m_patch_points,
    // which stay with the positions and the limit frames.
    template <typename T>
    std::vector<T>& coords() {
        if constexpr (std::is_same_v<T, float>)
            return m_coords_job;
        else
            return m_coords_double;
    }
    template <typename T>
    std::vector<T>& patch_points() {
        if constexpr (std::is_same_v<T, float>)
            return m_patch_points_job;
        else
            return m_patch_points_double;
    }

    const Mesh& m_input;
    const TopologyRefiner& m_refiner;
    const SubdivisionOptions& m_options;
    const RateParameters m_rule;
    SurfaceFactory m_factory;
    Mesh m_output;
    bool m_output_quads;
    Bfr::Tessellation::Options m_tess_options;
    SurfaceSet<float> m_float;
    SurfaceSet<double> m_double;
    LimitOutputs m_limits;
    // Entry 0 serves the positions and the vertex attributes. Jobs point into this vector, so
    // nothing may be added once the facet loop has begun.
    std::vector<ChannelMaps> m_maps;
    std::vector<AnyJob> m_jobs;
    std::vector<size_t> m_job_channels;
    int m_num_face_varying = 0;
    /// One rate per edge of the input, 0 until its first facet measures it.
    std::vector<int32_t> m_edge_rates;
    uint32_t m_num_vertices = 0;

    std::vector<int32_t> m_rates;
    FacetIndices m_positions;
    FacetIndices m_face_varying;
    std::vector<float> m_rate_patch_points, m_corner_points;
    std::vector<float> m_coords, m_patch_points, m_coords_job, m_patch_points_job;
    std::vector<double> m_coords_double, m_patch_points_double;
    std::vector<float> m_frame_p, m_frame_du, m_frame_dv;
    std::vector<int> m_local_facets;
};

/// Longest, shortest and mean length of the input's edges, over all coordinates.
struct EdgeLengthStats {
    // The starting values are also what a mesh without edges reports: 0 as max, the largest float
    // as min and NaN as average.
    float max = 0.0f;
    float min = std::numeric_limits<float>::max();
    float average = std::numeric_limits<float>::quiet_NaN();
};

// Measures the straight edges of the input, each once through the refiner's edge list, whereas
// edge_rates_from_length measures between limit points.
EdgeLengthStats compute_edge_length_stats(const Mesh& mesh, const TopologyRefiner& refiner) {
    EdgeLengthStats stats;
    const auto& level = refiner.GetLevel(0);
    const uint32_t dimension = mesh.get_dimension();
    float sum = 0.0f;
    for (int e = 0; e < level.GetNumEdges(); ++e) {
        const auto ends = level.GetEdgeVertices(e);
        const auto a = mesh.get_position(static_cast<uint32_t>(ends[0]));
        const auto b = mesh.get_position(static_cast<uint32_t>(ends[1]));
        float squared = 0.0f;
        for (uint32_t k = 0; k < dimension; ++k)
            squared += (b[k] - a[k]) * (b[k] - a[k]);
        const float length = std::sqrt(squared);
        stats.max = std::max(stats.max, length);
        stats.min = std::min(stats.min, length);
        sum += length;
    }
    if (level.GetNumEdges() > 0) stats.average = sum / static_cast<float>(level.GetNumEdges());
    return stats;
}

/// The mesh of every facet's tessellation, with the carried attributes and the requested limit outputs.
Mesh tessellate_mesh_adaptive(const Mesh& mesh, const TopologyRefiner& refiner, const InterpolatedAttributeIds& ids,
                              const SubdivisionOptions& options, bool output_quads, const RateParameters& rule) {
    AdaptiveTessellation tessellation(mesh, refiner, options, output_quads, rule);
    tessellation.create_limit_outputs(ids);
    return tessellation.tessellate_faces(ids);
}

} // namespace

// Chooses one rule for the segments, then hands over to tessellate_mesh_adaptive. The length and
// deviation options are checked before that, while leaving use_limit_surface off only logs a
// warning.
Mesh subdivide_edge_adaptive(const Mesh& input_mesh, TopologyRefiner& refiner, const InterpolatedAttributeIds& ids,
                             const SubdivisionOptions& options) {
    if (!options.use_limit_surface)
        logger().warn(
            "Adaptive subdivision always interpolates to the limit surface. To ignore this warning, please set "
            "'use_limit_surface' to 'true' in your subdivision options.");
    VELTRIX_ASSERT_MSG(!(options.max_edge_length.has_value() && options.max_chordal_deviation.has_value()),
                       "max_edge_length and max_chordal_deviation are mutually exclusive");
    VELTRIX_ASSERT_MSG(!options.max_chordal_deviation.has_value() || options.max_chordal_deviation.value() > 0,
                       "max_chordal_deviation must be positive");
    VELTRIX_ASSERT_MSG(!options.max_chordal_deviation.has_value() || input_mesh.get_dimension() == 3,
                       "Chordal deviation only supported for 3D meshes");
    VELTRIX_ASSERT_MSG(!options.max_edge_length.has_value() ||
                           (options.max_edge_length.value() > 0 && std::isfinite(options.max_edge_length.value())),
                       "max_edge_length must be positive and finite");
    const bool output_quads = !input_mesh.is_triangle_mesh();
    logger().debug("Output quads? {}", output_quads);

    RateParameters rule;
    if (options.max_edge_length) {
        rule = {.edge_length = *options.max_edge_length, .max_rate = kUnboundedEdgeRate};
    } else if (options.max_chordal_deviation) {
        // edge_length is not read under this rule, since a set tolerance makes
        // compute_face_edge_rates take the chordal path.
        rule = {.edge_length = 1.0f, .max_rate = kMaxChordalRate, .chordal_tolerance = *options.max_chordal_deviation};
    } else {
        // num_levels serves as the largest rate here. Zero becomes 1, which also keeps the
        // division below defined.
        const auto max_rate = static_cast<int32_t>(std::clamp<uint32_t>(options.num_levels, 1, kUnboundedEdgeRate));
        const EdgeLengthStats stats = compute_edge_length_stats(input_mesh, refiner);
        // The longest input edge sets the interval, and shorter edges get fewer segments. For a
        // longest edge of 8 and num_levels 4 the interval is 2: limit corners 3 apart give
        // trunc(1.5) + 1 = 2 segments, and 8 apart give 5, clamped to 4. If all edges have length
        // zero, the quotient 0 / 0 is NaN and clamp_rate returns 1.
        rule = {.edge_length = stats.max / static_cast<float>(max_rate), .max_rate = max_rate};
        logger().info(
            "Adaptive tessellation.\n\t- Max edge len: {},\n\t- Min edge len: {},\n\t- Avg edge len: {},\n\t- Max "
            "rate: {},\n\t- Tess interval: {}",
            stats.max, stats.min, stats.average, max_rate, rule.edge_length);
    }
    return tessellate_mesh_adaptive(input_mesh, refiner, ids, options, output_quads, rule);
}

} // namespace veltrix::subdivision::internal
