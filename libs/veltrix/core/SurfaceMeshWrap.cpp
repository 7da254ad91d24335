/*
 * Lets a mesh take its vertices, facets or attributes from buffers supplied by the caller. Buffer
 * lengths are checked first, then the matching attribute wraps the buffer; for vertices and facets
 * the mesh is resized to the new counts as well. Facets of one size need only a vertex table,
 * while mixed sizes also need offsets and a corner-to-facet table, which are created or deleted
 * when the mesh changes between the two. Other attributes are measured against the current mesh,
 * so the vertices and facets they describe have to be in place before them.
 */
#include <utility>

#include <fmt/format.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/SafeCast.h"
#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix {

// Size checks multiply in 64 bits: a product wrapped to 32 bits would let a short buffer pass. Each check is named
// by the condition that it stands for.

template <typename S, typename I>
AttributeId SurfaceMesh<S, I>::wrap_as_vertices(std::span<S> vertices_view, I num_vertices) {
    // A longer buffer is accepted; a shorter one fails here, before the mesh is touched.
    VELTRIX_ASSERT_NAMED(vertices_view.size() >= uint64_t{num_vertices} * get_dimension(),
                         "vertices_view.size() >= num_vertices * get_dimension()");
    const AttributeId id = m_reserved_ids.vertex_to_position();
    // A std::span carries no ownership, so keeping the buffer alive is left to the caller.
    write<S>(id).wrap(vertices_view, num_vertices);
    resize_vertices_internal(num_vertices);
    return id;
}

template <typename S, typename I>
AttributeId SurfaceMesh<S, I>::wrap_as_const_vertices(SharedSpan<const S> shared_vertices, I num_vertices) {
    VELTRIX_ASSERT_NAMED(shared_vertices.size() >= uint64_t{num_vertices} * get_dimension(),
                         "shared_vertices.size() >= num_vertices * get_dimension()");
    const AttributeId id = m_reserved_ids.vertex_to_position();
    write<S>(id).wrap_const(shared_vertices, num_vertices);
    resize_vertices_internal(num_vertices);
    return id;
}

// Both facet paths call this before they change the mesh, so a refusal leaves it as it was.
template <typename S, typename I>
void SurfaceMesh<S, I>::check_wrappable_facets() const {
    // Edges over other facets would describe a mesh that is no longer there.
    VELTRIX_ASSERT_MSG(!has_edges(), "Cannot wrap facets of a mesh with edge/connectivity information");
}

// Common path for facets of one size. The callback gets the corner-to-vertex attribute and the
// corner count, and decides between writable and read-only wrapping.
template <typename S, typename I>
AttributeId SurfaceMesh<S, I>::wrap_regular_facets_internal(I num_facets, I vertex_per_facet,
                                                            function_ref<void(Attribute<I>&, I)> wrap_corners) {
    check_wrappable_facets();
    // The product is formed in 64 bits before it is narrowed: 1,500,000,000 facets of 3 vertices
    // make 4,500,000,000 corners, more than a 32-bit index can count.
    const I numCorners = safe_cast<I>(uint64_t{num_facets} * vertex_per_facet);
    // With one facet size, the facet of a corner follows from dividing by that size, so the two
    // lookup tables are dropped.
    if (!is_regular()) {
        delete_reserved_attribute_internal("$facet_to_first_corner");
        delete_reserved_attribute_internal("$corner_to_facet");
    }
    m_vertex_per_facet = vertex_per_facet;
    const AttributeId id = m_reserved_ids.corner_to_vertex();
    wrap_corners(write<I>(id), numCorners);
    resize_facets_internal(num_facets);
    resize_corners_internal(numCorners);
    return id;
}

template <typename S, typename I>
AttributeId SurfaceMesh<S, I>::wrap_as_facets(std::span<I> facets_view, I num_facets, I vertex_per_facet) {
    // In 32 bits, 1,500,000,000 facets of 3 would wrap to 205,032,704, and a buffer of that length
    // would pass.
    VELTRIX_ASSERT_NAMED(facets_view.size() >= uint64_t{num_facets} * vertex_per_facet,
                         "facets_view.size() >= num_facets * vertex_per_facet");
    return wrap_regular_facets_internal(num_facets, vertex_per_facet, [&](Attribute<I>& corners, I num_corners) {
        corners.wrap(facets_view, num_corners);
    });
}

