#include "engine/entity/Entity.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/entity/EntityPtr.h"
#include "engine/entity/EntityPtrCodec.h"
#include "engine/entity/MorvaneScene.h"
#include "engine/reflect/RTTIBuilder.h"

namespace morvane {

namespace {

/// Beyond this distance from the parent, single precision no longer places things well.
constexpr float kBigPosition = 1'000'000;

} // namespace

MORVANE_REFLECT(Entity, "Entity") {
    type.accessor("Pose", &Entity::pose, &Entity::setPose).flags(AttributeFlag::NotSaved | AttributeFlag::EntityPose);
    type.accessor("AbsPose", &Entity::absPose, &Entity::setAbsPose).flags(AttributeFlag::NotSaved);
    type.accessor(
            "Position", [](const Entity& entity) { return entity.pose().position; }, &Entity::setPosition)
        .omitIfDefault(Vec3());
    type.accessor(
            "Rotation", [](const Entity& entity) { return eulerDegreesFromQuat(entity.pose().rotation); },
            [](Entity& entity, Vec3 degrees) { entity.setOrientation(quatFromEulerDegrees(degrees)); })
        .omitIfDefault(Vec3());
    type.accessor(
            "Orientation", [](const Entity& entity) { return entity.pose().rotation; }, &Entity::setOrientation)
        .omitIfDefault(Quat())
        .flags(AttributeFlag::NotSaved);
    type.accessor(
            "Scale", [](const Entity& entity) { return Vec3(entity.pose().scale); },
            [](Entity& entity, Vec3 scale) { entity.setScale(scale.x); })
        .omitIfDefault(Vec3(1.f));
    type.accessor(
            "Parent", [](const Entity& entity) { return EntityPtr(entity.parent()); },
            [](Entity& entity, EntityPtr parent) { entity.setParent(parent.get(), ReparentMode::KeepLocalPose); })
        .omitIfDefault(EntityPtr());
}

EntityPtr::EntityPtr(const Entity* entity) : m_crumb(entity ? entity->m_crumb : nullptr) {}

Entity::Entity(MorvaneScene& scene, EntityId id, std::string name, std::shared_ptr<Entity::Crumb> crumb)
    : m_scene(scene), m_crumb(std::move(crumb)), m_id(id), m_name(std::move(name)) {
    m_crumb->entity = this;
}

Entity::~Entity() {
    m_components.clear();
    m_crumb->entity = nullptr;
}

const Entity::Absolute& Entity::absolute() const {
    if (!m_absoluteIsStale) return m_absolute;
    Pose pose = m_pose;
    if (m_parent) {
        pose = m_parent->absPose() * m_pose;
        pose.rotation = normalize(pose.rotation);
    }
    m_absolute = {pose, pose.toMatrix(), poseToInverseMatrix(pose)};
    m_absoluteIsStale = false;
    return m_absolute;
}

void Entity::markTransformChanged() {
    if (length(m_pose.position) > kBigPosition) logInfo("big pos");
    if (std::exchange(m_absoluteIsStale, true)) return;
    m_transformVersion = (m_transformVersion + 1) | 1;
    for (Entity* child : m_children) {
        child->markTransformChanged();
    }
}

void Entity::storePose(const Pose& pose) {
    m_pose = pose;
    m_pose.rotation = normalize(pose.rotation);
    markTransformChanged();
}

void Entity::setPose(const Pose& pose) {
    if (pose == m_pose) return;
    storePose(pose);
    if (!m_parent) absolute();
}

void Entity::setAbsPose(const Pose& pose) {
    if (m_parent) {
        storePose(relativePose(m_parent->absPose(), pose));
    } else {
        setPose(pose);
    }
}

void Entity::setPosition(Vec3 position) {
    if (position == m_pose.position) return;
    markTransformChanged();
    m_pose.position = position;
}

void Entity::setOrientation(Quat orientation) {
    if (orientation == m_pose.rotation) return;
    markTransformChanged();
    m_pose.rotation = normalize(orientation);
}

void Entity::setScale(float scale) {
    if (scale == m_pose.scale) return;
    markTransformChanged();
    m_pose.scale = scale;
}

void Entity::setParent(Entity* parent, ReparentMode mode) {
    if (parent == m_parent) return;
    if (!MORVANE_VERIFY(!isAncestorOrSelfOf(parent), "Entity '{}' cannot be its own ancestor", m_name)) return;
    if (!MORVANE_VERIFY(!parent || !(m_destroying || parent->m_destroying), "Parenting a destroyed entity")) return;

    const Pose formerAbsPose = absPose();
    if (m_parent) std::erase(m_parent->m_children, this);
    m_parent = parent;
    if (parent) parent->m_children.push_back(this);
    setDepth(parent ? parent->m_depth + 1 : 0);

    if (mode == ReparentMode::KeepAbsolutePose) setAbsPose(formerAbsPose);
    if (mode == ReparentMode::ResetPose) setPose({});

    setActivity(&Entity::m_parentActive, !parent || parent->isActiveInHierarchy());
    for (Component* component : snapshotComponents()) {
        component->onParentChanged();
    }
}

bool Entity::isAncestorOrSelfOf(const Entity* entity) const {
    while (entity && entity != this) {
        entity = entity->m_parent;
    }
    return entity == this;
}

void Entity::setDepth(int depth) {
    m_depth = depth;
    markTransformChanged();
    for (Entity* child : m_children) {
        child->setDepth(depth + 1);
    }
}

std::vector<Entity*> Entity::releaseChildren() {
    for (Entity* child : m_children) {
        child->m_parent = nullptr;
        child->setDepth(0);
    }
    return std::exchange(m_children, {});
}

// The condition falls only after the deactivation, so that its handlers still see the entity as active.
void Entity::setActivity(bool Entity::* condition, bool value) {
    if (this->*condition == value) return;
    if (isActiveInHierarchy()) deactivate();
    this->*condition = value;
    if (isActiveInHierarchy()) activate();
}

void Entity::activate() {
    for (Component* component : snapshotComponents()) {
        component->updateEnabled();
    }
    for (Entity* child : std::vector(m_children)) {
        if (child->m_parent == this) child->setActivity(&Entity::m_parentActive, isActiveInHierarchy());
    }
}

void Entity::deactivate() {
    // Handlers may add and remove components, so the search for one that is left starts afresh each time.
    std::unordered_set<const Component*> visited;
    const auto visit = [&](const auto& component) { return visited.insert(component.get()).second; };
    for (auto next = std::ranges::find_if(m_components, visit); next != m_components.end();
         next = std::ranges::find_if(m_components, visit)) {
        (*next)->setEnabled(false);
    }
    for (Entity* child : std::vector(m_children)) {
        if (child->m_parent == this) child->setActivity(&Entity::m_parentActive, false);
    }
}

std::vector<Component*> Entity::snapshotComponents() const {
    std::vector<Component*> snapshot;
    for (const auto& component : m_components) {
        snapshot.push_back(component.get());
    }
    return snapshot;
}

Component& Entity::addComponent(std::unique_ptr<Component> component) {
    Component& added = *m_components.emplace_back(std::move(component));
    added.m_entity = this;
    added.updateEnabled();
    return added;
}

void Entity::removeComponent(Component& component) {
    if (component.m_entity != this || std::exchange(component.m_removed, true)) return;
    component.updateEnabled();
    component.m_entity = nullptr;
    const auto owner = std::ranges::find(m_components, &component, &std::unique_ptr<Component>::get);
    m_scene.m_deletedComponents.push_back(std::move(*owner));
    m_components.erase(owner);
}

} // namespace morvane
