/*
 * Authors a surface mesh into a USD mesh prim. The geometry goes first: points, the extent
 * computed from them, then the corner indices and the facet sizes. Each remaining attribute is
 * then matched to its C++ value type, given a primvar type from its channels and usage, and
 * written under a shortened name. The primvar type and the conversion of the values are chosen in
 * two separate switches that have to agree. Failures past the dimension check do not change the
 * returned result.
 */
#include "libs/veltrix/usd/UsdMeshWriter.h"

#include <optional>

#include <spdlog/spdlog.h>

#include "libs/usd/schema/Primvars.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/usd/SpanToArray.h"

namespace veltrix::usd {

namespace {

using ::usd::Role;
using ::usd::ValueKind;
using ::usd::ValueTypeName;

constexpr std::string_view primvars_prefix = "primvars:";

/// The USD type of an attribute's primvar; nothing for an attribute that USD does not hold.
template <typename ValueType>
std::optional<ValueTypeName> primvar_type(size_t num_channels, AttributeUsage usage) {
    // Only a single channel keeps its value type. Two to four channels become float vectors
    // whatever ValueType is, so three double channels with Color usage give color3f[].
    switch (num_channels) {
        case 1:
            if constexpr (std::is_same_v<ValueType, int32_t>)
                return ValueTypeName{ValueKind::Int, Role::None, true};
            else if constexpr (std::is_same_v<ValueType, float>)
                return ValueTypeName{ValueKind::Float, Role::None, true};
            else if constexpr (std::is_same_v<ValueType, double>)
                return ValueTypeName{ValueKind::Double, Role::None, true};
            // Any other single-channel type has no entry here, for example uint32_t, and its
            // attribute gets no primvar.
            return std::nullopt;
        case 2: return ValueTypeName{ValueKind::Vec2f, usage == AttributeUsage::UV ? Role::TexCoord : Role::None, true};
        case 3:
            return ValueTypeName{ValueKind::Vec3f,
                                 usage == AttributeUsage::Color    ? Role::Color
                                 : usage == AttributeUsage::Normal ? Role::Normal
                                                                   : Role::None,
                                 true};
        case 4: return ValueTypeName{ValueKind::Vec4f, usage == AttributeUsage::Color ? Role::Color : Role::None, true};
        default: return std::nullopt;
    }
}

/// The values of an attribute as the array that its primvar type holds.
template <typename ValueType>
::usd::Value primvar_values(std::span<const ValueType> values, size_t num_channels) {
    // The cases mirror those of primvar_type: a case added there needs its array here, or the
    // declared type and the value stop matching. The default stands for four channels, because the
    // callers have already dropped the counts that have no type.
    switch (num_channels) {
        case 1:
            // The compile-time test keeps the scalar conversion from being instantiated for the
            // other value types.
            if constexpr (std::is_same_v<ValueType, int32_t> || std::is_same_v<ValueType, float> ||
                          std::is_same_v<ValueType, double>)
                return ::usd::Value(span_to_vt_array<ValueType, ValueType>(values, num_channels));
            return {};
        case 2: return ::usd::Value(span_to_vt_array<ValueType, ::usd::Vec2f>(values, num_channels));
        case 3: return ::usd::Value(span_to_vt_array<ValueType, ::usd::Vec3f>(values, num_channels));
        default: return ::usd::Value(span_to_vt_array<ValueType, ::usd::Vec4f>(values, num_channels));
    }
}

::usd::Token interpolation_of(AttributeElement element) {
    // Edge attributes, among others, have no USD counterpart and give an empty token, which
    // write_primvar takes to mean that no interpolation is authored.
    switch (element) {
        case AttributeElement::Vertex: return ::usd::Token("vertex");
        case AttributeElement::Facet: return ::usd::Token("uniform");
        case AttributeElement::Corner:
        case AttributeElement::Indexed: return ::usd::Token("faceVarying");
        case AttributeElement::Value: return ::usd::Token("constant");
        default: return {};
    }
}

template <typename ValueType>
void write_primvar(::usd::Mesh& usd_mesh, const SurfaceMesh<float, uint32_t>& mesh, AttributeId id,
                   const ValueTypeName& type, const std::string& base_name) {
    ::usd::PrimvarsApi primvars(usd_mesh.prim());
    // An existing primvar of the same type is rewritten silently. A different type is only
    // reported, since createPrimvar below runs in both cases with the new type.
    if (auto has = primvars.hasPrimvar(base_name); has && *has) {
        auto existing = primvars.primvar(base_name).typeName();
        if (existing && !(*existing == type))
            logger().warn("Usd primvar named {} already exists on this mesh but it has a different type. Overriding.",
                          base_name);
    }
    auto primvar = primvars.createPrimvar(base_name, type);
    if (!primvar) {
        logger().warn("Cannot author primvar {}: {}", base_name, primvar.error());
        return;
    }
    // An indexed attribute keeps its sharing: its distinct rows and its per-corner indices are
    // written separately instead of being expanded. Two UV rows used by seven corners stay two
    // values and seven indices.
    if (mesh.is_attribute_indexed(id)) {
        const auto& attribute = mesh.template get_indexed_attribute<ValueType>(id);
        (void)primvar->setInterpolation(interpolation_of(AttributeElement::Indexed));
        (void)primvar->set(primvar_values(attribute.values().get_all(), attribute.get_num_channels()));
        (void)primvar->setIndices(span_to_vt_array<uint32_t, int32_t>(attribute.indices().get_all(), 1));
        return;
    }
    const auto& attribute = mesh.template get_attribute<ValueType>(id);
    if (const ::usd::Token interpolation = interpolation_of(attribute.get_element_type()); !interpolation.empty())
        (void)primvar->setInterpolation(interpolation);
    (void)primvar->set(primvar_values(attribute.get_all(), attribute.get_num_channels()));
}

template <typename ValueType>
void write_attribute_as_primvar(::usd::Mesh& usd_mesh, const SurfaceMesh<float, uint32_t>& mesh, std::string_view name,
                                AttributeId id) {
    const std::string base_name = primvar_base_name(name);
    logger().debug("Reading primvar {}", name);
    const AttributeBase& attribute = mesh.get_attribute_base(id);
    const std::optional<ValueTypeName> type =
        primvar_type<ValueType>(attribute.get_num_channels(), attribute.get_usage());
    // An attribute without a USD type ends here, before anything is created on the prim.
    if (!type) return;
    write_primvar<ValueType>(usd_mesh, mesh, id, *type, base_name);
}

::usd::Status author(const ::usd::Result<::usd::Attribute>& attribute, ::usd::Value value) {
    // The error of a failed create call is passed on, as there is no attribute to set in that
    // case.
    if (!attribute) return ::usd::Error{attribute.error()};
    return attribute->set(std::move(value));
}

} // namespace

std::string primvar_base_name(std::string_view attribute_name) {
    std::string_view name = attribute_name;
    // Only names that carry the prefix lose their namespaces. "primvars:a:b" is cut after its last
    // colon to "b", while "my uv:set" stays whole and becomes "my_uv_set" below. A bare
    // "primvars:" leaves nothing, which turns into "_".
    if (name.size() >= primvars_prefix.size() && name.starts_with(primvars_prefix))
        name = name.substr(name.rfind(':') + 1);
    return ::usd::makeValidIdentifier(name);
}

bool veltrix_to_usd(const SurfaceMesh<float, uint32_t>& mesh, ::usd::Mesh& usd_mesh) {
    // Points are read three coordinates at a time.
    if (mesh.get_dimension() != 3) {
        // This comes before the first create call, so a refused mesh leaves the prim as it was.
        logger().error("Cannot write a mesh of dimension {} to USD, whose points have three coordinates",
                       mesh.get_dimension());
        return false;
    }
    const std::span<const float> coordinates = mesh.get_vertex_to_position().get_all();
    const ::usd::Array<::usd::Vec3f> points = span_to_vt_array<float, ::usd::Vec3f>(coordinates, 3);
    const std::vector<::usd::Vec3f> extent = ::usd::computeExtent(points.span());
    (void)author(usd_mesh.createPoints(), ::usd::Value(points));
    (void)author(usd_mesh.createExtent(), ::usd::Value::array(extent));

    const std::span<const uint32_t> corners = mesh.get_corner_to_vertex().get_all();
    (void)author(usd_mesh.createFaceVertexIndices(), ::usd::Value(span_to_vt_array<uint32_t, int32_t>(corners, 1)));
    // The sizes come from the corner ranges, so meshes of mixed facets work like regular ones: a
    // triangle and a quad give 3 and 4. Without facets an empty array is still authored.
    std::vector<int32_t> counts;
    counts.reserve(mesh.get_num_facets());
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f)
        counts.push_back(static_cast<int32_t>(mesh.get_facet_corner_end(f) - mesh.get_facet_corner_begin(f)));
    (void)author(usd_mesh.createFaceVertexCounts(), ::usd::Value::array(std::move(counts)));

    mesh.seq_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        // Attributes under reserved names get no primvar.
        if (SurfaceMesh<float, uint32_t>::attr_name_is_reserved(name)) return;
#define VELTRIX_USD_WRITE_ATTRIBUTE(ValueType, Code)                     \
    if (mesh.is_attribute_type<ValueType>(id)) {                         \
        write_attribute_as_primvar<ValueType>(usd_mesh, mesh, name, id); \
        return;                                                          \
    }
        // Expands to one runtime type test per supported value type. The first match writes the
        // attribute, and its return leaves only the lambda, so the loop goes on to the next
        // attribute.
        VELTRIX_ATTRIBUTE_VALUE_TYPES(VELTRIX_USD_WRITE_ATTRIBUTE)
#undef VELTRIX_USD_WRITE_ATTRIBUTE
    });
    return true;
}

} // namespace veltrix::usd
