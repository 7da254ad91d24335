#include "libs/veltrix/core/attributes/CastAttribute.h"

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/internal/VisitValueType.h"

namespace veltrix {

template <typename Target>
AttributeId cast_attribute(SurfaceMesh<float, uint32_t>& mesh, std::string_view name) {
    const AttributeId id = mesh.get_attribute_id(name);
    const AttributeBase& base = mesh.get_attribute_base(id);
    if (base.get_value_type() == attribute_value_type_code<Target>) {
        logger().warn("Target value type is the same as source value type. Nothing to do.");
        return id;
    }
    const std::string owned(name);
    AttributeId result = invalid_attribute_id();
    internal::visit_value_type(base.get_value_type(), [&](auto value) {
        using Source = decltype(value);
        if (base.get_element_type() == AttributeElement::Indexed) {
            const auto& source = mesh.get_indexed_attribute<Source>(id);
            // Converted before anything leaves the mesh: a conversion that fails loses no value.
            Attribute<Target> values = Attribute<Target>::cast_from(source.values());
            const Attribute<uint32_t> indices = source.indices();
            const AttributeUsage usage = source.get_usage();
            const size_t channels = source.get_num_channels();
            mesh.delete_attribute(owned);
            result = mesh.create_attribute<Target>(owned, AttributeElement::Indexed, usage, channels);
            auto& created = mesh.ref_indexed_attribute<Target>(result);
            created.values() = std::move(values);
            created.indices() = indices;
        } else {
            Attribute<Target> converted = Attribute<Target>::cast_from(mesh.get_attribute<Source>(id));
            const AttributeElement element = base.get_element_type();
            const AttributeUsage usage = base.get_usage();
            const size_t channels = base.get_num_channels();
            mesh.delete_attribute(owned);
            result = mesh.create_attribute<Target>(owned, element, usage, channels);
            mesh.ref_attribute<Target>(result) = std::move(converted);
        }
    });
    return result;
}

template AttributeId cast_attribute<float>(SurfaceMesh<float, uint32_t>&, std::string_view);

} // namespace veltrix
