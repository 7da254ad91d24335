/*
 * Refines a mesh a fixed number of times with OpenSubdiv and builds the output from the last
 * level. The requested size is checked first, then the topology is refined and copied out, and
 * after that the attribute values are pushed through the levels. Vertex and face-varying values
 * use the same buffer layout: intermediate levels live in scratch memory, while the final rows are
 * written straight into the output attribute. Limit normals and tangents are a by-product of the
 * position pass, so their attributes must exist before it runs. Facets marked as holes are dropped
 * last, since the earlier steps rely on output facets and refiner faces having the same numbers.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyRefiner.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/internal/FindAttribute.h"
#include "libs/veltrix/subdivision/internal/LimitFrames.h"
#include "libs/veltrix/subdivision/internal/PrimvarElement.h"
#include "libs/veltrix/subdivision/internal/Refinement.h"

namespace veltrix::subdivision::internal {

namespace {

namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

/// The refiner stores its level count in four bits.
constexpr uint32_t kMaxUniformLevels = 15;
/// Each level splits every quad or triangle in four.
constexpr double kFacetGrowthPerLevel = 4.0;

/// One derivative of the limit surface at a vertex, from the first three channels of the positions.
struct LimitTangent {
    float values[3] = {0.0f, 0.0f, 0.0f};

    void Clear() { values[0] = values[1] = values[2] = 0.0f; }
    template <typename T, typename Weight>
    void AddWithWeight(const PrimvarElement<T>& source, Weight weight) {
        // The sum is formed in the source's precision and rounded to float when stored. Three
        // channels are read without a check, which is why limit outputs demand a mesh of dimension
        // 3.
        for (size_t k = 0; k < 3; ++k)
            values[k] = static_cast<float>(static_cast<T>(values[k]) + static_cast<T>(weight) * source.values[k]);
    }
};

// Refine stops at the last level's values, RefineThenLimit projects those onto the limit surface,
// and Linear uses varying interpolation without the smoothing rules.
enum class VertexMode { Refine, RefineThenLimit, Linear };

/// The writable limit outputs of the positions; each is null when not requested.
struct LimitOutputs {
    Attribute<float>* normals = nullptr;
    Attribute<float>* tangents = nullptr;
    Attribute<float>* bitangents = nullptr;

    bool any() const { return normals || tangents || bitangents; }
};

/// Refusing here keeps an oversized request from exhausting memory or wrapping the 32-bit corner numbers.
void check_level_count(const Mesh& mesh, const TopologyRefiner& refiner, uint32_t num_levels) {
    if (num_levels > kMaxUniformLevels)
        throw Error(fmt::format("Uniform subdivision takes at most {} levels; {} were asked for", kMaxUniformLevels,
                                num_levels));
    // Level zero leaves the mesh as it is. It also has to leave early because num_levels is
    // unsigned: subtracting 1 below would wrap to a huge exponent.
    if (num_levels == 0) return;
    // After the first level every facet is a quad (a triangle under Loop rules), and each level multiplies them by 4.
    const bool loop = refiner.GetSchemeType() == Sdc::SCHEME_LOOP;
    // A facet with n corners splits into n quads, so corners grow by 4 in the first level,
    // whatever the facet sizes. A cube has 24 corners and gets 24 quads, or 96 corners. Under Loop
    // rules each triangle becomes 4 triangles of 3 corners.
    const double first_level_corners =
        loop ? 4.0 * 3.0 * mesh.get_num_facets() : 4.0 * static_cast<double>(mesh.get_num_corners());
    // For the cube, 13 levels give 96 * 4^12 = 1610612736 corners, which passes, while 14 levels
    // give four times that and are refused.
    const double corners = first_level_corners * std::pow(kFacetGrowthPerLevel, num_levels - 1);
    if (corners > static_cast<double>(std::numeric_limits<uint32_t>::max()))
        throw Error(
            fmt::format("Subdividing {} times would make about {:.0f} corners, more than 32-bit indices "
                        "can number",
                        num_levels, corners));
}

// The dimension is tested only if the name check returns true, so a 2D mesh is not rejected when
// that check returns false.
void check_limit_outputs(const Mesh& mesh, const SubdivisionOptions& options) {
    if (!check_limit_output_names(options)) return;
    VELTRIX_ASSERT_MSG(mesh.get_dimension() == 3,
                       "Limit normal/tangent/bitangent only available for meshes in dimension 3");
}

// Interpolates in the attribute's own precision, so double values are not passed through float.
template <typename T>
using Refiner = Far::PrimvarRefinerReal<T>;

/// Elements over every level of the refiner, then `num_limit` more. The first `scratch_count` view `scratch`, the
/// others the rows of `destination`.
template <typename T>
std::vector<PrimvarElement<T>> make_level_buffer(size_t total, size_t num_limit, size_t scratch_count,
                                                 size_t num_channels, std::vector<T>& scratch,
                                                 std::span<T> destination) {
    // Sized before row pointers are taken. The elements do not own their rows, so neither scratch
    // nor destination may be resized or freed while they are in use.
    scratch.assign(scratch_count * num_channels, T(0));
    std::vector<PrimvarElement<T>> elements(total + num_limit);
    for (size_t i = 0; i < elements.size(); ++i) {
        // Take a cube refined twice, with 8, 26 and 98 vertices, 132 in total. Without limit
        // values scratch holds 34 rows, and element 34, the first of the last level, views
        // destination row 0. With limit values scratch holds all 132 rows, and the 98 extra
        // elements view the destination. Either way the destination needs exactly the last level's
        // row count.
        T* row = i < scratch_count ? scratch.data() + i * num_channels
                                   : destination.data() + (i - scratch_count) * num_channels;
        elements[i] = {.values = row, .num_channels = num_channels};
    }
    return elements;
}

// Carries one vertex attribute from the base level to the last, then optionally to the limit. The
// destination must already have one row per last-level vertex, since unlike the face-varying
// version this does not resize it.
template <typename T>
void refine_vertex_values(const TopologyRefiner& refiner, const Refiner<T>& primvar, const Attribute<T>& source,
                          Attribute<T>& destination, VertexMode mode, const LimitOutputs& limits) {
    const int last = refiner.GetNumLevels() - 1;
    const size_t num_last = static_cast<size_t>(refiner.GetLevel(last).GetNumVertices());
    const size_t total = static_cast<size_t>(refiner.GetNumVerticesTotal());
    const size_t channels = source.get_num_channels();
    const bool derivatives = limits.any();
    // Derivatives come only from a limit evaluation, so asking for them forces the limit layout
    // even in Refine mode.
    const bool limit = mode == VertexMode::RefineThenLimit || derivatives;
    const size_t scratch_count = limit ? total : total - num_last;

    std::vector<T> scratch;
    const std::span<T> output = destination.ref_all();
    auto elements = make_level_buffer<T>(total, limit ? num_last : 0, scratch_count, channels, scratch, output);
    const auto input = source.get_all();
    const size_t num_base = static_cast<size_t>(refiner.GetLevel(0).GetNumVertices());
    // The min matters when there are no levels and no limit: scratch is then empty, and copying
    // the base rows into it would write out of bounds.
    std::copy_n(input.begin(), std::min(num_base, scratch_count) * channels, scratch.begin());

    PrimvarElement<T>* src = elements.data();
    for (int level = 1; level <= last; ++level) {
        // Levels lie back to back in the buffer, so the next level starts right after the previous
        // level's vertices.
        PrimvarElement<T>* dst = src + refiner.GetLevel(level - 1).GetNumVertices();
        if (mode == VertexMode::Linear)
            primvar.InterpolateVarying(level, src, dst);
        else
            primvar.Interpolate(level, src, dst);
        src = dst;
    }
    // With a single level and no limit the elements already view the output, but nothing has
    // filled them, because the copy above was cut to zero rows and the loop did not run.
    if (!limit && last == 0) {
        std::copy_n(input.begin(), num_last * channels, output.begin());
        return;
    }
    // Limit elements were appended directly behind the last level. Without a limit this points
    // past the end and is not used.
    PrimvarElement<T>* dst = src + num_last;
    if (derivatives) {
        std::vector<LimitTangent> du(num_last), dv(num_last);
        // One evaluation yields limit values and both derivatives. The values land in the output
        // attribute through dst, wanted or not.
        primvar.Limit(src, dst, du, dv);
        for (size_t i = 0; i < num_last; ++i) {
            if (limits.normals) write_limit_normal(du[i].values, dv[i].values, limits.normals->ref_row(i));
            if (limits.tangents) std::copy_n(du[i].values, 3, limits.tangents->ref_row(i).begin());
            if (limits.bitangents) std::copy_n(dv[i].values, 3, limits.bitangents->ref_row(i).begin());
        }
        // Refine mode asked for unprojected positions, so the limit values just written are
        // replaced by the last level's values, which are still intact in scratch.
        if (mode == VertexMode::Refine) {
            logger().warn(
                "Limit normals/tangents/bitangents were requested, but refined vertex positions are not computed on "
                "the limit surface. Please set SubdivisionOptions::use_limit_surface=true to interpolate vertex "
                "positions to the limit surface and remove this warning.");
            for (size_t i = 0; i < num_last; ++i)
                std::copy_n(src[i].values, channels, dst[i].values);
        }
    } else if (mode == VertexMode::RefineThenLimit) {
        primvar.Limit(src, dst);
    }
}

// Follows the vertex version, but counts values per channel, because a vertex on a seam can carry
// several. It handles only the values; the corner indices are copied separately.
template <typename T>
void refine_face_varying_values(const TopologyRefiner& refiner, const Refiner<T>& primvar, const Attribute<T>& source,
                                Attribute<T>& destination, int channel, bool limit) {
    const int last = refiner.GetNumLevels() - 1;
    const size_t num_last = static_cast<size_t>(refiner.GetLevel(last).GetNumFVarValues(channel));
    const size_t total = static_cast<size_t>(refiner.GetNumFVarValuesTotal(channel));
    const size_t channels = source.get_num_channels();
    // The number of values is known only from the refined channel, so the storage is sized here,
    // before the span over it is taken.
    destination.resize_elements(num_last);
    const size_t scratch_count = limit ? total : total - num_last;

    std::vector<T> scratch;
    const std::span<T> output = destination.ref_all();
    auto elements = make_level_buffer<T>(total, limit ? num_last : 0, scratch_count, channels, scratch, output);
    const auto input = source.get_all();
    const size_t num_base = static_cast<size_t>(refiner.GetLevel(0).GetNumFVarValues(channel));
    std::copy_n(input.begin(), std::min(num_base, scratch_count) * channels, scratch.begin());

    PrimvarElement<T>* src = elements.data();
    for (int level = 1; level <= last; ++level) {
        PrimvarElement<T>* dst = src + refiner.GetLevel(level - 1).GetNumFVarValues(channel);
        primvar.InterpolateFaceVarying(level, src, dst, channel);
        src = dst;
    }
    // The base level's values are its own limit: nothing is refined, so nothing moves.
    if (last == 0) {
        std::copy_n(input.begin(), num_last * channels, output.begin());
        return;
    }
    if (limit) {
        PrimvarElement<T>* dst = src + num_last;
        primvar.LimitFaceVarying(src, dst, channel);
    }
}

// Holds the state of one uniform subdivision. Use an object for a single run: run refines the
// caller's refiner in place and moves the output mesh out at the end.
class UniformSubdivision {
public:
    UniformSubdivision(const Mesh& input, TopologyRefiner& refiner, const SubdivisionOptions& options)
        : m_input(input), m_refiner(refiner), m_options(options), m_output(input.get_dimension()) {}

    Mesh run(const InterpolatedAttributeIds& ids) {
        if (m_options.preserve_shared_indices)
            logger().warn(
                "Preserving shared indices is not supported with uniform subdivision. Ignoring the option. To "
                "silence this warning, set 'preserve_shared_indices' to false.");
        // Both checks come before refinement, so a bad request fails before the large allocations.
        check_level_count(m_input, m_refiner, m_options.num_levels);
        check_limit_outputs(m_input, m_options);
        Far::TopologyRefiner::UniformOptions uniform(0);
        uniform.refinementLevel = m_options.num_levels;
        // Puts the vertices that descend from parent vertices ahead of those created for faces and
        // edges at each level.
        uniform.orderVerticesFromFacesFirst = false;
        // Limit evaluation needs the complete neighbourhood of last-level vertices, which the
        // refiner would otherwise leave out of that level.
        uniform.fullTopologyInLastLevel = true;
        m_refiner.RefineUniform(uniform);

        // The topology comes first because vertex attributes take their row count from the
        // output's vertices, and indexed attributes their index count from its corners.
        build_topology();
        // These must be set before the loops below, since the position pass is the one that fills
        // them. An output that was not requested stays null.
        m_limits.normals = limit_output(m_options.output_limit_normals, AttributeUsage::Normal);
        m_limits.tangents = limit_output(m_options.output_limit_tangents, AttributeUsage::Tangent);
        m_limits.bitangents = limit_output(m_options.output_limit_bitangents, AttributeUsage::Bitangent);
        for (const AttributeId id : ids.smooth_vertex_attributes)
            interpolate_vertex_attribute(id, true);
        for (const AttributeId id : ids.linear_vertex_attributes)
            interpolate_vertex_attribute(id, false);
        // Channels are numbered along the id list, so the refiner's channels must have been
        // created in that order. Two indexed float attributes use channels 0 and 1.
        int channel = 0;
        for (const AttributeId id : ids.face_varying_attributes)
            interpolate_face_varying_attribute(id, channel);
        // Has to stay last: removal renumbers the output facets, after which they no longer match
        // the refiner's faces.
        remove_holes();
        return std::move(m_output);
    }

private:
    // Gives the refined result only after RefineUniform; before that call the last level is still
    // the base level.
    const Far::TopologyLevel& last_level() const { return m_refiner.GetLevel(m_refiner.GetNumLevels() - 1); }

    void build_topology() {
        const Far::TopologyLevel& level = last_level();
        m_output.add_vertices(static_cast<uint32_t>(level.GetNumVertices()));
        // Facet f of the output is face f of the last level, with its corners in the same order.
        // Both the index copy and the hole removal depend on this.
        m_output.add_hybrid(
            static_cast<uint32_t>(level.GetNumFaces()),
            [&](uint32_t f) { return static_cast<uint32_t>(level.GetFaceVertices(static_cast<int>(f)).size()); },
            [&](uint32_t f, std::span<uint32_t> corners) {
                const auto vertices = level.GetFaceVertices(static_cast<int>(f));
                for (int k = 0; k < vertices.size(); ++k)
                    corners[static_cast<size_t>(k)] = static_cast<uint32_t>(vertices[k]);
            });
    }

    Attribute<float>* limit_output(std::string_view name, AttributeUsage usage) {
        if (name.empty()) return nullptr;
        const AttributeId id = veltrix::internal::find_or_create_attribute<float>(
            m_output, name, AttributeElement::Vertex, usage, 3, veltrix::internal::ResetToDefault::No);
        return &m_output.ref_attribute<float>(id);
    }

    void interpolate_vertex_attribute(AttributeId id, bool smooth) {
        const auto& base = m_input.get_attribute_base(id);
        if (base.get_element_type() == AttributeElement::Indexed) return;
        const bool positions = id == m_input.get_reserved_ids().vertex_to_position();
        // The linear choice wins over use_limit_surface, so linear attributes are not projected
        // onto the limit surface.
        const VertexMode mode = !smooth                       ? VertexMode::Linear
                                : m_options.use_limit_surface ? VertexMode::RefineThenLimit
                                                              : VertexMode::Refine;
        // The argument only selects T; its value is ignored. Types other than float and double
        // match neither call below and produce no output.
        const auto run = [&]<typename T>(T) {
            const AttributeId out = veltrix::internal::find_or_create_attribute<T>(
                m_output, m_input.get_attribute_name(id), AttributeElement::Vertex, base.get_usage(),
                base.get_num_channels(), veltrix::internal::ResetToDefault::No);
            // Only float positions yield limit frames. Other attributes get empty outputs, so
            // any() is false and no derivatives are computed for them.
            const LimitOutputs limits = positions && std::is_same_v<T, float> ? m_limits : LimitOutputs{};
            refine_vertex_values<T>(m_refiner, Refiner<T>(m_refiner), m_input.get_attribute<T>(id),
                                    m_output.ref_attribute<T>(out), mode, limits);
        };
        if (base.get_value_type() == attribute_value_type_code<float>)
            run(float{});
        else if (base.get_value_type() == attribute_value_type_code<double>)
            run(double{});
    }

    // The channel is taken by reference and advanced only after an attribute has been processed,
    // so an id that is skipped here does not use up a number.
    void interpolate_face_varying_attribute(AttributeId id, int& channel) {
        const auto& base = m_input.get_attribute_base(id);
        if (base.get_element_type() != AttributeElement::Indexed) return;
        const auto run = [&]<typename T>(T) {
            const AttributeId out = veltrix::internal::find_or_create_attribute<T>(
                m_output, m_input.get_attribute_name(id), AttributeElement::Indexed, base.get_usage(),
                base.get_num_channels(), veltrix::internal::ResetToDefault::No);
            auto& destination = m_output.ref_indexed_attribute<T>(out);
            copy_face_varying_indices(destination.indices().ref_all(), channel);
            refine_face_varying_values<T>(m_refiner, Refiner<T>(m_refiner),
                                          m_input.get_indexed_attribute<T>(id).values(), destination.values(), channel,
                                          m_options.use_limit_surface);
            ++channel;
        };
        if (base.get_value_type() == attribute_value_type_code<float>)
            run(float{});
        else if (base.get_value_type() == attribute_value_type_code<double>)
            run(double{});
    }

    // The indices form one flat list over the corners, face after face. With quads only, corner 1
    // of face 2 is entry 2 * 4 + 1 = 9. The span must have an entry for every corner of the last
    // level, as offset is not checked.
    void copy_face_varying_indices(std::span<uint32_t> indices, int channel) const {
        const Far::TopologyLevel& level = last_level();
        size_t offset = 0;
        for (int f = 0; f < level.GetNumFaces(); ++f) {
            const auto values = level.GetFaceFVarValues(f, channel);
            for (int k = 0; k < values.size(); ++k)
                indices[offset++] = static_cast<uint32_t>(values[k]);
        }
    }

    // The predicate looks up refiner faces by output facet number, which is valid because no facet
    // has been removed before this point.
    void remove_holes() {
        if (!m_refiner.HasHoles()) return;
        logger().debug("Removing facets tagged as holes");
        const Far::TopologyLevel& level = last_level();
        m_output.remove_facets([&](uint32_t f) { return level.IsFaceHole(static_cast<int>(f)); });
    }

    const Mesh& m_input;
    TopologyRefiner& m_refiner;
    const SubdivisionOptions& m_options;
    Mesh m_output;
    // These point to attributes inside m_output, so they must not be used once run has moved the
    // mesh out.
    LimitOutputs m_limits;
};

} // namespace

// The refiner must arrive unrefined and is left refined, so a second subdivision needs a new one.
Mesh subdivide_uniform(const Mesh& mesh, TopologyRefiner& refiner, const InterpolatedAttributeIds& ids,
                       const SubdivisionOptions& options) {
    return UniformSubdivision(mesh, refiner, options).run(ids);
}

} // namespace veltrix::subdivision::internal
