/*
 * Turns a surface mesh and its subdivision options into an OpenSubdiv refiner.
 * `make_topology_refiner` settles the scheme and rules and checks the facets first, then hands a
 * `MeshConverter` to OpenSubdiv's factory, which calls back into the specialised hooks: sizes,
 * then facet corners, then sharpness and holes, then face-varying channels. Each hook relies on
 * what the earlier ones stored. An error inside the tag or face-varying hook is parked in the
 * converter and thrown again after the factory returns. The specialisations must stand before the
 * call to `Create`, or the generic templates would be instantiated instead.
 */
#include <cstdio>
#include <exception>
#include <string>
#include <type_traits>

#include <fmt/format.h>
#include <opensubdiv/far/topologyRefinerFactory.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/TypeNames.h"
#include "libs/veltrix/core/internal/VisitValueType.h"
#include "libs/veltrix/subdivision/internal/Refinement.h"

namespace veltrix::subdivision {

/// The view of a mesh that OpenSubdiv's factory reads through the hooks below. It owns nothing and lives on the stack
/// of one `Create` call, which hands it back to the topology report.
struct MeshConverter {
    // The three references are borrowed from the arguments of `make_topology_refiner`, so the
    // converter must not outlive that call.
    const internal::Mesh& mesh;
    const SubdivisionOptions& options;
    const std::vector<AttributeId>& face_varying_attributes;
    /// The error that stopped a hook. OpenSubdiv leaks the refiner when an exception passes through its factory, so
    /// the hooks report failure instead and the error is thrown again once the factory has released the refiner.
    mutable std::exception_ptr failure;
};

} // namespace veltrix::subdivision

