#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/entity/ComponentRegistry.h"
#include "engine/entity/EntityPtr.h"
#include "engine/reflect/RTTIObject.h"

namespace morvane {

/// Owns the entities and the index of their components. Main thread only.
class MorvaneScene : public RTTIObject {
    MORVANE_RTTI_OBJECT(MorvaneScene, RTTIObject);

    MorvaneScene();
    MorvaneScene(const MorvaneScene&) = delete;
    MorvaneScene& operator=(const MorvaneScene&) = delete;
    ~MorvaneScene() override;

    /// The scene that this thread constructed last, against which archives resolve entity ids; or null.
    static MorvaneScene* current();

    /// A new active root. Handles that were resolved from its id beforehand now lead to it. An id that is absent or
    /// taken is replaced by a fresh one.
    Entity& createEntity(std::string name, EntityId id = kNoEntityId);
    /// Takes the entity and its descendants out of the scene and clears the handle. The next flush deletes them.
    void destroyEntity(EntityPtr& entity);
    void destroyAllEntities();
    /// Called once per frame, at a point where nothing holds a plain pointer to a destroyed object.
    void flushDeferredDeletes();

    Entity* findEntity(EntityId id) const;
    Entity* findEntity(const std::string& name) const;
    /// A handle to the entity of that id, which may be created later.
    EntityPtr resolve(EntityId id);

    ComponentRegistry& componentRegistry() { return m_componentRegistry; }

private:
    friend class Entity;

    using DeferredDeletes = std::vector<std::unique_ptr<RTTIObject>>;

    void destroy(Entity& entity);

    ComponentRegistry m_componentRegistry;
    std::vector<std::unique_ptr<Entity>> m_entities; ///< Oldest first.
    std::unordered_map<std::string, Entity*> m_entitiesByName;
    /// The crumbs of the live entities, and of ids that were resolved before their entity exists.
    std::unordered_map<EntityId, std::shared_ptr<Entity::Crumb>> m_crumbs;
    EntityId m_nextId = 0;
    DeferredDeletes m_deletedEntities;
    DeferredDeletes m_deletedComponents;
};

} // namespace morvane
