#include "engine/entity/ComponentRegistry.h"

#include "engine/entity/Component.h"
#include "engine/reflect/RTTIClass.h"

namespace morvane {

void ComponentRegistry::add(Component& component) {
    for (const RTTIClass* node = &component.getRTTIClass(); node != &Component::rttiClass(); node = node->parent()) {
        Listing& listing = m_listings[node];
        listing.components.push_back(&component);
        call(listing.onAdded, component);
    }
}

void ComponentRegistry::remove(Component& component) {
    for (const RTTIClass* node = &component.getRTTIClass(); node != &Component::rttiClass(); node = node->parent()) {
        Listing& listing = m_listings[node];
        if (std::erase(listing.components, &component) > 0) call(listing.onRemoved, component);
    }
}

std::span<Component* const> ComponentRegistry::components(const RTTIClass& componentClass) const {
    const auto found = m_listings.find(&componentClass);
    if (found == m_listings.end()) return {};
    return found->second.components;
}

void ComponentRegistry::subscribeAdded(const RTTIClass& componentClass, Callback callback) {
    Listing& listing = m_listings[&componentClass];
    for (Component* component : std::vector(listing.components)) {
        callback(*component);
    }
    listing.onAdded.push_back(std::move(callback));
}

void ComponentRegistry::subscribeRemoved(const RTTIClass& componentClass, Callback callback) {
    m_listings[&componentClass].onRemoved.push_back(std::move(callback));
}

void ComponentRegistry::call(const Callbacks& callbacks, Component& component) {
    for (size_t i = 0, count = callbacks.size(); i < count; ++i) {
        callbacks[i](component);
    }
}

} // namespace morvane