namespace OpenSubdiv::OPENSUBDIV_VERSION::Far {

using veltrix::AttributeId;
using veltrix::subdivision::MeshConverter;

// Receives faults found by OpenSubdiv's own validation as well as the missing edges met in
// `assign_edge_sharpness`. It logs the text and returns, so a report alone does not stop the
// build; whoever reports decides whether to go on.
template <>
void TopologyRefinerFactory<MeshConverter>::reportInvalidTopology(TopologyError, const char* message,
                                                                  const MeshConverter&) {
    veltrix::logger().warn("[opensubdiv] {}", message);
}

namespace {

/// The factory's protected helpers, for the tag passes below.
struct FactoryAccess : TopologyRefinerFactory<MeshConverter> {
    using TopologyRefinerFactory::findBaseEdge;
    using TopologyRefinerFactory::reportInvalidTopology;
    using TopologyRefinerFactory::setBaseEdgeSharpness;
    using TopologyRefinerFactory::setBaseFaceHole;
    using TopologyRefinerFactory::setBaseVertexSharpness;
};

/// OpenSubdiv's sharpness for an attribute value: ten and above is infinitely sharp, so values of 1 and above are.
constexpr float kSharpnessScale = 10.0f;
/// The longest topology report, as OpenSubdiv's own reports.
constexpr size_t kReportLength = 1024;

// The multiplication happens in the attribute's own type and only the product is narrowed to
// float. A value of 0.25 becomes sharpness 2.5, 0 stays smooth, and 1 becomes 10, the infinitely
// sharp bound. Values above 1 are passed on unclamped.
template <typename ValueType>
float to_sharpness(ValueType value) {
    return static_cast<float>(value * static_cast<ValueType>(kSharpnessScale));
}

// Copies one value per mesh edge onto the refiner's matching edge. It needs the refiner's edges to
// exist, which holds in the tag hook because OpenSubdiv derives them from the facet corners before
// calling it.
void assign_edge_sharpness(TopologyRefiner& refiner, const MeshConverter& converter, AttributeId id) {
    const auto& mesh = converter.mesh;
    const auto& base = mesh.get_attribute_base(id);
    // The generic lambda is compiled for each value type the visitor supports, and `zero` serves
    // only to name that type.
    veltrix::internal::visit_value_type(base.get_value_type(), [&](auto zero) {
        using ValueType = decltype(zero);
        const auto& attr = base;
        VELTRIX_ASSERT(attr.get_num_channels() == 1);
        VELTRIX_ASSERT_MSG(std::is_floating_point_v<ValueType>,
                           fmt::format("Edge sharpness attribute must use a floating point type. Received: {}",
                                       veltrix::value_type_name<ValueType>()));
        VELTRIX_ASSERT(attr.get_element_type() == veltrix::AttributeElement::Edge);
        // The check above fails at run time, yet the body is still compiled for integer types; `if
        // constexpr` keeps the typed read and the scaling out of those instantiations.
        if constexpr (std::is_floating_point_v<ValueType>) {
            veltrix::logger().debug("Using edge sharpness attribute");
            const auto values = mesh.template get_attribute<ValueType>(id).get_all();
            for (uint32_t e = 0; e < mesh.get_num_edges(); ++e) {
                const auto [v0, v1] = mesh.get_edge_vertices(e);
                // The refiner numbers its edges itself, so mesh edge `e` need not be refiner edge
                // `e`. The lookup goes by the two end vertices, whose numbers are the same on both
                // sides.
                const Index edge = FactoryAccess::findBaseEdge(refiner, static_cast<Index>(v0), static_cast<Index>(v1));
                // An edge that no facet uses is not among the refiner's edges, since those come
                // from the facets alone.
                if (edge == INDEX_INVALID) {
                    char report[kReportLength];
                    std::snprintf(report, sizeof(report), "Edge %d specified to be sharp does not exist (%d, %d)",
                                  static_cast<int>(e), static_cast<int>(v0), static_cast<int>(v1));
                    FactoryAccess::reportInvalidTopology(Vtr::internal::Level::TOPOLOGY_INVALID_CREASE_EDGE, report,
                                                         converter);
                    // Skipping is required, since an invalid index must not reach
                    // `setBaseEdgeSharpness`. The remaining edges still get their values.
                    continue;
                }
                FactoryAccess::setBaseEdgeSharpness(refiner, edge, to_sharpness(values[e]));
            }
        }
    });
}

// Unlike edges, vertices need no lookup: `assignComponentTopology` copies the mesh's vertex
// numbers unchanged, so value v belongs to refiner vertex v.
void assign_vertex_sharpness(TopologyRefiner& refiner, const MeshConverter& converter, AttributeId id) {
    const auto& mesh = converter.mesh;
    const auto& attr = mesh.get_attribute_base(id);
    veltrix::internal::visit_value_type(attr.get_value_type(), [&](auto zero) {
        using ValueType = decltype(zero);
        VELTRIX_ASSERT(attr.get_num_channels() == 1);
        VELTRIX_ASSERT(attr.get_element_type() == veltrix::AttributeElement::Vertex);
        VELTRIX_ASSERT_MSG(std::is_floating_point_v<ValueType>,
                           fmt::format("Vertex sharpness attribute must use a floating point type. Received: {}",
                                       veltrix::value_type_name<ValueType>()));
        if constexpr (std::is_floating_point_v<ValueType>) {
            veltrix::logger().debug("Using vertex sharpness attribute");
            const auto values = mesh.template get_attribute<ValueType>(id).get_all();
            for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v)
                FactoryAccess::setBaseVertexSharpness(refiner, static_cast<Index>(v), to_sharpness(values[v]));
        }
    });
}

// Marks facets as holes by position, as refiner face f is mesh facet f. The values {0, 0, 1} make
// facet 2 the only hole.
void assign_holes(TopologyRefiner& refiner, const MeshConverter& converter, AttributeId id) {
    const auto& mesh = converter.mesh;
    const auto& attr = mesh.get_attribute_base(id);
    veltrix::internal::visit_value_type(attr.get_value_type(), [&](auto zero) {
        using ValueType = decltype(zero);
        VELTRIX_ASSERT(attr.get_num_channels() == 1);
        VELTRIX_ASSERT_MSG(std::is_integral_v<ValueType>,
                           fmt::format("Face holes attribute must use an integral type. Received: {}",
                                       veltrix::value_type_name<ValueType>()));
        if (attr.get_element_type() == veltrix::AttributeElement::Indexed) return;
        // Values are read one per facet, so only a facet attribute can say which facets are holes.
        VELTRIX_ASSERT(attr.get_element_type() == veltrix::AttributeElement::Facet);
        if constexpr (std::is_integral_v<ValueType>) {
            veltrix::logger().debug("Using facet hole attribute");
            const auto values = mesh.template get_attribute<ValueType>(id).get_all();
            for (size_t f = 0; f < values.size(); ++f) {
                // Faces start out as ordinary ones, so zeros need no call. The test is against
                // zero and not for a positive value, so -1 marks a hole too.
                if (values[f] == 0) continue;
                veltrix::logger().debug("Setting facet f{} as a hole", f);
                FactoryAccess::setBaseFaceHole(refiner, static_cast<Index>(f), true);
            }
        }
    });
}

/// Runs a hook's work, keeping its error for the caller of the factory.
template <typename Work>
bool run_hook(const MeshConverter& converter, Work&& work) {
    // The catch takes any exception type, so none can unwind through the factory. Returning false
    // makes `Create` delete its half-built refiner and return null.
    try {
        work();
        return true;
    } catch (...) {
        // The factory passes the converter as const, hence the mutable field that is written here.
        converter.failure = std::current_exception();
        return false;
    }
}

} // namespace

