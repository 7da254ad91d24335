#pragma once

#include "engine/reflect/RTTIObject.h"

namespace morvane {

class Entity;

/// A piece of behaviour on an entity, which owns it. It is enabled, and listed in the scene's registry, while both it
/// and its entity are active.
class Component : public RTTIObject {
    MORVANE_RTTI_OBJECT(Component, RTTIObject);

    Entity* entity() const { return m_entity; }
    bool isActive() const { return m_active; }
    void setActive(bool active);
    bool isEnabled() const { return m_enabled; }

protected:
    Component() = default;

    virtual void onEnable() {}
    virtual void onDisable() {}
    virtual void onParentChanged() {}

private:
    friend class Entity;

    void updateEnabled();
    void setEnabled(bool enabled);

    Entity* m_entity = nullptr;
    bool m_active = true;
    bool m_enabled = false;
    bool m_removed = false;
};

} // namespace morvane
