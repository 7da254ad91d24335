#pragma once

#include <memory>
#include <span>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/entity/System.h"
#include "engine/entity/SystemContext.h"

namespace morvane {

class DependencyGraph;

enum class CompositionResult {
    Success,
    DependencyCycle,  ///< Nothing was started.
    MissingInstances, ///< Nothing was started.
    SystemFailed,     ///< The systems before the failed one run.
};

/// Owns the application's systems, starts them in the order of their dependencies and stops them in reverse.
/// Main thread only.
class SystemComposition {
public:
    SystemComposition() = default;
    SystemComposition(const SystemComposition&) = delete;
    SystemComposition& operator=(const SystemComposition&) = delete;
    ~SystemComposition() { stop(); }

    /// The system stands for its own class and for each system class above it, unless an earlier one already does.
    void _addSystem(std::unique_ptr<BaseSystem> system);

    template <class T, class... Args>
    T& add(Args&&... args) {
        auto system = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *system;
        _addSystem(std::move(system));
        return added;
    }

    /// `scene` must outlive `stop`.
    CompositionResult start(MorvaneScene& scene,
                            std::span<const SystemDependency> declarations = systemDependencyDeclarations());
    void update(float seconds);
    /// Asks every started system, also after one has answered no.
    bool readyToQuit();
    /// Stops the started systems, clears the instance pointers and destroys all systems, dependents first.
    void stop();

    BaseSystem* find(TypeId type) const;
    template <class T>
    T* find() const {
        return static_cast<T*>(find(typeid(T)));
    }

    std::span<BaseSystem* const> startedSystems() const { return m_context.systems(); }

private:
    CompositionResult compose(DependencyGraph graph);
    bool reportMissingInstances(const DependencyGraph& graph) const;
    DependencyGraph orderingGraph(const DependencyGraph& graph) const;

    bool m_started = false;
    SystemContext m_context;
    std::vector<std::unique_ptr<BaseSystem>> m_systems;
    std::unordered_map<std::type_index, BaseSystem*> m_systemsByClass;
    std::vector<BaseSystem*> m_order;
};

} // namespace morvane