template <typename S, typename I>
AttributeId SurfaceMesh<S, I>::wrap_as_const_facets(SharedSpan<const I> shared_facets, I num_facets,
                                                    I vertex_per_facet) {
    VELTRIX_ASSERT_NAMED(shared_facets.size() >= uint64_t{num_facets} * vertex_per_facet,
                         "shared_facets.size() >= num_facets * vertex_per_facet");
    return wrap_regular_facets_internal(num_facets, vertex_per_facet, [&](Attribute<I>& corners, I num_corners) {
        corners.wrap_const(shared_facets, num_corners);
    });
}

template <typename S, typename I>
AttributeId SurfaceMesh<S, I>::wrap_as_const_facets(SharedSpan<const I> offsets, I num_facets,
                                                    SharedSpan<const I> facets, I num_corners) {
    return wrap_as_facets_internal(std::move(offsets), num_facets, std::move(facets), num_corners);
}

template <typename S, typename I>
AttributeId SurfaceMesh<S, I>::wrap_as_facets_internal(SharedSpan<const I> offsets, I num_facets,
                                                       SharedSpan<const I> facets, I num_corners) {
    VELTRIX_ASSERT(facets.size() >= num_corners);
    // One start per facet is enough, with no closing entry required. The loop below reads
    // num_facets offsets and relies on this check.
    VELTRIX_ASSERT(offsets.size() >= num_facets);
    check_wrappable_facets();
    // Offsets come from files: they decide where the corner table is written, so they are checked first.
    I previous = 0;
    // Starts may not decrease or exceed the corner count, and two equal starts mean an empty
    // facet. With 10 corners, 0, 3, 3, 7 passes and facet 1 has no corners, whereas 0, 5, 4 fails
    // at facet 2 because 4 is less than 5.
    for (I f = 0; f < num_facets; ++f) {
        const I offset = offsets.data()[f];
        VELTRIX_ASSERT_MSG(offset >= previous && offset <= num_corners,
                           fmt::format("Facet {} starts at corner {}, after {} and within {} corners", f, offset,
                                       previous, num_corners));
        previous = offset;
    }
    m_vertex_per_facet = 0;
    if (is_regular()) {
        // The new ids go straight into the reserved slots, because facet_to_first_corner() is
        // asked for one of them just below.
        m_reserved_ids.items[2] = create_attribute_internal<I>("$facet_to_first_corner", AttributeElement::Facet,
                                                               AttributeUsage::CornerIndex, 1);
        m_reserved_ids.items[3] =
            create_attribute_internal<I>("$corner_to_facet", AttributeElement::Corner, AttributeUsage::FacetIndex, 1);
    }
    write<I>(m_reserved_ids.facet_to_first_corner()).wrap_const(offsets, num_facets);
    resize_facets_internal(num_facets);
    const AttributeId id = m_reserved_ids.corner_to_vertex();
    write<I>(id).wrap_const(facets, num_corners);
    resize_corners_internal(num_corners);
    // Derives the corner-to-facet table from the offsets, so the offsets and the corner count must
    // be in place first.
    compute_corner_to_facet_internal(0, num_facets);
    return id;
}

template <typename S, typename I>
template <typename ValueType>
AttributeId SurfaceMesh<S, I>::wrap_as_const_attribute(std::string_view name, AttributeElement element,
                                                       AttributeUsage usage, size_t num_channels,
                                                       SharedSpan<const ValueType> values) {
    VELTRIX_ASSERT_MSG(element != AttributeElement::Indexed, "Element type must not be Indexed");
    // Names starting with $ belong to the mesh. Corner renumbering picks some attributes by such
    // names, so a caller's attribute under one of them would be treated as connectivity.
    VELTRIX_ASSERT_MSG(!starts_with(name, "$"), fmt::format("Attribute name is reserved: {}", name));
    // The number of values comes from the mesh's current count for this element, so the buffer
    // must cover the elements present at the time of the call.
    return wrap_as_attribute_internal<ValueType>(name, element, usage, get_num_elements_internal(element), num_channels,
                                                 values, {});
}

template <typename S, typename I>
template <typename ValueType>
AttributeId SurfaceMesh<S, I>::wrap_as_const_indexed_attribute(std::string_view name, AttributeUsage usage,
                                                               size_t num_values, size_t num_channels,
                                                               SharedSpan<const ValueType> values,
                                                               SharedSpan<const I> indices) {
    VELTRIX_ASSERT_MSG(!starts_with(name, "$"), fmt::format("Attribute name is reserved: {}", name));
    // num_values may differ from the corner count, because corners reach the values through the
    // indices.
    return wrap_as_attribute_internal<ValueType>(name, AttributeElement::Indexed, usage, num_values, num_channels,
                                                 values, indices);
}

