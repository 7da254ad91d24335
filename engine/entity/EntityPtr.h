#pragma once

#include <memory>

#include "engine/entity/Entity.h"

namespace morvane {

/// A handle that reads as null once its entity has been deleted.
class EntityPtr {
public:
    EntityPtr() = default;
    EntityPtr(const Entity* entity);

    Entity* get() const { return m_crumb ? m_crumb->entity : nullptr; }
    Entity* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const EntityPtr& other) const { return get() == other.get(); }

private:
    friend class Entity;
    friend class MorvaneScene;

    explicit EntityPtr(std::shared_ptr<Entity::Crumb> crumb) : m_crumb(std::move(crumb)) {}

    std::shared_ptr<Entity::Crumb> m_crumb;
};

} // namespace morvane
