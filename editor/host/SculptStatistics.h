#pragma once

#include <cstdint>
#include <vector>

#include "editor/document/graph/NodeRef.h"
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

/// Counts `SculptStatistics` again and again, keeping its buffers between counts so that a count of the same scene
/// allocates nothing.
class SculptStatisticsCounter {
public:
    const SculptStatistics& count(const NodeGraph& graph);

private:
    /// The forms below a link target, when no link lies below it: then the walk meets the same forms wherever it
    /// meets the target, and counts them from here.
    struct TargetForms {
        NodeRef target;
        bool linkFree = true;
        uint32_t first = 0, count = 0;
    };

    void visit(const NodeGraph& graph, NodeRef node);
    void visitLinkTarget(const NodeGraph& graph, NodeRef target);
    /// Null for a target that the walk has not met yet.
    const TargetForms* knownTarget(NodeRef target) const;
    void addForm(uint32_t handle);
    const TargetForms& formsBelow(const NodeGraph& graph, NodeRef target);
    /// False when a link lies below `node`.
    bool collectForms(const NodeGraph& graph, NodeRef node);

    SculptStatistics m_statistics;
    /// One more than the form's place in `forms`, by form handle; 0 for a form not met yet.
    std::vector<uint32_t> m_placeOfHandle;
    /// The link targets open on the walk's path.
    std::vector<NodeRef> m_openTargets;
    /// One more than the place in `m_targets` of a link target's forms, by its slot; 0 for a target not met yet.
    std::vector<uint32_t> m_targetOfSlot;
    std::vector<uint32_t> m_targetSlots;
    std::vector<TargetForms> m_targets;
    std::vector<uint32_t> m_targetHandles;
};

/// The "Sculpt Stats" window's content. Main thread.
void drawSculptStats(const NodeGraph& graph);

} // namespace zq
