#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Namespaces.h"

namespace morvane {
class SculptLayer;
}

namespace zq {

class NodeGraph;

/// The sculpt forms that a scene shows, with their level-0 surfaces counted once and once for each instance.
struct SculptStatistics {
    struct Form {
        uint32_t handle = 0;
        /// Null for a form without a layer.
        const SculptLayer* layer = nullptr;
        uint32_t instances = 0;
        uint64_t triangles = 0;
        uint64_t vertices = 0;
    };

    /// In the order in which the walk first met them.
    std::vector<Form> forms;
    uint64_t instances = 0;
    uint64_t uniqueTriangles = 0;
    uint64_t uniqueVertices = 0;
    uint64_t instancedTriangles = 0;
    uint64_t instancedVertices = 0;

    /// Walks the graph from its root through links, counting each layer and CSG tree each time the walk meets it.
    static SculptStatistics of(const NodeGraph& graph);
};

/// The "Sculpt Stats" window's content. Main thread.
void drawSculptStats(const NodeGraph& graph);

} // namespace zq