template <typename S, typename I>
template <typename ValueType>
AttributeId SurfaceMesh<S, I>::wrap_as_attribute_internal(std::string_view name, AttributeElement element,
                                                          AttributeUsage usage, size_t num_values, size_t num_channels,
                                                          SharedSpan<const ValueType> values,
                                                          SharedSpan<const I> indices) {
    using _ValueType_ = ValueType;
    // Renumbering rewrites only values of the mesh's index type, so an index attribute of another
    // type would keep old numbers after a removal. The extra parentheses keep the comma from
    // splitting the macro argument.
    if (is_index_usage(usage)) VELTRIX_ASSERT((std::is_same_v<_ValueType_, Index>));
    // Dividing avoids a product that could overflow: 10 values in 3 channels give 10 / 3 = 3, so 3
    // elements fit and 4 do not. Zero channels are let through first, as they would divide by
    // zero.
    VELTRIX_ASSERT_NAMED(num_channels == 0 || values.size() / num_channels >= num_values,
                         "values.size() >= num_values * num_channels");
    if (element != AttributeElement::Indexed) {
        const AttributeId id = create_attribute_internal<ValueType>(name, element, usage, num_channels);
        ref_attribute<ValueType>(id).wrap_const(values, num_values);
        return id;
    }
    const size_t num_corners = m_num_corners;
    // One index per corner is needed. The check precedes the creation, so a short buffer leaves no
    // half-filled attribute behind.
    VELTRIX_ASSERT(indices.size() >= num_corners);
    const AttributeId id = create_attribute_internal<ValueType>(name, element, usage, num_channels);
    auto& attribute = ref_indexed_attribute<ValueType>(id);
    attribute.values().wrap_const(values, num_values);
    attribute.indices().wrap_const(indices, num_corners);
    return id;
}

using Mesh32f = SurfaceMesh<float, uint32_t>;
template AttributeId Mesh32f::wrap_as_vertices(std::span<float>, uint32_t);
template AttributeId Mesh32f::wrap_as_const_vertices(SharedSpan<const float>, uint32_t);
template AttributeId Mesh32f::wrap_as_facets(std::span<uint32_t>, uint32_t, uint32_t);
template AttributeId Mesh32f::wrap_as_const_facets(SharedSpan<const uint32_t>, uint32_t, uint32_t);
template AttributeId Mesh32f::wrap_as_const_facets(SharedSpan<const uint32_t>, uint32_t, SharedSpan<const uint32_t>,
                                                   uint32_t);
template AttributeId Mesh32f::wrap_as_facets_internal(SharedSpan<const uint32_t>, uint32_t, SharedSpan<const uint32_t>,
                                                      uint32_t);
template void Mesh32f::check_wrappable_facets() const;
template AttributeId Mesh32f::wrap_regular_facets_internal(uint32_t, uint32_t,
                                                           function_ref<void(Attribute<uint32_t>&, uint32_t)>);

// The member templates are defined in this source file, so a further value type that other sources
// are to wrap needs its own line below.
#define VELTRIX_INSTANTIATE_WRAPPING(Type)                                                                             \
    template AttributeId Mesh32f::wrap_as_const_attribute<Type>(std::string_view, AttributeElement, AttributeUsage,    \
                                                                size_t, SharedSpan<const Type>);                       \
    template AttributeId Mesh32f::wrap_as_const_indexed_attribute<Type>(                                               \
        std::string_view, AttributeUsage, size_t, size_t, SharedSpan<const Type>, SharedSpan<const uint32_t>);         \
    template AttributeId Mesh32f::wrap_as_attribute_internal<Type>(std::string_view, AttributeElement, AttributeUsage, \
                                                                   size_t, size_t, SharedSpan<const Type>,             \
                                                                   SharedSpan<const uint32_t>);
VELTRIX_INSTANTIATE_WRAPPING(int32_t)
VELTRIX_INSTANTIATE_WRAPPING(float)
VELTRIX_INSTANTIATE_WRAPPING(double)
#undef VELTRIX_INSTANTIATE_WRAPPING

} // namespace veltrix
