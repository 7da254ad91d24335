#include "engine/entity/DependencyGraph.h"

#include <algorithm>
#include <deque>

#include "engine/core/Assert.h"
#include "engine/entity/System.h"
#include "engine/reflect/RTTIClass.h"
#include "engine/reflect/RTTIRegistry.h"

namespace morvane {

bool TypeOrder::operator()(TypeId a, TypeId b) const {
    const auto key = [](TypeId type) { return std::pair(systemTypeName(type), std::type_index(type.info())); };
    return a != b && key(a) < key(b);
}

bool isSystemClass(TypeId type) {
    const RTTIClass* node = RTTIRegistry::instance().findByType(type.info());
    return node && node->isA(BaseSystem::rttiClass());
}

DependencyGraph::DependencyGraph(std::span<const SystemDependency> declarations) {
    for (SystemDependency edge : declarations) {
        if (edge.edgeType == DependencyEdgeType::ToSystem && !isSystemClass(edge.dependency)) {
            MORVANE_FAIL("'{}' -> '{}': target must be a System<> and have RTTI annotations. Downgrading edge type.",
                         systemTypeName(edge.system), systemTypeName(edge.dependency));
            edge.edgeType = DependencyEdgeType::ToObject;
        }
        addEdge(edge);
    }
}

void DependencyGraph::addEdge(const SystemDependency& edge) {
    auto& edges = m_nodes[edge.system];
    if (std::ranges::find(edges, edge) == edges.end()) edges.push_back(edge);
    addNode(edge.dependency);
}

DependencyGraph DependencyGraph::subgraph(const TypeSet& roots) const {
    const bool rootsAreNodes = std::ranges::all_of(roots, [&](TypeId root) { return m_nodes.contains(root); });
    if (!MORVANE_VERIFY(rootsAreNodes, "`nodes` must be a subset of the graph's nodes")) return {};

    DependencyGraph reached;
    TypeSet visited = roots;
    for (std::deque queue(roots.begin(), roots.end()); !queue.empty(); queue.pop_front()) {
        for (const SystemDependency& edge : m_nodes.at(queue.front())) {
            reached.addEdge(edge);
            if (visited.insert(edge.dependency).second) queue.push_back(edge.dependency);
        }
    }
    return reached;
}

DependencyGraph::Order DependencyGraph::topologicalOrder() const {
    Nodes waiting = m_nodes;
    std::deque<TypeId> ready;
    for (const auto& [type, edges] : waiting) {
        if (edges.empty()) ready.push_back(type);
    }

    Order order;
    while (!ready.empty()) {
        const TypeId next = ready.front();
        ready.pop_front();
        order.types.push_back(next);

        std::vector<TypeId> freed;
        for (auto& [type, edges] : waiting) {
            const auto leadsToNext = [&](const SystemDependency& edge) { return edge.dependency == next; };
            if (std::erase_if(edges, leadsToNext) > 0 && edges.empty()) freed.push_back(type);
        }
        ready.insert(ready.begin(), freed.begin(), freed.end());
    }

    for (const auto& [type, edges] : waiting) {
        order.unordered.insert(order.unordered.end(), edges.begin(), edges.end());
    }
    return order;
}

} // namespace morvane
