/*
 * Holds the outcome of one hit test and collects the nodes to be marked as hovered. `setHit`
 * checks the path before it changes anything, then stores the path, the pose and the child of the
 * scope. Targets go into two arrays that are indexed by node slot and grow together. They add up
 * until `clear`, which therefore has to run before a new test.
 */
#include "editor/editing/picking/HoverState.h"

#include "editor/editing/picking/HitTest.h"

namespace zq {

void HoverState::clear() {
    hitPath.elements.clear();
    hitPath.changed = true;
    inScopeHit = {};
    selectionHovered = false;
    hitSurface.reset();
    hitPose.reset();
    hoveredNodes.clear();
    m_targets.clear();
    m_copies.clear();
}

bool HoverState::setHit(const NodeGraph& graph, const InstanceCache& cache, const ScopePath& scopePath, ScopePath path,
                        std::optional<int32_t> hitInstance) {
    // An empty optional differs from `kNoInstance`, so a hit without an instance passes the last
    // check.
    if (!MORVANE_VERIFY(!scopePath.elements.empty(), "How can there be an inScope hit if the path is empty?") ||
        !MORVANE_VERIFY(!path.elements.empty(), "if passed it should be non-null") ||
        !MORVANE_VERIFY(hitInstance != kNoInstance, "precondition"))
        return false;

    if (const auto child = scopeChildOnPath(graph, scopePath, path)) {
        inScopeHit = *child;
        const bool isSelected = graph.isSelected(child->node);
        // Of a selected node, only the copy that it was selected through can be grabbed.
        if (!isSelected || graph.selectIdx(child->node) == child->copy) {
            selectionHovered |= isSelected;
            setTarget(*child);
        }
    }
    // Has to come before the move below, as it may read the last element of `path`.
    hitPose = hitInstance ? cache.pose[*hitInstance] : graph.getLocalPose(path.back().node);
    hitPath = std::move(path);
    return true;
}

void HoverState::setTarget(ScopeElement child) {
    const size_t slot = child.node.index;
    if (slot >= m_targets.size()) {
        // A first target in slot 5 makes both arrays 6 long; slots 0 to 4 stay null, with
        // `kNoCopy`.
        m_targets.resize(slot + 1);
        m_copies.resize(slot + 1, kNoCopy);
    }
    m_targets[slot] = child.node;
    m_copies[slot] = child.copy;
}

} // namespace zq
