#include "engine/entity/Component.h"

#include "engine/entity/Entity.h"
#include "engine/entity/MorvaneScene.h"
#include "engine/reflect/RTTIBuilder.h"

namespace morvane {

MORVANE_REFLECT(Component, "Component") {
    type.accessor("Active", &Component::isActive, &Component::setActive).omitIfDefault(true);
}

void Component::setActive(bool active) {
    m_active = active;
    updateEnabled();
}

void Component::updateEnabled() {
    setEnabled(m_active && !m_removed && m_entity && m_entity->isActiveInHierarchy());
}

void Component::setEnabled(bool enabled) {
    if (m_enabled == enabled) return;
    m_enabled = enabled;
    ComponentRegistry& registry = m_entity->scene().componentRegistry();
    if (enabled) {
        registry.add(*this);
        onEnable();
    } else {
        onDisable();
        registry.remove(*this);
    }
}

} // namespace morvane
