#include "engine/reflect/Property.h"

#include "engine/core/Log.h"
#include "engine/core/RedrawRequest.h"
#include "engine/math/Color.h"
#include "engine/math/Vec.h"
#include "engine/reflect/PropertyDefinition.h"
#include "engine/reflect/PropsStore.h"

namespace morvane {
namespace {

PropertyMap& editableRegistry(PropertyKind kind) {
    // Never destroyed: properties with static storage leave it in any order while the process ends.
    static auto &config = *new PropertyMap, &user = *new PropertyMap;
    return kind == PropertyKind::User ? user : config;
}

} // namespace

const PropertyMap& propertyRegistry(PropertyKind kind) {
    return editableRegistry(kind);
}

BaseProperty::BaseProperty(PropertyKind kind, std::string_view name) : m_kind(kind), m_name(name) {
    editableRegistry(kind)[m_name] = this;
}

BaseProperty::~BaseProperty() {
    PropertyMap& registry = editableRegistry(m_kind);
    if (const auto entry = registry.find(m_name); entry != registry.end() && entry->second == this)
        registry.erase(entry);
}

void BaseProperty::markStoreChanged() const {
    if (PropsStore* store = propsStore(m_kind)) store->markChanged();
    // Settings shape the picture; those that do not are changed too rarely to matter.
    requestRedraw();
}

template class DeclaredProperty<bool>;
template class DeclaredProperty<int>;
template class DeclaredProperty<unsigned>;
template class DeclaredProperty<float>;
template class DeclaredProperty<std::string>;
template class DeclaredProperty<std::optional<std::string>>;
template class DeclaredProperty<std::vector<std::string>>;
template class DeclaredProperty<Vec2i>;
template class DeclaredProperty<color3>;
template class DeclaredProperty<hsvcolor>;
template class DeclaredProperty<LogLevel>;

} // namespace morvane
