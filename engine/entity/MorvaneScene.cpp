/*
 * Creates entities, finds them by id or name, and ends them in two steps: destroying takes an
 * entity out of the list and both indexes and queues it, flushing deletes what is queued. Handles
 * and the scene share one crumb per id, so a handle can be made before its entity exists. The
 * scene constructed last on a thread is the one its archives resolve against.
 */
#include "engine/entity/MorvaneScene.h"

#include <algorithm>
#include <utility>

#include "engine/entity/Entity.h"
#include "engine/reflect/RTTIBuilder.h"

namespace morvane {

namespace {

/// Destructors may queue more objects; what is left after this many passes waits for the next flush.
constexpr int kMaxDeletePasses = 3;

thread_local MorvaneScene* t_currentScene = nullptr;

} // namespace

MORVANE_REFLECT(MorvaneScene, "MorvaneScene") {
    type.noFactory();
}

MorvaneScene::MorvaneScene() {
    t_currentScene = this;
}

MorvaneScene::~MorvaneScene() {
    destroyAllEntities();
    flushDeferredDeletes();
    // A scene constructed later may have taken the slot, and must keep it.
    if (t_currentScene == this) t_currentScene = nullptr;
}

MorvaneScene* MorvaneScene::current() {
    return t_currentScene;
}

Entity& MorvaneScene::createEntity(std::string name, EntityId id) {
    if (id == kNoEntityId || findEntity(id)) {
        // Ids that were only resolved are skipped too, or a waiting handle would lead to an
        // unrelated entity. With 0 and 1 in the map and the counter at 0, the new id is 2.
        do {
            id = m_nextId++;
        } while (m_crumbs.contains(id));
    }
    Entity& entity = *m_entities.emplace_back(new Entity(*this, id, std::move(name), resolve(id).m_crumb));
    m_entitiesByName[entity.name()] = &entity;
    return entity;
}

void MorvaneScene::destroyEntity(EntityPtr& entity) {
    if (Entity* target = std::exchange(entity, {}).get()) destroy(*target);
}

void MorvaneScene::destroyAllEntities() {
    while (!m_entities.empty()) {
        Entity* root = m_entities.front().get();
        while (root->parent()) {
            root = root->parent();
        }
        destroy(*root);
    }
}

void MorvaneScene::destroy(Entity& entity) {
    if (entity.m_destroying) return;
    // Set before anything else, so that a nested call for the same entity returns at once.
    entity.m_destroying = true;
    for (Entity* child : entity.releaseChildren()) {
        destroy(*child);
    }
    entity.deactivate();
    entity.setParent(nullptr, ReparentMode::KeepLocalPose);

    const auto owner = std::ranges::find(m_entities, &entity, &std::unique_ptr<Entity>::get);
    // Only the ownership moves, so `entity` stays valid for the lines below.
    m_deletedEntities.push_back(std::move(*owner));
    m_entities.erase(owner);
    m_crumbs.erase(entity.id());
    // A younger entity of the same name may hold the entry by now.
    if (findEntity(entity.name()) == &entity) m_entitiesByName.erase(entity.name());
}

void MorvaneScene::flushDeferredDeletes() {
    for (DeferredDeletes* queue : {&m_deletedEntities, &m_deletedComponents}) {
        for (int pass = 0; pass < kMaxDeletePasses && !queue->empty(); ++pass) {
            // The queue is emptied before its objects die, so destructors can append to it without
            // disturbing this loop.
            for (auto& object : std::exchange(*queue, {})) {
                object.reset();
            }
        }
    }
}

Entity* MorvaneScene::findEntity(EntityId id) const {
    const auto found = m_crumbs.find(id);
    return found == m_crumbs.end() ? nullptr : found->second->entity;
}

Entity* MorvaneScene::findEntity(const std::string& name) const {
    const auto found = m_entitiesByName.find(name);
    return found == m_entitiesByName.end() ? nullptr : found->second;
}

EntityPtr MorvaneScene::resolve(EntityId id) {
    if (id == kNoEntityId) return {};
    auto& crumb = m_crumbs[id];
    if (!crumb) crumb = std::make_shared<Entity::Crumb>();
    return EntityPtr(crumb);
}

} // namespace morvane
