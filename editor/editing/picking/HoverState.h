#pragma once

#include "editor/document/instances/InstanceCache.h"
#include "engine/math/Ray.h"

namespace zq {

/// What the tools ask to be hit-tested in the next frame.
struct HoverQuery {
    /// In the scene.
    Ray ray;
    bool pointerInputInUse = true;
};

/// What lies under the pointer in this frame. It holds until the graph changes.
class HoverState {
public:
    struct Surface {
        Vec3 position;
        Vec3 normal;
    };

    /// Of the instance that was hit; empty without a hit.
    ScopePath hitPath;
    /// The child of the scope on that path; its node is null if there is none.
    ScopeElement inScopeHit;
    /// That child is selected, so the whole selection shows as hovered.
    bool selectionHovered = false;
    std::optional<Surface> hitSurface;
    /// Of the instance, in the scene.
    std::optional<Pose> hitPose;
    /// On a CSG tree, the children of the scope that have a primitive at the point.
    std::vector<NodeRef> hoveredNodes;

    void clear();
    /// For a hit by a ray or, without an instance, one that a panel points out. False, with a report, for a bad path.
    bool setHit(const NodeGraph& graph, const InstanceCache& cache, const ScopePath& scopePath, ScopePath path,
                std::optional<int32_t> hitInstance = {});
    /// For `NodeGraph::setHoveredFromHits`.
    HoverHits hits() const { return {m_targets, m_copies, selectionHovered}; }

private:
    void setTarget(ScopeElement child);

    // By slot, up to the last one that is hit.
    std::vector<NodeRef> m_targets;
    std::vector<int32_t> m_copies;
};

} // namespace zq