// Declares all counts up front, because OpenSubdiv allocates its corner storage from them before
// the next hook fills it. No edge counts are given, which leaves OpenSubdiv to build the edges
// from the facets.
template <>
bool TopologyRefinerFactory<MeshConverter>::resizeComponentTopology(TopologyRefiner& refiner,
                                                                    const MeshConverter& converter) {
    const auto& mesh = converter.mesh;
    setNumBaseVertices(refiner, static_cast<int>(mesh.get_num_vertices()));
    setNumBaseFaces(refiner, static_cast<int>(mesh.get_num_facets()));
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f)
        setNumBaseFaceVertices(refiner, static_cast<Index>(f),
                               static_cast<int>(mesh.get_facet_corner_end(f) - mesh.get_facet_corner_begin(f)));
    return true;
}

template <>
bool TopologyRefinerFactory<MeshConverter>::assignComponentTopology(TopologyRefiner& refiner,
                                                                    const MeshConverter& converter) {
    const auto& mesh = converter.mesh;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        // A writable view into the refiner's storage, already as long as the corner count given
        // for this facet in the sizing hook. Corner order is kept, and with it the facet's
        // orientation.
        IndexArray face = getBaseFaceVertices(refiner, static_cast<Index>(f));
        const auto vertices = mesh.get_facet_vertices(f);
        for (size_t k = 0; k < vertices.size(); ++k)
            face[static_cast<int>(k)] = static_cast<Index>(vertices[k]);
    }
    return true;
}

template <>
bool TopologyRefinerFactory<MeshConverter>::assignComponentTags(TopologyRefiner& refiner,
                                                                const MeshConverter& converter) {
    return run_hook(converter, [&] {
        const auto& options = converter.options;
        // Each tag is optional and independent of the others. The first one that throws ends the
        // hook, and the refiner is then discarded as a whole.
        if (options.edge_sharpness_attr) assign_edge_sharpness(refiner, converter, *options.edge_sharpness_attr);
        if (options.vertex_sharpness_attr) assign_vertex_sharpness(refiner, converter, *options.vertex_sharpness_attr);
        if (options.face_hole_attr) assign_holes(refiner, converter, *options.face_hole_attr);
    });
}

