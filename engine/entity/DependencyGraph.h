#pragma once

#include <map>
#include <set>
#include <span>

#include "engine/entity/SystemDependency.h"

namespace morvane {

/// Orders types by name, so that systems start in the same order in every build. Only strong dependencies order the
/// start beyond that: a system that declares none may start before the render device.
struct TypeOrder {
    bool operator()(TypeId a, TypeId b) const;
};

using TypeSet = std::set<TypeId, TypeOrder>;

/// Whether `type` is registered as `BaseSystem` or as a class derived from it.
bool isSystemClass(TypeId type);

/// Types, with an edge from each dependent to each type that it depends on.
class DependencyGraph {
public:
    using Nodes = std::map<TypeId, std::vector<SystemDependency>, TypeOrder>;

    struct Order {
        /// Each type after all that it depends on.
        std::vector<TypeId> types;
        /// The edges of the types that form or wait on a cycle.
        std::vector<SystemDependency> unordered;
    };

    DependencyGraph() = default;
    /// An edge that claims to lead to a system and does not is reported, and downgraded to `ToObject`.
    explicit DependencyGraph(std::span<const SystemDependency> declarations);

    void addNode(TypeId type) { m_nodes[type]; }
    void addEdge(const SystemDependency& edge);
    const Nodes& nodes() const { return m_nodes; }

    /// Every edge that can be reached from `roots`, with the nodes that it touches.
    DependencyGraph subgraph(const TypeSet& roots) const;
    /// The dependents that a type frees come right after it, before the types that were already waiting.
    Order topologicalOrder() const;

private:
    Nodes m_nodes;
};

} // namespace morvane
