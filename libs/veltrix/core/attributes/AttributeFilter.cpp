/*
 * Selects mesh attributes with a recursive filter and builds meshes that carry the selection. The
 * ids are collected in one pass over the unreserved attributes, and both mesh-building functions
 * start from a stripped mesh and then copy the selected attributes into it by name.
 */
#include "libs/veltrix/core/attributes/AttributeFilter.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/TypeNames.h"

namespace veltrix {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;

// An entry holding an id is compared only with the id, and one holding a string only with the
// whole name.
bool matches(const std::vector<AttributeNameOrId>& entries, std::string_view name, AttributeId id) {
    return std::any_of(entries.begin(), entries.end(), [&](const AttributeNameOrId& entry) {
        if (const auto* entry_id = std::get_if<AttributeId>(&entry)) return *entry_id == id;
        return std::get<std::string>(entry) == name;
    });
}

// The tests are cumulative: being listed as included does not rescue an attribute whose usage or
// element type is refused, and exclusion wins when an attribute is in both lists.
bool passes(const Mesh& mesh, std::string_view name, AttributeId id, const AttributeFilter& filter) {
    const AttributeBase& base = mesh.get_attribute_base(id);
    const auto usage = static_cast<uint16_t>(base.get_usage());
    // Any usage bit outside the mask rejects the attribute: usage bits 0100 against a mask of 0011
    // leave 0100, which is not zero.
    if ((usage & ~filter.included_usages.get_value()) != 0) {
        logger().debug("Skipping attribute {} with usage {}", name, to_string(base.get_usage()));
        return false;
    }
    if (!filter.included_element_types.test(base.get_element_type())) {
        logger().debug("Skipping attribute {} with element type {}", name, to_string(base.get_element_type()));
        return false;
    }
    if (filter.excluded_attributes && matches(*filter.excluded_attributes, name, id)) {
        logger().debug("Skipping attribute {} (id: {}) which is explicitly excluded", name, id);
        return false;
    }
    // An absent list places no restriction, while a list that is present but empty rejects every
    // attribute.
    if (filter.included_attributes && !matches(*filter.included_attributes, name, id)) {
        logger().debug("Skipping attribute {} (id: {}) which is not explicitly included", name, id);
        return false;
    }
    if (!filter.or_filters.empty())
        return std::any_of(filter.or_filters.begin(), filter.or_filters.end(),
                           [&](const AttributeFilter& sub) { return passes(mesh, name, id, sub); });
    // With no sub-filters all_of is true, so a filter without any passes here; this also ends the
    // recursion.
    return std::all_of(filter.and_filters.begin(), filter.and_filters.end(),
                       [&](const AttributeFilter& sub) { return passes(mesh, name, id, sub); });
}

} // namespace

std::vector<AttributeId> filter_attribute_ids(const Mesh& mesh, const AttributeFilter& filter) {
    if (!filter.or_filters.empty() && !filter.and_filters.empty())
        throw Error("AttributeFilter cannot contain both or_filters and and_filters");
    std::vector<AttributeId> selected;
    mesh.seq_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        if (Mesh::attr_name_is_reserved(name)) return;
        if (passes(mesh, name, id, filter)) selected.push_back(id);
    });
    return selected;
}

Mesh filter_attributes(Mesh mesh, const AttributeFilter& filter) {
    // Has to come before the strip below, which takes the mesh's own tables out of `mesh`.
    if (!filter.included_element_types.test(AttributeElement::Edge) && mesh.has_edges()) mesh.clear_edges();
    // The mesh's own tables leave the input first, so that one given a plain name is not selected again; the input's
    // other attributes stay readable until it is destroyed.
    Mesh result = Mesh::stripped_move(std::move(mesh));
    for (const AttributeId id : filter_attribute_ids(mesh, filter))
        result.create_attribute_from(mesh.get_attribute_name(id), mesh);
    return result;
}

Mesh filter_attributes(const Mesh& mesh, const AttributeFilter& filter, std::vector<std::string>* copied) {
    // Emptied first, so that names from an earlier call do not remain, even when the filter is
    // refused with an exception.
    if (copied) copied->clear();
    Mesh result = Mesh::stripped_copy(mesh);
    for (const AttributeId id : filter_attribute_ids(mesh, filter)) {
        const std::string name(mesh.get_attribute_name(id));
        result.create_attribute_from(name, mesh);
        if (copied) copied->push_back(name);
    }
    return result;
}

} // namespace veltrix
