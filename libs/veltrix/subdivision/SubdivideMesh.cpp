/*
 * Turns a mesh and a set of options into a refined mesh by deciding which attributes take part and
 * then handing the work to one of two refinement paths. The selection is sorted into three id
 * lists: smooth vertex, linear vertex and face-varying. The same lists go first to the topology
 * refiner's construction and then to the refinement itself, so both see the attributes in one
 * order. Unsuitable attributes raise an error when they were named explicitly and are merely
 * logged when the selection covers everything.
 */
#include "libs/veltrix/subdivision/SubdivideMesh.h"

#include <algorithm>
#include <type_traits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/TypeNames.h"
#include "libs/veltrix/core/internal/VisitValueType.h"
#include "libs/veltrix/subdivision/internal/Refinement.h"

namespace veltrix::subdivision {

namespace {

using internal::Mesh;

bool contains(const std::vector<AttributeId>& ids, AttributeId id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Positions open the smooth list whatever the selection type, so geometry is refined even with
// None. The other attributes are appended in the mesh's enumeration order, and that order later
// fixes the face-varying channel numbers.
InterpolatedAttributeIds collect_interpolated_attribute_ids(const Mesh& mesh, const InterpolatedAttributes& selection) {
    InterpolatedAttributeIds result;
    result.smooth_vertex_attributes.push_back(mesh.get_reserved_ids().vertex_to_position());
    const SelectionType type = selection.selection_type;
    if (type != SelectionType::Selected && !selection.smooth_attributes.empty())
        logger().warn("Ignoring smooth_attributes list because selection_type is not 'Selected'.");
    if (type == SelectionType::None && !selection.linear_attributes.empty())
        logger().warn("Ignoring linear_attributes list because selection_type is 'None'.");
    // With None the result holds the position id alone, and entries in the linear or smooth lists
    // cannot cause an error because no attribute is examined.
    if (type == SelectionType::None) return result;

    mesh.seq_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        // Reserved attributes are passed over even when they are listed; the positions were
        // already added by id above.
        if (Mesh::attr_name_is_reserved(name)) return;
        bool smooth_listed = contains(selection.smooth_attributes, id);
        const bool linear_listed = contains(selection.linear_attributes, id);
        const bool listed = smooth_listed || linear_listed;
        if (smooth_listed && linear_listed)
            logger().warn("Attribute '{}' is both smooth and linear. Defaulting to smooth.", name);
        const auto& attr = mesh.get_attribute_base(id);
        // The visitor receives a dummy value whose type is the attribute's value type. Only that
        // type matters, and it lets the floating-point test be settled at compile time. A return
        // inside the visitor ends the work for this attribute, not the whole enumeration.
        veltrix::internal::visit_value_type(attr.get_value_type(), [&](auto zero) {
            using ValueType = decltype(zero);
            if constexpr (!std::is_floating_point_v<ValueType>) {
                // Naming an attribute is a firm request, so a type that cannot be interpolated is
                // an error. An integer attribute merely swept up by All is skipped with a debug
                // message, and under Selected an unlisted one is passed over silently.
                if (listed)
                    throw Error(
                        fmt::format("Interpolated attribute '{}' (id: {}) type must be float or double. "
                                    "Received: {}",
                                    name, id, value_type_name<ValueType>()));
                if (type == SelectionType::All)
                    logger().debug("Skipping attribute '{}' (id: {}) with incompatible value type: {}", name, id,
                                   value_type_name<ValueType>());
            } else {
                if (!listed && type == SelectionType::Selected) return;
                // Unlisted attributes get here only under All and default to smooth. For example,
                // under All with id 7 in the linear list and id 8 in neither, 7 gives false and
                // becomes linear, while 8 gives true and becomes smooth. An id in both lists is
                // smooth as well.
                const bool smooth = smooth_listed || !listed;
                switch (attr.get_element_type()) {
                    case AttributeElement::Vertex:
                        if (smooth) {
                            logger().debug("Interpolating smooth vertex attribute '{}'.", name);
                            result.smooth_vertex_attributes.push_back(id);
                        } else {
                            logger().debug("Interpolating linear vertex attribute '{}'", name);
                            result.linear_vertex_attributes.push_back(id);
                        }
                        break;
                    // Indexed attributes share one list: the smooth or linear choice made above
                    // has no effect on them.
                    case AttributeElement::Indexed:
                        logger().debug("Interpolating indexed attribute '{}'.", name);
                        result.face_varying_attributes.push_back(id);
                        break;
                    default:
                        // The same strictness as for value types: an element type other than
                        // Vertex or Indexed fails if it was listed and is skipped otherwise.
                        if (listed)
                            throw Error(
                                fmt::format("Requested interpolation of a attribute '{}' (id: {}), which has "
                                            "unsupported element type '{}'.",
                                            name, id, to_string(attr.get_element_type())));
                        logger().debug("Skipping attribute '{}' (id: {}) with unsupported element type: {}", name, id,
                                       to_string(attr.get_element_type()));
                }
            }
        });
    });
    return result;
}

} // namespace

Mesh subdivide_mesh(const Mesh& mesh, const SubdivisionOptions& options) {
    // One zero count is enough, so a mesh with 5 vertices and no facets is copied too. This comes
    // before the attribute selection is examined, so listed attributes of an unsuitable type do
    // not raise an error for such a mesh.
    if (mesh.get_num_vertices() == 0 || mesh.get_num_facets() == 0) {
        logger().debug("[subdivide_mesh] Input mesh has no facet or vertices. Returning a copy.");
        return mesh;
    }
    const InterpolatedAttributeIds ids = collect_interpolated_attribute_ids(mesh, options.interpolated_attributes);
    // The refiner must be built from the same ids that are passed on below, because face-varying
    // values are looked up by channel number, counted along that list. The refiner belongs to this
    // call, and the chosen path may refine it in place.
    const internal::TopologyRefinerPtr refiner = internal::make_topology_refiner(mesh, options, ids);
    if (options.refinement == RefinementType::Uniform) return internal::subdivide_uniform(mesh, *refiner, ids, options);
    return internal::subdivide_edge_adaptive(mesh, *refiner, ids, options);
}

} // namespace veltrix::subdivision