template <>
bool TopologyRefinerFactory<MeshConverter>::assignFaceVaryingTopology(TopologyRefiner& refiner,
                                                                      const MeshConverter& converter) {
    return run_hook(converter, [&] {
        const auto& mesh = converter.mesh;
        // OpenSubdiv numbers channels in the order of creation. Each list entry must therefore
        // create exactly one channel, in list order, or later readers would match channels to the
        // wrong attributes.
        for (const AttributeId id : converter.face_varying_attributes) {
            const auto& attr = mesh.get_attribute_base(id);
            if (attr.get_element_type() != veltrix::AttributeElement::Indexed) {
                VELTRIX_ASSERT_MSG(false, fmt::format("Face varying attributes must indexed attributes. Received: {}",
                                                      veltrix::to_string(attr.get_element_type())));
            }
            veltrix::internal::visit_value_type(attr.get_value_type(), [&](auto zero) {
                using ValueType = decltype(zero);
                const auto& indexed = mesh.template get_indexed_attribute<ValueType>(id);
                const size_t num_values = indexed.values().get_num_elements();
                const auto indices = indexed.indices().get_all();
                // OpenSubdiv reads the value of every index without a bound.
                for (const uint32_t index : indices) {
                    // With 4 values, index 3 passes and index 4 throws; with no values, any index
                    // throws.
                    if (index >= num_values)
                        throw veltrix::Error(fmt::format("Indexed attribute '{}' refers to value {} of {}",
                                                         mesh.get_attribute_name(id), index, num_values));
                }
                const int channel = createBaseFVarChannel(refiner, static_cast<int>(num_values));
                // Runs on across facets and is not reset, as the indices are stored corner by
                // corner in facet order. For a triangle followed by a quad, the triangle takes
                // indices 0 to 2 and the quad 3 to 6.
                size_t corner = 0;
                for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
                    IndexArray values = getBaseFaceFVarValues(refiner, static_cast<Index>(f), channel);
                    for (int k = 0; k < values.size(); ++k)
                        values[k] = static_cast<Index>(indices[corner++]);
                }
            });
        }
    });
}

} // namespace OpenSubdiv::OPENSUBDIV_VERSION::Far

