#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/entity/Component.h"
#include "engine/math/Pose.h"

namespace morvane {

class MorvaneScene;

using EntityId = uint64_t;
inline constexpr EntityId kNoEntityId = ~EntityId{0};

enum class ReparentMode {
    KeepAbsolutePose,
    KeepLocalPose,
    ResetPose, ///< The local pose becomes the identity.
};

/// A node of the scene's tree of transforms, carrying components. Its scene creates and owns it.
class Entity final : public RTTIObject {
    MORVANE_RTTI_OBJECT(Entity, RTTIObject);

    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;
    ~Entity() override;

    MorvaneScene& scene() const { return m_scene; }
    EntityId id() const { return m_id; }
    const std::string& name() const { return m_name; }

    /// Relative to the parent.
    const Pose& pose() const { return m_pose; }
    const Pose& absPose() const { return absolute().pose; }
    const Mat4& absMatrix() const { return absolute().matrix; }
    const Mat4& absInverseMatrix() const { return absolute().inverseMatrix; }
    /// Differs from its earlier values whenever the absolute pose has changed since it was last read.
    uint64_t transformVersion() const { return m_transformVersion; }
    void setPose(const Pose& pose);
    void setAbsPose(const Pose& pose);
    void setPosition(Vec3 position);
    void setOrientation(Quat orientation);
    void setScale(float scale);

    Entity* parent() const { return m_parent; }
    std::span<Entity* const> children() const { return m_children; }
    /// 0 for a root.
    int depth() const { return m_depth; }
    /// Refuses the entity itself and its descendants.
    void setParent(Entity* parent, ReparentMode mode);

    bool isActive() const { return m_active; }
    bool isActiveInHierarchy() const { return m_active && m_parentActive && !m_destroying; }
    void setActive(bool active) { setActivity(&Entity::m_active, active); }

    std::span<const std::unique_ptr<Component>> components() const { return m_components; }
    Component& addComponent(std::unique_ptr<Component> component);
    /// Disables the component at once; the scene's next flush deletes it.
    void removeComponent(Component& component);

private:
    friend class EntityPtr;
    friend class MorvaneScene;

    /// What all handles to one entity share. It may exist before the entity does, and after.
    struct Crumb {
        Entity* entity = nullptr;
    };

    struct Absolute {
        Pose pose;
        Mat4 matrix;
        Mat4 inverseMatrix;
    };

    Entity(MorvaneScene& scene, EntityId id, std::string name, std::shared_ptr<Crumb> crumb);

    const Absolute& absolute() const;
    void markTransformChanged();
    void storePose(const Pose& pose);

    bool isAncestorOrSelfOf(const Entity* entity) const;
    void setDepth(int depth);
    /// Makes roots of the children, without a change of their activity.
    std::vector<Entity*> releaseChildren();

    void setActivity(bool Entity::* condition, bool value);
    void activate();
    void deactivate();
    std::vector<Component*> snapshotComponents() const;

    MorvaneScene& m_scene;
    std::shared_ptr<Crumb> m_crumb;
    EntityId m_id;
    std::string m_name;
    std::vector<std::unique_ptr<Component>> m_components;

    bool m_active = true;
    bool m_parentActive = true;
    bool m_destroying = false;

    Pose m_pose;
    mutable Absolute m_absolute;
    /// While this is set it is set in all descendants too.
    mutable bool m_absoluteIsStale = false;
    uint64_t m_transformVersion = 0;

    int m_depth = 0;
    Entity* m_parent = nullptr;
    std::vector<Entity*> m_children;
};

} // namespace morvane
