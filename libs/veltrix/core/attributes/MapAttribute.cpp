/*
 * Moves attribute values from one kind of mesh element to another, for instance from facets to
 * vertices. Each mapping is reduced to a number of steps n and a function source_row that names
 * the source row for a step. For a vertex, facet or edge target whose source is not a Value table,
 * the steps are corners and the rows they reach are averaged; otherwise step i writes target row i
 * directly. The in-place variants build the result under a temporary name and delete the source
 * only once the mapping has finished.
 */
#include "libs/veltrix/core/attributes/MapAttribute.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/internal/FindAttribute.h"
#include "libs/veltrix/core/internal/VisitValueType.h"
#include "libs/veltrix/core/internal/WideAccumulator.h"

namespace veltrix {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;
using IndexMap = std::function<uint64_t(uint64_t)>;

uint64_t count_of(const Mesh& mesh, AttributeElement element) {
    switch (element) {
        case AttributeElement::Vertex: return mesh.get_num_vertices();
        case AttributeElement::Facet: return mesh.get_num_facets();
        case AttributeElement::Edge: return mesh.get_num_edges();
        default: return mesh.get_num_corners();
    }
}

/// The vertex, facet or edge of corner c.
IndexMap element_of_corner(const Mesh& mesh, AttributeElement element) {
    // The returned functions hold the mesh by reference and must not outlive it. For other
    // elements a corner stands for itself.
    switch (element) {
        case AttributeElement::Vertex:
            return [&mesh](uint64_t c) { return uint64_t(mesh.get_corner_vertex(uint32_t(c))); };
        case AttributeElement::Facet:
            return [&mesh](uint64_t c) { return uint64_t(mesh.get_corner_facet(uint32_t(c))); };
        case AttributeElement::Edge: return [&mesh](uint64_t c) { return uint64_t(mesh.get_corner_edge(uint32_t(c))); };
        default: return [](uint64_t c) { return c; };
    }
}

template <typename ValueType>
AttributeId map_attribute_internal(Mesh& mesh, AttributeId id, std::string_view new_name,
                                   AttributeElement new_element) {
    // Element, usage and channel count are copied out here, so base is not needed once the mesh
    // gains the target.
    const AttributeBase& base = mesh.get_attribute_base(id);
    const AttributeElement element = base.get_element_type();
    const AttributeUsage usage = base.get_usage();
    const size_t k = base.get_num_channels();
    // No value changes element here, but the caller still gets a separate attribute:
    // map_attribute_in_place deletes the source afterwards and keeps the duplicate.
    if (element == new_element) {
        logger().warn("Mapping an attribute to an attribute of the same type");
        return mesh.duplicate_attribute(mesh.get_attribute_name(id), new_name);
    }
    const bool indexed = element == AttributeElement::Indexed;
    const AttributeId target_id = mesh.create_attribute<ValueType>(new_name, new_element, usage, k);
    // The source is read in place: creating the target leaves it where it is.
    const Attribute<ValueType>& source =
        indexed ? mesh.get_indexed_attribute<ValueType>(id).values() : mesh.get_attribute<ValueType>(id);
    const std::span<const ValueType> source_values = source.get_all();
    const size_t source_rows = source.get_num_elements();
    std::span<const uint32_t> source_indices;
    if (indexed) source_indices = mesh.get_indexed_attribute<ValueType>(id).indices().get_all();

    // For these targets a source with one row per element is kept row for row instead of being
    // spread over the corners: with 8 vertices and 36 corners, Vertex to Indexed makes 8 rows, not
    // 36.
    const bool to_table = new_element == AttributeElement::Value || new_element == AttributeElement::Indexed;
    uint64_t n = 0;
    IndexMap source_row;
    if (indexed) {
        n = mesh.get_num_corners();
        source_row = [&](uint64_t c) { return uint64_t(source_indices[c]); };
    } else if (element == AttributeElement::Value) {
        const uint64_t m = source_rows;
        // One row is enough for an Indexed target, since all corners can name row 0.
        if (new_element == AttributeElement::Indexed && m == 1) {
            n = 1;
        } else {
            // Otherwise the table needs one row per target element, or a single row that is
            // repeated: for 8 vertices, 8 rows or 1.
            n = count_of(mesh, new_element == AttributeElement::Indexed ? AttributeElement::Corner : new_element);
            const Attribute<ValueType>& old_attr = source;
            const uint64_t num_elements = n;
            if (m != 1) VELTRIX_ASSERT(old_attr.get_num_elements() == num_elements);
        }
        source_row = [m](uint64_t i) { return m == 1 ? 0 : i; };
    } else if (to_table) {
        n = count_of(mesh, element);
        source_row = [](uint64_t i) { return i; };
    } else {
        n = mesh.get_num_corners();
        source_row = element == AttributeElement::Corner ? IndexMap([](uint64_t i) { return i; })
                                                         : element_of_corner(mesh, element);
    }

    Attribute<ValueType>* target = nullptr;
    bool average = false;
    if (new_element == AttributeElement::Indexed) {
        auto& created = mesh.ref_indexed_attribute<ValueType>(target_id);
        created.values().resize_elements(n);
        const auto indices = created.indices().ref_all();
        const bool per_element = element == AttributeElement::Vertex || element == AttributeElement::Facet ||
                                 element == AttributeElement::Edge;
        const IndexMap corner_element = element_of_corner(mesh, element);
        // Corners name the row of their vertex, facet or edge if the source had one row for each.
        // Otherwise they name their own row, or row 0 of a single-row table.
        for (uint64_t c = 0; c < indices.size(); ++c)
            indices[c] = uint32_t(per_element ? corner_element(c) : (n == 1 ? 0 : c));
        target = &created.values();
    } else {
        target = &mesh.ref_attribute<ValueType>(target_id);
        // The table must have its n rows before ref_all hands out the span written below.
        if (new_element == AttributeElement::Value) target->resize_elements(n);
        // Several corners can reach one vertex, facet or edge, hence the mean. A Value source
        // already supplies one row per target element and is copied.
        average = new_element != AttributeElement::Corner && new_element != AttributeElement::Value &&
                  element != AttributeElement::Value;
    }
    const auto values = target->ref_all();
    const auto source_at = [&](uint64_t row, size_t j) {
        // An index table may name a row that the value table lacks; this turns such a read into an
        // error.
        if (row >= source_rows)
            throw Error(fmt::format("Attribute row {} is beyond the {} rows of its values", row, source_rows));
        return source_values[row * k + j];
    };
    if (!average) {
        for (uint64_t i = 0; i < n; ++i)
            for (size_t j = 0; j < k; ++j)
                values[i * k + j] = source_at(source_row(i), j);
        return target_id;
    }
    using Wide = internal::Accumulator<ValueType>;
    // The lower bound of 1 keeps the division defined for zero channels.
    const size_t rows = values.size() / std::max<size_t>(k, 1);
    std::vector<Wide> sums(values.size(), Wide{});
    std::vector<uint64_t> counts(rows, 0);
    const IndexMap target_element = element_of_corner(mesh, new_element);
    // Each corner is one sample, so a source row weighs as much as the corners that reach it:
    // corners with 1, 2 and 6 give sum 9, count 3 and mean 3.
    for (uint64_t c = 0; c < n; ++c) {
        const uint64_t t = target_element(c);
        for (size_t j = 0; j < k; ++j)
            sums[t * k + j] += Wide(source_at(source_row(c), j));
        ++counts[t];
    }
    // A vertex without corners has count 0 and must not reach the division.
    for (size_t e = 0; e < rows; ++e)
        for (size_t j = 0; j < k; ++j)
            values[e * k + j] = counts[e] > 0 ? ValueType(sums[e * k + j] / Wide(counts[e])) : ValueType{};
    return target_id;
}

} // namespace

AttributeId map_attribute(Mesh& mesh, AttributeId id, std::string_view new_name, AttributeElement new_element) {
    AttributeId result = invalid_attribute_id();
    internal::visit_value_type(mesh.get_attribute_base(id).get_value_type(), [&](auto value) {
        result = map_attribute_internal<decltype(value)>(mesh, id, new_name, new_element);
    });
    return result;
}

AttributeId map_attribute_in_place(Mesh& mesh, AttributeId id, AttributeElement new_element) {
    // Copied, because the name is still needed after the attribute that carries it is deleted.
    const std::string old(mesh.get_attribute_name(id));
    const std::string temporary = internal::unique_attribute_name(mesh, old + "_");
    const AttributeId new_id = map_attribute(mesh, id, temporary, new_element);
    // The old name is taken until the source is gone, so the deletion has to come before the
    // rename.
    mesh.delete_attribute(old);
    mesh.rename_attribute(temporary, old);
    return new_id;
}

AttributeId map_attribute_in_place(Mesh& mesh, std::string_view name, AttributeElement new_element) {
    return map_attribute_in_place(mesh, mesh.get_attribute_id(name), new_element);
}

} // namespace veltrix
