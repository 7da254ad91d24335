#pragma once

#include <cstdint>
#include <memory>

namespace morvane {

class Entity;

using EntityId = uint64_t;
inline constexpr EntityId kNoEntityId = ~EntityId{0};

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

    /// What all handles to one entity share. It may exist before the entity does, and after.
    struct Crumb {
        Entity* entity = nullptr;
    };

    explicit EntityPtr(std::shared_ptr<Crumb> crumb) : m_crumb(std::move(crumb)) {}

    std::shared_ptr<Crumb> m_crumb;
};

} // namespace morvane
