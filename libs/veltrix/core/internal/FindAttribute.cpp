/*
 * Looks up, checks and creates mesh attributes by name. check_attribute is the common test:
 * find_attribute turns a mismatch into a failed assertion for inputs, while
 * find_or_create_attribute answers it by deleting the attribute and creating a fitting one for
 * outputs. unique_attribute_name serves callers that must not touch an existing attribute.
 */
#include "libs/veltrix/core/internal/FindAttribute.h"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/TypeNames.h"

namespace veltrix::internal {
namespace {

using Mesh = SurfaceMesh<float, uint32_t>;

// An indexed attribute has two stores, and a caller may write to both, so one read-only store is
// enough to count.
template <typename ValueType>
bool is_read_only(const Mesh& mesh, AttributeId id) {
    if (mesh.is_attribute_indexed(id)) {
        const auto& attribute = mesh.get_indexed_attribute<ValueType>(id);
        return attribute.values().is_read_only() || attribute.indices().is_read_only();
    }
    return mesh.get_attribute<ValueType>(id).is_read_only();
}

// For an indexed attribute only the value rows are filled; the corners keep their indices.
template <typename ValueType>
void reset_to_default(Mesh& mesh, AttributeId id) {
    auto& values = mesh.is_attribute_indexed(id) ? mesh.ref_indexed_attribute<ValueType>(id).values()
                                                 : mesh.ref_attribute<ValueType>(id);
    std::ranges::fill(values.ref_all(), values.get_default_value());
}

} // namespace

template <typename ValueType>
std::pair<bool, std::string> check_attribute(const Mesh& mesh, AttributeId id, BitField<AttributeElement> elements,
                                             AttributeUsage usage, size_t num_channels, bool allow_read_only) {
    const AttributeBase& base = mesh.get_attribute_base(id);
    // The type is tested first because the read-only test at the end uses accessors for ValueType,
    // which must match the stored type.
    if (!mesh.is_attribute_type<ValueType>(id)) {
        return {false, fmt::format("Attribute type should be {}", value_type_name<ValueType>())};
    }
    if (base.get_usage() != usage) {
        return {false,
                fmt::format("Attribute usage should be {}, not {}", to_string(usage), to_string(base.get_usage()))};
    }
    if (!elements.test(base.get_element_type())) {
        return {false, fmt::format("Attribute element type should be {}, not {}", to_string(elements),
                                   to_string(base.get_element_type()))};
    }
    if (num_channels != 0 && base.get_num_channels() != num_channels) {
        return {false, fmt::format("Attribute should have {} channels, not {}", num_channels, base.get_num_channels())};
    }
    // Only callers that intend to write need this test, and it comes last so that a mismatch in
    // kind is reported before it.
    if (!allow_read_only && is_read_only<ValueType>(mesh, id)) return {false, "Attribute is read only"};
    return {true, {}};
}

template <typename ValueType>
AttributeId find_attribute(const Mesh& mesh, std::string_view name, BitField<AttributeElement> elements,
                           AttributeUsage usage, size_t num_channels) {
    VELTRIX_ASSERT_MSG(!name.empty(), "Attribute name must not be empty!");
    const AttributeId id = mesh.get_attribute_id(name);
    // The final true admits read-only storage, so the returned id is meant for reading.
    const auto [ok, reason] = check_attribute<ValueType>(mesh, id, elements, usage, num_channels, true);
    VELTRIX_ASSERT_MSG(ok, reason);
    return id;
}

template <typename ValueType>
AttributeId find_or_create_attribute(Mesh& mesh, std::string_view name, AttributeElement element, AttributeUsage usage,
                                     size_t num_channels, ResetToDefault reset) {
    VELTRIX_ASSERT_MSG(!name.empty(), "Attribute name cannot be empty");
    if (mesh.has_attribute(name)) {
        const AttributeId id = mesh.get_attribute_id(name);
        // The single element converts to a set of one, and false demands writable storage, since
        // the caller will fill the attribute.
        if (check_attribute<ValueType>(mesh, id, element, usage, num_channels, false).first) {
            // Without the reset a reused attribute still holds its earlier values, so a caller
            // passing No has to overwrite every row it reads later.
            if (reset == ResetToDefault::Yes) reset_to_default<ValueType>(mesh, id);
            logger().debug("Attribute {} already exists, reusing it.", name);
            return id;
        }
        logger().debug(
            "Attribute {} already exists, but is not compatible with the requested attribute. Deleting it "
            "and creating a new one.",
            name);
        // The name must be free before the creation below. The old values are lost, and ids of the
        // old attribute held elsewhere must no longer be used.
        mesh.delete_attribute(name);
    }
    return mesh.create_attribute<ValueType>(name, element, usage, num_channels);
}

// The name is tested but not reserved: two calls without a creation in between return the same
// one. If "uv" and "uv.0" exist, "uv" gives "uv.1".
std::string unique_attribute_name(const Mesh& mesh, std::string base) {
    if (!mesh.has_attribute(base)) return base;
    constexpr int kMaxSuffix = 1000;
    for (int i = 0; i < kMaxSuffix; ++i) {
        std::string candidate = fmt::format("{}.{}", base, i);
        if (!mesh.has_attribute(candidate)) return candidate;
    }
    throw Error(fmt::format("Could not assign a unique attribute name for: {}", base));
}

// The templates are defined in this source file, so other files can link only against the types
// instantiated here. A further value type needs its own line below.
#define VELTRIX_INSTANTIATE_FIND_ATTRIBUTE(Type)                                                                      \
    template std::pair<bool, std::string> check_attribute<Type>(const Mesh&, AttributeId, BitField<AttributeElement>, \
                                                                AttributeUsage, size_t, bool);                        \
    template AttributeId find_attribute<Type>(const Mesh&, std::string_view, BitField<AttributeElement>,              \
                                              AttributeUsage, size_t);                                                \
    template AttributeId find_or_create_attribute<Type>(Mesh&, std::string_view, AttributeElement, AttributeUsage,    \
                                                        size_t, ResetToDefault);
VELTRIX_INSTANTIATE_FIND_ATTRIBUTE(float)
VELTRIX_INSTANTIATE_FIND_ATTRIBUTE(double)
#undef VELTRIX_INSTANTIATE_FIND_ATTRIBUTE

} // namespace veltrix::internal
