/*
 * Holds the systems, with a map from each class they stand for to one of them, and takes them
 * through start, update and stop. Starting first checks that no instance is missing and that there
 * is no cycle, then sets the instance pointers and hands the computed order to the context, which
 * keeps the list of running systems. Stopping ends the running systems before it clears the
 * pointers and the map, and destroys the systems last.
 */
#include "engine/entity/SystemComposition.h"

#include <algorithm>

#include "engine/core/Assert.h"
#include "engine/entity/DependencyGraph.h"
#include "engine/reflect/RTTIClass.h"

namespace morvane {

namespace {

/// The system's class and those above it, below `BaseSystem`.
std::vector<TypeId> classChain(const BaseSystem& system) {
    std::vector<TypeId> chain;
    for (const RTTIClass* node = &system.getRTTIClass(); node != &BaseSystem::rttiClass(); node = node->parent()) {
        chain.emplace_back(node->type());
    }
    return chain;
}

} // namespace

void SystemComposition::_addSystem(std::unique_ptr<BaseSystem> system) {
    for (const TypeId type : classChain(*system)) {
        m_systemsByClass.try_emplace(type.info(), system.get());
    }
    m_systems.push_back(std::move(system));
}

CompositionResult SystemComposition::start(MorvaneScene& scene, std::span<const SystemDependency> declarations) {
    const CompositionResult composed = compose(DependencyGraph(declarations));
    if (composed != CompositionResult::Success) return composed;

    // Last to first, so that an interface shared by several systems ends up at the one that `find` gives.
    std::for_each(m_systems.rbegin(), m_systems.rend(), [](const auto& system) { system->_setInstance(system.get()); });
    // Set before the systems start, so that `stop` clears the instance pointers after a failed
    // start too.
    m_started = true;
    return m_context.addSystems(m_order, scene) ? CompositionResult::Success : CompositionResult::SystemFailed;
}

void SystemComposition::update(float seconds) {
    for (BaseSystem* system : startedSystems()) {
        system->_onUpdate(seconds);
    }
}

bool SystemComposition::readyToQuit() {
    bool ready = true;
    for (BaseSystem* system : startedSystems()) {
        // `&=` does not short-circuit as `&&` would, so the later systems are asked too.
        ready &= system->_onStop();
    }
    return ready;
}

void SystemComposition::stop() {
    m_context.removeSystems();
    // The pointers are process-wide, so a composition that never set them leaves them alone.
    if (m_started) {
        for (const auto& system : m_systems) {
            system->_setInstance(nullptr);
        }
    }
    m_systemsByClass.clear();

    // Moving each ordered system to the back in turn leaves them there in start order, and popping
    // from the back then destroys dependents first. Systems added as 1, 2, 3 with the order 3, 1,
    // 2 go from 1 2 3 through 2 3 1 to 3 1 2, and 2 dies first.
    for (const BaseSystem* system : m_order) {
        const auto owner = std::ranges::find(m_systems, system, &std::unique_ptr<BaseSystem>::get);
        std::rotate(owner, owner + 1, m_systems.end());
    }
    while (!m_systems.empty()) {
        m_systems.pop_back();
    }
    m_order.clear();
}

BaseSystem* SystemComposition::find(TypeId type) const {
    const auto found = m_systemsByClass.find(type.info());
    return found == m_systemsByClass.end() ? nullptr : found->second;
}

CompositionResult SystemComposition::compose(DependencyGraph graph) {
    m_order.clear();
    TypeSet present;
    for (const auto& system : m_systems) {
        for (const TypeId type : classChain(*system)) {
            graph.addNode(type);
            present.insert(type);
        }
    }
    if (reportMissingInstances(graph.subgraph(present))) return CompositionResult::MissingInstances;

    const DependencyGraph::Order order = orderingGraph(graph).topologicalOrder();
    if (!MORVANE_VERIFY(order.unordered.empty(), "There is a dependency cycle.")) {
        return CompositionResult::DependencyCycle;
    }
    for (const TypeId type : order.types) {
        // Object types can appear in the order too, but have no system to start.
        if (BaseSystem* system = find(type)) m_order.push_back(system);
    }
    return CompositionResult::Success;
}

bool SystemComposition::reportMissingInstances(const DependencyGraph& graph) const {
    bool anyMissing = false;
    for (const auto& [type, edges] : graph.nodes()) {
        if (!isSystemClass(type) || find(type)) continue;
        MORVANE_FAIL("Composition is missing an instance for {}", systemTypeName(type));
        anyMissing = true;
    }
    MORVANE_ASSERT(!anyMissing, "Composition is missing instances.");
    return anyMissing;
}

// The strong edges, with each interface replaced by the class that implements it.
DependencyGraph SystemComposition::orderingGraph(const DependencyGraph& graph) const {
    // Otherwise an interface and its implementer would be separate nodes, and a dependency on the
    // interface would not put the implementer first. The dependent's side is mapped too, so a
    // class also waits for what its base classes declare.
    const auto concrete = [&](TypeId type) {
        const BaseSystem* system = find(type);
        return system ? TypeId(system->getRTTIClass().type()) : type;
    };

    DependencyGraph ordering;
    for (const auto& [type, edges] : graph.nodes()) {
        if (find(type)) ordering.addNode(concrete(type));
        for (const SystemDependency& edge : edges) {
            // Weak edges are left out, so two systems may use each other without forming a cycle.
            if (edge.strong) ordering.addEdge({concrete(type), concrete(edge.dependency), true, edge.edgeType});
        }
    }
    return ordering;
}

} // namespace morvane