namespace veltrix::subdivision::internal {

namespace {

namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

/// The smallest facet that has a surface.
constexpr uint32_t kMinFacetSize = 3;

// Without a requested scheme, a single quad among triangles is enough to select Catmull-Clark.
Sdc::SchemeType get_subdivision_scheme(const std::optional<SchemeType>& scheme, const Mesh& mesh) {
    Sdc::SchemeType result = mesh.is_triangle_mesh() ? Sdc::SCHEME_LOOP : Sdc::SCHEME_CATMARK;
    if (scheme) {
        switch (*scheme) {
            case SchemeType::Bilinear: result = Sdc::SCHEME_BILINEAR; break;
            case SchemeType::CatmullClark: result = Sdc::SCHEME_CATMARK; break;
            case SchemeType::Loop: result = Sdc::SCHEME_LOOP; break;
            // An enum with a fixed underlying type can hold a number that no enumerator has, so a
            // cast value such as 7 ends up here.
            default: throw Error("Unknown subdivision scheme");
        }
    }
    // Only an explicit request for Loop can fail here, because the default picks Loop just for
    // triangle meshes.
    if (result == Sdc::SCHEME_LOOP)
        VELTRIX_ASSERT_MSG(mesh.is_triangle_mesh(), "Loop Subdivision only supports triangle meshes");
    return result;
}

// Translates by name, so the two libraries' enum values need not agree. Settings not touched here,
// such as the creasing method, keep OpenSubdiv's defaults.
Sdc::Options make_sdc_options(const SubdivisionOptions& options) {
    Sdc::Options result;
    switch (options.vertex_boundary_interpolation) {
        case VertexBoundaryInterpolation::None:
            result.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_NONE);
            break;
        case VertexBoundaryInterpolation::EdgeOnly:
            result.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
            break;
        case VertexBoundaryInterpolation::EdgeAndCorner:
            result.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
            break;
        default: throw Error("Unknown vertex boundary interpolation");
    }
    switch (options.face_varying_interpolation) {
        case FaceVaryingInterpolation::None: result.SetFVarLinearInterpolation(Sdc::Options::FVAR_LINEAR_NONE); break;
        case FaceVaryingInterpolation::CornersOnly:
            result.SetFVarLinearInterpolation(Sdc::Options::FVAR_LINEAR_CORNERS_ONLY);
            break;
        case FaceVaryingInterpolation::CornersPlus1:
            result.SetFVarLinearInterpolation(Sdc::Options::FVAR_LINEAR_CORNERS_PLUS1);
            break;
        case FaceVaryingInterpolation::CornersPlus2:
            result.SetFVarLinearInterpolation(Sdc::Options::FVAR_LINEAR_CORNERS_PLUS2);
            break;
        case FaceVaryingInterpolation::Boundaries:
            result.SetFVarLinearInterpolation(Sdc::Options::FVAR_LINEAR_BOUNDARIES);
            break;
        case FaceVaryingInterpolation::All: result.SetFVarLinearInterpolation(Sdc::Options::FVAR_LINEAR_ALL); break;
        default: throw Error("Unknown face varying interpolation");
    }
    return result;
}

/// OpenSubdiv trusts its input: a facet without area or a corner past the vertices would be read out of bounds.
void check_facets(const Mesh& mesh) {
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto vertices = mesh.get_facet_vertices(f);
        if (vertices.size() < kMinFacetSize)
            throw Error(fmt::format("Facet {} has {} corners; subdivision needs at least {}", f, vertices.size(),
                                    kMinFacetSize));
        for (const uint32_t v : vertices) {
            // Vertex numbers start at 0, so in a mesh of 8 vertices 7 is the last valid one and 8
            // throws.
            if (v >= mesh.get_num_vertices())
                throw Error(fmt::format("Facet {} refers to vertex {} of {}", f, v, mesh.get_num_vertices()));
        }
    }
}

} // namespace

// Defined in this source because `delete` needs the complete refiner type, while the header only
// declares it. Code that holds a `TopologyRefinerPtr` can then do without OpenSubdiv's headers.
void TopologyRefinerDeleter::operator()(TopologyRefiner* refiner) const {
    delete refiner;
}

// The scheme, the rules and the facets are checked before the factory runs, so these errors can be
// thrown directly: no refiner exists yet that could leak.
TopologyRefinerPtr make_topology_refiner(const Mesh& mesh, const SubdivisionOptions& options,
                                         const InterpolatedAttributeIds& ids) {
    const Sdc::SchemeType scheme = get_subdivision_scheme(options.scheme, mesh);
    const Sdc::Options sdc_options = make_sdc_options(options);
    check_facets(mesh);

    const MeshConverter converter{
        .mesh = mesh, .options = options, .face_varying_attributes = ids.face_varying_attributes};
    Far::TopologyRefinerFactory<MeshConverter>::Options factory_options(scheme, sdc_options);
    // Makes `Create` check the assembled base topology on every call, whatever `validate_topology`
    // says. A fault is reported through the hook above and gives a null refiner.
    factory_options.validateFullTopology = true;
    TopologyRefinerPtr topology_refiner(Far::TopologyRefinerFactory<MeshConverter>::Create(converter, factory_options));
    // Must come before the null test. A failed hook also yields a null refiner, and the general
    // message below would hide the specific error, such as an unsuitable attribute type.
    if (converter.failure) std::rethrow_exception(converter.failure);
    if (!topology_refiner) throw Error("Subdivision cannot refine the topology of the mesh");
    // Level 0 is the base level, the only one present before refinement. The null test above must
    // already have passed, since the pointer is dereferenced here.
    if (options.validate_topology) VELTRIX_ASSERT(topology_refiner->GetLevel(0).ValidateTopology());
    return topology_refiner;
}

} // namespace veltrix::subdivision::internal
