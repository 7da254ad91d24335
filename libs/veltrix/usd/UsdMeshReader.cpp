/*
 * Turns a USD mesh prim into a surface mesh that mostly views the stage's arrays instead of
 * copying them. The topology is checked and wrapped first, because the size of a primvar is judged
 * against the facets, vertices and corners of the mesh. Each primvar then passes from a type
 * switch into a shared descriptor that holds its values and indices, and the mesh attribute made
 * from it points into that descriptor. Point normals take the same last step with a descriptor
 * filled by hand. Unusable topology throws, while most trouble with a single primvar is logged and
 * leaves the rest of the mesh intact.
 */
#include "libs/veltrix/usd/UsdMeshReader.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include <spdlog/spdlog.h>

#include "libs/usd/schema/Primvars.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/IndexedAttribute.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/TypeNames.h"

namespace veltrix::usd {

namespace {

using ::usd::Role;
using ::usd::ValueKind;
using ::usd::ValueTypeName;
using Mesh = SurfaceMesh<float, uint32_t>;

constexpr std::string_view primvars_prefix = "primvars:";

/// The values and indices of one primvar being read, and the owner of the attribute views made of them.
template <typename T>
struct UsdPrimVarDescriptor {
    // The full attribute name, such as "primvars:st", which also becomes the name of the mesh
    // attribute.
    std::string name;
    ValueTypeName type_name;
    ::usd::Array<T> values;
    ::usd::Array<int32_t> indices;
    ::usd::Token interpolation;
    // Scalars in one value, such as 3 for a Vec3f; the length of the flat view is the number of
    // values times this.
    uint64_t num_channels = 1;
};

// Number of scalars in one value: 1 for a plain number, otherwise the size of the vector's `v`
// member, so Vec3f gives 3.
template <typename T>
constexpr uint64_t channels_of() {
    if constexpr (std::is_arithmetic_v<T>)
        return 1;
    else
        return std::tuple_size_v<decltype(T::v)>;
}

// Maps a primvar's value type to the scalar type of its mesh attribute: Vec3d becomes double, and
// int32_t stays as it is. Together with channels_of it lets an array of vectors be viewed as a
// flat run of scalars.
template <typename T>
struct Scalar {
    using type = T;
};
template <typename T, int N>
struct Scalar<::usd::Vec<T, N>> {
    using type = T;
};

// "varying" and "vertex" both mean one value per vertex here. An unknown word throws, and nothing
// in this file catches it, so it ends the whole mesh read and not just the one primvar.
AttributeElement interpolation_to_element(const ::usd::Token& interpolation) {
    const std::string_view text = interpolation.view();
    if (text == "constant") return AttributeElement::Value;
    if (text == "uniform") return AttributeElement::Facet;
    if (text == "varying" || text == "vertex") return AttributeElement::Vertex;
    if (text == "faceVarying") return AttributeElement::Corner;
    throw Error(fmt::format("Unknown interpolation: {}", text));
}

// How many values, or indices if there are some, a primvar must have. For a cube of six quads that
// is 1 for constant, 6 for uniform, 8 for vertex and 24 for faceVarying. The mesh must already
// have its vertices and facets.
size_t expected_element_count(const ::usd::Token& interpolation, const Mesh& mesh) {
    switch (interpolation_to_element(interpolation)) {
        case AttributeElement::Value: return 1;
        case AttributeElement::Facet: return mesh.get_num_facets();
        case AttributeElement::Vertex: return mesh.get_num_vertices();
        default: return mesh.get_num_corners();
    }
}

// Accepts the same pairs of kind and role as the switch in read_primvar. A pair added there but
// not here would throw and stop the mesh read, where an unsupported type is otherwise skipped with
// a warning.
AttributeUsage type_name_to_usage(const ValueTypeName& type, std::string_view name,
                                  const TangentPrimvarNames& tangents) {
    const bool array = type.isArray;
    // A type that is no array is treated as Empty, which has no case and so ends in the throw.
    switch (array ? type.kind : ValueKind::Empty) {
        case ValueKind::Int:
        case ValueKind::Float:
        case ValueKind::Double:
            if (type.role == Role::None) return AttributeUsage::Scalar;
            break;
        case ValueKind::Vec2f:
        case ValueKind::Vec2d:
            if (type.role == Role::None || type.role == Role::TexCoord) return AttributeUsage::UV;
            break;
        case ValueKind::Vec3f:
            if (type.role == Role::Normal) return AttributeUsage::Normal;
            if (type.role == Role::Color) return AttributeUsage::Color;
            if (type.role == Role::None) {
                // The role says nothing about these vectors, so the name decides. Both sides of
                // the comparison are full names with the "primvars:" prefix, and a name claimed as
                // tangent or bitangent wins over the normals test.
                if (tangents.tangent && *tangents.tangent == name) return AttributeUsage::Tangent;
                if (tangents.bitangent && *tangents.bitangent == name) return AttributeUsage::Bitangent;
                if (name == "primvars:normals") return AttributeUsage::Normal;
                return AttributeUsage::Vector;
            }
            break;
        case ValueKind::Vec3d:
            if (type.role == Role::None) return AttributeUsage::Vector;
            if (type.role == Role::Normal) return AttributeUsage::Normal;
            if (type.role == Role::Color) return AttributeUsage::Color;
            break;
        case ValueKind::Vec4f:
        case ValueKind::Vec4d:
            if (type.role == Role::None) return AttributeUsage::Vector;
            if (type.role == Role::Color) return AttributeUsage::Color;
            break;
        default: break;
    }
    throw Error(fmt::format("Unknown attribute type name: {}", type.text()));
}

/// The invalid marker of a value type, which new values of out-of-range indices hold.
template <typename V>
V invalid_marker() {
    // Infinity for float and double, the largest value for integers, so 2147483647 for int32_t.
    if constexpr (std::is_floating_point_v<V>)
        return std::numeric_limits<V>::infinity();
    else
        return std::numeric_limits<V>::max();
}

/// Gives every index outside the value table a value of its own, holding the invalid marker.
template <typename V>
void remap_invalid_indices(IndexedAttribute<V, uint32_t>& attribute) {
    auto& values = attribute.values();
    auto& indices = attribute.indices();
    const auto growth = values.get_growth_policy();
    const auto write = indices.get_write_policy();
    const V default_value = values.get_default_value();
    // Puts both policies and the default value back on every way out, including the early return
    // and an exception. Without it the finished attribute would keep the invalid marker as its
    // default and go on copying silently.
    struct Restore {
        Attribute<V>& values;
        Attribute<uint32_t>& indices;
        AttributeGrowthPolicy growth;
        AttributeWritePolicy write;
        V default_value;
        ~Restore() {
            values.set_default_value(default_value);
            values.set_growth_policy(growth);
            indices.set_write_policy(write);
        }
    } restore{values, indices, growth, write, default_value};
    // Both buffers are read-only views of the descriptor's arrays, so adding values or rewriting
    // indices has to work on a copy. The policies must be in place before ref_all asks for
    // writable indices.
    values.set_growth_policy(AttributeGrowthPolicy::SilentCopy);
    indices.set_write_policy(AttributeWritePolicy::SilentCopy);

    const auto all = indices.ref_all();
    // Taken before the table grows, as it serves both as the limit for valid indices and as the
    // first new index.
    const auto num_values = static_cast<uint32_t>(values.get_num_elements());
    const auto invalid = static_cast<size_t>(std::ranges::count_if(all, [&](uint32_t i) { return i >= num_values; }));
    if (invalid == 0) return;
    // Must come before the insertion, because the inserted elements take the current default
    // value.
    values.set_default_value(invalid_marker<V>());
    values.insert_elements(invalid);
    // With 3 values and the indices 0, 7, 2, 9, two values are added and the indices become 0, 3,
    // 2, 4. The test is the same as in the count above, so `next` ends exactly at the new table
    // size.
    uint32_t next = num_values;
    for (auto& index : all)
        if (index >= num_values) index = next++;
}

// Makes the mesh attribute for one descriptor in one of three ways: constant values, indexed
// corner values, or one value per element. V must be the scalar type of T, as the values are
// reinterpreted as a flat run of V.
template <typename V, typename T>
bool add_primvar_attribute(const std::shared_ptr<UsdPrimVarDescriptor<T>>& descriptor,
                           const TangentPrimvarNames& tangents, Mesh& mesh) {
    // A null descriptor is how make_primvar_descriptor says that the primvar is to be skipped.
    if (!descriptor) return false;
    const AttributeUsage usage = type_name_to_usage(descriptor->type_name, descriptor->name, tangents);
    const size_t expected = expected_element_count(descriptor->interpolation, mesh);
    const AttributeElement element = interpolation_to_element(descriptor->interpolation);
    const size_t num_values = descriptor->values.size();
    const size_t channels = descriptor->num_channels;
    // The descriptor is the owner of the view, so the array lives as long as the mesh attribute
    // does. Ten Vec3f values become a span of 30 floats.
    SharedSpan<const V> values(descriptor, reinterpret_cast<const V*>(descriptor->values.data()),
                               num_values * channels);
    // A constant primvar may hold more than one value, so its own count is passed on and not
    // compared with the expected 1.
    if (element == AttributeElement::Value) {
        mesh.template create_attribute<V>(descriptor->name, AttributeElement::Value, usage, channels);
        mesh.template ref_attribute<V>(descriptor->name).wrap_const(values, num_values);
    } else if (element == AttributeElement::Corner && !descriptor->indices.empty()) {
        // Reading signed indices as unsigned turns -1 into 4294967295, which lies past the value
        // table and so is caught by remap_invalid_indices.
        SharedSpan<const uint32_t> indices(descriptor, reinterpret_cast<const uint32_t*>(descriptor->indices.data()),
                                           descriptor->indices.size());
        const AttributeId id =
            mesh.wrap_as_const_indexed_attribute(descriptor->name, usage, num_values, channels, values, indices);
        remap_invalid_indices(mesh.template ref_indexed_attribute<V>(id));
    } else {
        // Without indices the values must match the elements one to one. This also catches a
        // flattened primvar of the wrong length.
        if (num_values != expected) {
            logger().warn("Primvar {} has {} values, expected {} {}", descriptor->name, num_values, expected,
                          to_string(element));
            return false;
        }
        mesh.wrap_as_const_attribute(descriptor->name, element, usage, channels, values);
    }
    return true;
}

// Collects what add_primvar_attribute needs, or returns null if the values can't be read. The
// values are either the table as stored, or one per element when indices had to be resolved first.
template <typename T>
std::shared_ptr<UsdPrimVarDescriptor<T>> make_primvar_descriptor(const ::usd::Primvar& primvar,
                                                                 ::usd::Array<int32_t> indices,
                                                                 const ValueTypeName& type,
                                                                 const ::usd::Token& interpolation) {
    auto descriptor = std::make_shared<UsdPrimVarDescriptor<T>>();
    descriptor->name = primvar.attribute().name().str();
    descriptor->type_name = type;
    descriptor->indices = std::move(indices);
    descriptor->interpolation = interpolation;
    descriptor->num_channels = channels_of<T>();
    // Only corner attributes keep an index buffer in the mesh, so for the other interpolations the
    // indices are resolved here: the indices 0, 0, 1 over the values a, b give a, a, b.
    if (!descriptor->indices.empty() && interpolation.view() != "faceVarying") {
        logger().debug("Flattening primvar {} with interpolation {}", descriptor->name, interpolation.view());
        auto flattened = primvar.computeFlattened();
        auto array = flattened ? flattened->template getArray<T>() : std::nullopt;
        if (!array) {
            logger().warn("Could not flatten primvar: {}", descriptor->name);
            return nullptr;
        }
        descriptor->values = *array;
        return descriptor;
    }
    auto value = primvar.get();
    auto array = value ? value->template getArray<T>() : std::nullopt;
    if (!array) {
        // USD's geometry schema declares these two on every mesh, so they can be listed without a
        // value. That is normal and gets no warning.
        if (descriptor->name != "primvars:displayOpacity" && descriptor->name != "primvars:displayColor")
            logger().warn("Could not read attribute: {}", descriptor->name);
        return nullptr;
    }
    descriptor->values = *array;
    // Every index would be out of range, and the attribute would consist of nothing but invalid
    // markers.
    if (!descriptor->indices.empty() && descriptor->values.empty()) {
        logger().warn("Discarding primvar {} with indices but no values", descriptor->name);
        return nullptr;
    }
    return descriptor;
}

template <typename T>
bool read_typed_primvar(const ::usd::Primvar& primvar, ::usd::Array<int32_t> indices, const ValueTypeName& type,
                        const ::usd::Token& interpolation, const TangentPrimvarNames& tangents, Mesh& mesh) {
    using V = typename Scalar<T>::type;
    return add_primvar_attribute<V>(make_primvar_descriptor<T>(primvar, std::move(indices), type, interpolation),
                                    tangents, mesh);
}

// Checks the interpolation, index count and type of one primvar, then hands it to the reader for
// its C++ type. Returns false if the primvar was skipped; an unknown interpolation throws.
bool read_primvar(const ::usd::Mesh& usd_mesh, const ::usd::Primvar& primvar, const TangentPrimvarNames& tangents,
                  Mesh& mesh) {
    const std::string name = primvar.attribute().name().str();
    if (!primvar.isPrimvar()) {
        logger().warn("Skipping undefined primvar: {}", name);
        return false;
    }
    auto interpolation_result = primvar.interpolation();
    const ::usd::Token interpolation = interpolation_result ? *interpolation_result : ::usd::Token("constant");
    // Runs before the type is looked at, so an unknown interpolation throws even on a primvar
    // whose type would only be skipped.
    const size_t expected = expected_element_count(interpolation, mesh);
    ::usd::Array<int32_t> indices;
    auto authored = primvar.indices();
    // The outer result is a failed query, the inner one means that no indices were authored.
    // Either way `indices` stays empty, which the later steps take to mean that the primvar isn't
    // indexed.
    if (!authored || !*authored) {
        logger().debug("USD mesh {} has implicit indices for primvar {} with interpolation {}",
                       usd_mesh.prim().path().text(), name, interpolation.view());
    } else {
        indices = **authored;
        // There must be one index for each element, however many values they share: a vertex
        // primvar on a mesh with 8 points needs 8 indices even if it has only 2 values.
        if (indices.size() != expected) {
            logger().error("USD mesh {} has an unexpected number of indices for primvar {}. It is {}, expected {}.",
                           usd_mesh.prim().path().text(), name, indices.size(), expected);
            return false;
        }
    }
    auto type_result = primvar.typeName();
    const ValueTypeName type = type_result ? *type_result : ValueTypeName{};
    logger().debug("Reading primvar: {} {} {}", interpolation.view(), type.text(), name);

    const auto role = type.role;
    const bool plain = role == Role::None;
    const bool uv = plain || role == Role::TexCoord;
    const bool colour = role == Role::Color;
    const bool normal = role == Role::Normal;
    // Single values are sent to Empty and skipped with the warning at the end. String primvars,
    // such as those that name the tangents, end there too when they are listed.
    switch (type.isArray ? type.kind : ValueKind::Empty) {
        case ValueKind::Int:
            if (plain) return read_typed_primvar<int32_t>(primvar, indices, type, interpolation, tangents, mesh);
            break;
        case ValueKind::Float:
            if (plain) return read_typed_primvar<float>(primvar, indices, type, interpolation, tangents, mesh);
            break;
        case ValueKind::Double:
            if (plain) return read_typed_primvar<double>(primvar, indices, type, interpolation, tangents, mesh);
            break;
        case ValueKind::Vec2f:
            if (uv) return read_typed_primvar<::usd::Vec2f>(primvar, indices, type, interpolation, tangents, mesh);
            break;
        case ValueKind::Vec2d:
            if (uv) return read_typed_primvar<::usd::Vec2d>(primvar, indices, type, interpolation, tangents, mesh);
            break;
        case ValueKind::Vec3f:
            if (plain || colour || normal)
                return read_typed_primvar<::usd::Vec3f>(primvar, indices, type, interpolation, tangents, mesh);
            break;
        case ValueKind::Vec3d:
            if (plain || colour || normal)
                return read_typed_primvar<::usd::Vec3d>(primvar, indices, type, interpolation, tangents, mesh);
            break;
        case ValueKind::Vec4f:
            if (plain || colour)
                return read_typed_primvar<::usd::Vec4f>(primvar, indices, type, interpolation, tangents, mesh);
            break;
        case ValueKind::Vec4d:
            if (plain || colour)
                return read_typed_primvar<::usd::Vec4d>(primvar, indices, type, interpolation, tangents, mesh);
            break;
        default: break;
    }
    logger().warn("Unsupported type for primvar {}: {}", name, type.text());
    return false;
}

// Looks up the string held by the primvar `name` and adds the prefix, so "tangents" becomes
// "primvars:tangents" and can be compared with a full attribute name. An absent primvar, a failed
// read or a value of another type gives nothing.
std::optional<std::string> tangent_name(const ::usd::PrimvarsApi& primvars, std::string_view name) {
    const ::usd::Primvar primvar = primvars.primvar(name);
    if (!primvar.isPrimvar()) return std::nullopt;
    auto value = primvar.get();
    if (!value) return std::nullopt;
    const std::string* text = value->get<std::string>();
    if (!text) return std::nullopt;
    return std::string(primvars_prefix) + *text;
}

// A query that fails counts as having no value.
bool has_value(const ::usd::Attribute& attribute) {
    auto has = attribute.hasValue();
    return has && *has;
}

/// Refuses counts and indices that would make an invalid mesh: a negative count, more corners than 32 bits count,
/// fewer indices than the faces need, or an index outside the points.
void check_topology(std::span<const int32_t> counts, std::span<const int32_t> indices, size_t num_points) {
    // Summed in 64 bits and tested after each addition, so the total can't wrap before the limit
    // is noticed. The 32-bit offsets in usd_to_veltrix rely on this limit.
    int64_t corners = 0;
    for (int32_t count : counts) {
        if (count < 0) throw Error("USD Mesh has a negative facet vertex count");
        corners += count;
        if (corners > std::numeric_limits<uint32_t>::max()) throw Error("USD Mesh has too many facet vertices");
    }
    // Surplus indices are allowed. Facets of 3 and 4 vertices need 7 indices; an eighth is neither
    // checked below nor used in the mesh.
    if (static_cast<uint64_t>(corners) > indices.size())
        throw Error(fmt::format("USD Mesh has {} facet vertex indices, its facets need {}", indices.size(), corners));
    for (int64_t i = 0; i < corners; ++i)
        if (indices[static_cast<size_t>(i)] < 0 || static_cast<size_t>(indices[static_cast<size_t>(i)]) >= num_points)
            throw Error(fmt::format("USD Mesh has facet vertex index {} outside its {} points",
                                    indices[static_cast<size_t>(i)], num_points));
}

} // namespace

TangentPrimvarNames read_tangent_primvar_names(const ::usd::Mesh& mesh) {
    const ::usd::PrimvarsApi primvars(mesh.prim());
    return {tangent_name(primvars, "tangentPrimvarName"), tangent_name(primvars, "bitangentPrimvarName")};
}

std::optional<int> uv_primvar_rank(const ValueTypeName& type, std::string_view attribute_name) {
    if (!type.isArray || (type.kind != ValueKind::Vec2f && type.kind != ValueKind::Vec2d)) return std::nullopt;
    if (type.role != Role::None && type.role != Role::TexCoord) return std::nullopt;
    // The name comes before the role, so "primvars:st" ranks first even as a plain two-component
    // array.
    if (attribute_name == "primvars:st") return 0;
    return type.role == Role::TexCoord ? 1 : 2;
}

SurfaceMesh<float, uint32_t> usd_to_veltrix(const ::usd::Mesh& usd_mesh) {
    logger().debug("[usd_to_veltrix]");
    if (!has_value(usd_mesh.faceVertexCounts())) throw Error("USD Mesh has no facet vertex counts");
    if (!has_value(usd_mesh.faceVertexIndices())) throw Error("USD Mesh has no facet vertex indices");
    if (!has_value(usd_mesh.points())) throw Error("USD Mesh has no points");

    Mesh mesh(3);
    // An array that can't be read as 32-bit integers comes back empty. If facets still need
    // indices or points that aren't there, check_topology throws.
    auto read_array = [](const ::usd::Attribute& attribute) {
        auto value = attribute.get();
        return value ? value->getArray<int32_t>().value_or(::usd::Array<int32_t>{}) : ::usd::Array<int32_t>{};
    };
    auto points_value = usd_mesh.points().get();
    // Held by a shared pointer because the vertex view needs an owner that outlives this function;
    // the index array below is held for the same reason.
    auto points = std::make_shared<::usd::Array<::usd::Vec3f>>(
        points_value ? points_value->getArray<::usd::Vec3f>().value_or(::usd::Array<::usd::Vec3f>{})
                     : ::usd::Array<::usd::Vec3f>{});
    auto indices = std::make_shared<::usd::Array<int32_t>>(read_array(usd_mesh.faceVertexIndices()));
    const ::usd::Array<int32_t> counts = read_array(usd_mesh.faceVertexCounts());
    // Has to run before the indices are reinterpreted as unsigned and the counts are summed in 32
    // bits.
    check_topology(counts.span(), indices->span(), points->size());

    const auto num_points = static_cast<uint32_t>(points->size());
    mesh.wrap_as_const_vertices(
        SharedSpan<const float>(points, reinterpret_cast<const float*>(points->data()), size_t{3} * num_points),
        num_points);

    SharedSpan<const uint32_t> facets(indices, reinterpret_cast<const uint32_t*>(indices->data()), indices->size());
    const auto num_facets = static_cast<uint32_t>(counts.size());
    const auto count_span = counts.span();
    // True when no two neighbouring counts differ, so also for a mesh with one facet or none.
    // Counts of 4, 4, 4 are regular; 4, 4, 3 are not.
    const bool regular = std::ranges::adjacent_find(count_span, std::not_equal_to<>()) == count_span.end();
    if (regular) {
        const uint32_t size = counts.empty() ? 0 : static_cast<uint32_t>(counts[0]);
        // A regular mesh needs only the facet size and no offsets. The minimum cuts off surplus
        // indices: two quads use 8, even if the array has 9.
        mesh.wrap_as_const_facets(
            SharedSpan<const uint32_t>(indices, facets.data(),
                                       std::min<size_t>(facets.size(), size_t{size} * num_facets)),
            num_facets, size);
    } else {
        // Each entry is the index of a facet's first corner: counts of 3, 4, 3 give the offsets 0,
        // 3, 7 and leave `corners` at 10. The total isn't stored as a last entry but passed
        // separately.
        auto offsets = std::make_shared<std::vector<uint32_t>>(counts.size());
        uint32_t corners = 0;
        for (size_t i = 0; i < counts.size(); ++i) {
            (*offsets)[i] = corners;
            corners += static_cast<uint32_t>(counts[i]);
        }
        // The moved-from `offsets` is null from here on, so the span is built from `shared`, which
        // also keeps the offsets alive for the mesh.
        std::shared_ptr<const std::vector<uint32_t>> shared = std::move(offsets);
        mesh.wrap_as_const_facets(SharedSpan<const uint32_t>(shared, shared->data(), shared->size()), num_facets,
                                  SharedSpan<const uint32_t>(indices, facets.data(), corners), corners);
    }

    // Needed before any primvar is read, since type_name_to_usage tells tangents from other
    // vectors by these names.
    const TangentPrimvarNames tangents = read_tangent_primvar_names(usd_mesh);

    const ::usd::PrimvarsApi primvars_api(usd_mesh.prim());
    auto listed = primvars_api.primvars();
    std::vector<::usd::Primvar> primvars = listed ? *listed : std::vector<::usd::Primvar>{};
    // The slots in the listing that hold texture coordinates. Only these are reordered, and every
    // other primvar keeps its place.
    std::vector<size_t> positions;
    std::vector<std::pair<int, size_t>> ranked;
    for (size_t i = 0; i < primvars.size(); ++i) {
        auto type = primvars[i].typeName();
        if (!type) continue;
        if (auto rank = uv_primvar_rank(*type, primvars[i].attribute().name().view())) {
            positions.push_back(i);
            ranked.emplace_back(*rank, i);
        }
    }
    // Sorted by rank, then by place in the listing, so primvars of equal rank keep their order.
    std::ranges::sort(ranked);
    std::vector<size_t> order(primvars.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // For a plain two-component array, a colour and "primvars:st", the slots are 0 and 2 and the
    // sorted pairs (0, 2) and (2, 0). The reading order becomes 2, 1, 0, with "primvars:st" first.
    for (size_t k = 0; k < positions.size(); ++k)
        order[positions[k]] = ranked[k].second;
    // The result is ignored on purpose: a skipped primvar has no effect on those after it.
    for (size_t i : order)
        read_primvar(usd_mesh, primvars[i], tangents, mesh);

    auto has_normals_primvar = primvars_api.hasPrimvar("normals");
    // The presence of a normals primvar is what counts here, not whether it could be read.
    if (!(has_normals_primvar && *has_normals_primvar) && has_value(usd_mesh.normals())) {
        auto descriptor = std::make_shared<UsdPrimVarDescriptor<::usd::Vec3f>>();
        descriptor->name = "normals";
        auto type = usd_mesh.normals().typeName();
        descriptor->type_name = type ? *type : ValueTypeName{};
        auto interpolation = usd_mesh.normalsInterpolation();
        // Normals without a readable interpolation are taken as one per vertex, while primvars
        // fall back to constant.
        descriptor->interpolation = interpolation ? *interpolation : ::usd::Token("vertex");
        descriptor->num_channels = 3;
        auto value = usd_mesh.normals().get();
        auto array = value ? value->getArray<::usd::Vec3f>() : std::nullopt;
        if (array) {
            descriptor->values = *array;
            // The descriptor has no indices, so unless the normals are constant, their number must
            // match the elements or they are skipped with a warning.
            add_primvar_attribute<float>(descriptor, tangents, mesh);
        } else {
            logger().warn("Could not read point normals attribute");
        }
    }
    logger().debug("[usd_to_veltrix] Done");
    return mesh;
}

} // namespace veltrix::usd
