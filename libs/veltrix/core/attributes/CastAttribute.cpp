#include "libs/veltrix/core/attributes/CastAttribute.h"

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/internal/VisitValueType.h"

namespace veltrix {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;

/// Puts an attribute taken out of the mesh back under its name, in place of the one created for its converted values,
/// if that creation got so far. Freed ids are reused last freed first, so it regains the id it had. Taking an attribute
/// out does not keep its shrink policy, which the caller read before.
template <typename Source>
void restore_attribute(Mesh& mesh, const std::string& name, Attribute<Source>& exported, AttributeShrinkPolicy shrink) {
    if (mesh.has_attribute(name)) mesh.delete_attribute(name);
    const AttributeId id = mesh.create_attribute<Source>(name, exported.get_element_type(), exported.get_usage(),
                                                         exported.get_num_channels());
    Attribute<Source>& restored = mesh.ref_attribute<Source>(id);
    restored = std::move(exported);
    restored.set_shrink_policy(shrink);
}

template <typename Source>
void restore_indexed_attribute(Mesh& mesh, const std::string& name, IndexedAttribute<Source, uint32_t>& exported,
                               AttributeShrinkPolicy values_shrink, AttributeShrinkPolicy indices_shrink) {
    if (mesh.has_attribute(name)) mesh.delete_attribute(name);
    const AttributeId id = mesh.create_attribute<Source>(name, AttributeElement::Indexed, exported.get_usage(),
                                                         exported.get_num_channels());
    auto& restored = mesh.ref_indexed_attribute<Source>(id);
    restored.values() = std::move(exported.values());
    restored.values().set_shrink_policy(values_shrink);
    restored.indices() = std::move(exported.indices());
    restored.indices().set_shrink_policy(indices_shrink);
}

} // namespace

template <typename Target>
AttributeId cast_attribute(Mesh& mesh, std::string_view name) {
    const AttributeId id = mesh.get_attribute_id(name);
    const AttributeBase& base = mesh.get_attribute_base(id);
    if (base.get_value_type() == attribute_value_type_code<Target>) {
        logger().warn("Target value type is the same as source value type. Nothing to do.");
        return id;
    }
    // The mesh's own copy of the name goes with the attribute.
    const std::string owned(name);
    const AttributeElement element = base.get_element_type();
    AttributeId result = invalid_attribute_id();
    // The old attribute leaves the mesh whole and its converted contents take its place. A conversion that fails, or a
    // usage that the target type cannot carry, puts it back as it was, so no value is lost.
    internal::visit_value_type(base.get_value_type(), [&](auto value) {
        using Source = decltype(value);
        if (element == AttributeElement::Indexed) {
            const auto& stored = mesh.get_indexed_attribute<Source>(id);
            const AttributeShrinkPolicy values_shrink = stored.values().get_shrink_policy();
            const AttributeShrinkPolicy indices_shrink = stored.indices().get_shrink_policy();
            const auto exported =
                mesh.delete_and_export_indexed_attribute<Source>(owned, AttributeExportPolicy::KeepExternal);
            try {
                result = mesh.create_attribute<Target>(owned, AttributeElement::Indexed, exported->get_usage(),
                                                       exported->get_num_channels());
                auto& created = mesh.ref_indexed_attribute<Target>(result);
                created.values().assign_cast_from(exported->values());
                created.indices() = exported->indices();
            } catch (...) {
                restore_indexed_attribute(mesh, owned, *exported, values_shrink, indices_shrink);
                throw;
            }
        } else {
            const AttributeShrinkPolicy shrink = mesh.get_attribute<Source>(id).get_shrink_policy();
            const auto exported = mesh.delete_and_export_attribute<Source>(
                owned, AttributeDeletePolicy::ErrorIfReserved, AttributeExportPolicy::KeepExternal);
            try {
                result =
                    mesh.create_attribute<Target>(owned, element, exported->get_usage(), exported->get_num_channels());
                mesh.ref_attribute<Target>(result).assign_cast_from(*exported);
            } catch (...) {
                restore_attribute(mesh, owned, *exported, shrink);
                throw;
            }
        }
    });
    return result;
}

template AttributeId cast_attribute<float>(Mesh&, std::string_view);

} // namespace veltrix
