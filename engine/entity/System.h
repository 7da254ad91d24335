#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "engine/entity/SystemDependency.h"
#include "engine/reflect/RTTIObject.h"

namespace morvane {

class IComponentRegistry;
class MorvaneScene;

/// A long-lived service, started and stopped by a `SystemComposition`. Its hooks run on the main thread.
class BaseSystem : public RTTIObject {
    MORVANE_RTTI_OBJECT(BaseSystem, RTTIObject);

    /// A system that answers false is neither started nor stopped.
    virtual bool isEnabled() const { return true; }
    /// Once per frame, in start order.
    virtual void _onUpdate(float seconds) {}
    /// Never called: the program has no minimised mode, and frames go on while the window is minimised.
    virtual void _onUpdateMinimised() {}
    /// Asked each frame while the application quits; frames go on until every system answers true.
    virtual bool _onStop() { return true; }
    /// The one object that every system is given at construction; the framework itself never reads it.
    virtual void* sharedState() const { return m_sharedState; }
    /// Before `_onAddedToScene`, with the registry of the scene's enabled components.
    virtual void _setComponentRegistry(IComponentRegistry* registry) {}
    /// Starts the system; false fails the composition.
    virtual bool _onAddedToScene() { return true; }
    virtual void _onRemovedFromScene() {}
    /// Never called, for the same reason as `_onUpdateMinimised`.
    virtual void _onMinimisedChanged(bool minimised) {}
    virtual void _setInstance(BaseSystem* system) {}

    /// Null until the system is started.
    MorvaneScene* scene() const { return m_scene; }

protected:
    using Factory = RTTIObject* (*)();

    BaseSystem();
    /// `name` replaces the class's qualified name when it is not empty.
    static const RTTIClass& registerSystemClass(const std::type_info& type, const RTTIClass& parent, Factory factory,
                                                std::string_view name = {});

private:
    friend class SystemContext;

    MorvaneScene* m_scene = nullptr;
    void* m_sharedState;
};

/// The base of the system class `Self`, which gives it a class node and a process-wide instance pointer. `Base` may be
/// another system class that serves as an interface. The node is named as the class is inside the engine's namespace,
/// unless the class gives its own `kRecordName`.
template <class Self, class Base = BaseSystem>
class System : public Base {
public:
    using Base::Base;

    /// Set from just before the first system starts until the last has stopped.
    static Self* instance() { return s_instance; }

    static const RTTIClass& rttiClass() {
        static const RTTIClass& node =
            BaseSystem::registerSystemClass(typeid(Self), Base::rttiClass(), factory(), recordName());
        return node;
    }
    const RTTIClass& getRTTIClass() const override {
        static_cast<void>(&s_registeredAtStartUp);
        return rttiClass();
    }
    const RTTIClass& getSuperRTTIClass() const override { return Base::rttiClass(); }

    void _setInstance(BaseSystem* system) override {
        s_instance = static_cast<Self*>(system);
        Base::_setInstance(system);
    }

private:
    static constexpr std::string_view recordName() {
        if constexpr (requires { Self::kRecordName; })
            return Self::kRecordName;
        else
            return {};
    }

    static BaseSystem::Factory factory() {
        if constexpr (std::is_default_constructible_v<Self>) {
            return []() -> RTTIObject* { return new Self(); };
        }
        return nullptr;
    }

    static inline Self* s_instance = nullptr;
    static inline const RTTIClass* const s_registeredAtStartUp = &rttiClass();
};

/// The name of a system class or of an object type in its dependencies, as written inside the engine's namespace.
std::string systemTypeName(TypeId type);

template <class Dependent, class Dependency>
SystemDependency makeSystemDependency(bool strong) {
    constexpr bool kIsSystem = std::is_base_of_v<BaseSystem, Dependency>;
    // A system that is never constructed must still be known as one, or its absence would go unnoticed.
    if constexpr (kIsSystem) Dependency::rttiClass();
    return {typeid(Dependent), typeid(Dependency), strong,
            kIsSystem ? DependencyEdgeType::ToSystem : DependencyEdgeType::ToObject};
}

template <class Dependent, class Dependency>
void declareSystemDependency(bool strong) {
    systemDependencyDeclarations().push_back(makeSystemDependency<Dependent, Dependency>(strong));
}

/// An object of this type, at namespace scope in `Dependent`'s source file, declares what must start before it.
template <class Dependent, class... Dependencies>
struct DependsOn {
    DependsOn() { (declareSystemDependency<Dependent, Dependencies>(true), ...); }
};

/// Like `DependsOn`, for systems that only have to be in the composition.
template <class Dependent, class... Dependencies>
struct Uses {
    Uses() { (declareSystemDependency<Dependent, Dependencies>(false), ...); }
};

} // namespace morvane
