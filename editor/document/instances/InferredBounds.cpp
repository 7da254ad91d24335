/*
 * Computes the box around a scope's visible content. InferredCenter::compute picks the children,
 * the accumulator merges their instances in the scope's frame, and finish turns the result into a
 * scene pose with a centred box.
 */
#include "editor/document/instances/InferredBounds.h"

namespace zq {

void BoundsAccumulator::add(const Pose& sceneFromInstance, const Aabb3f& localBounds) {
    const Pose scopeFromInstance = relativePose(m_sceneFromScope, sceneFromInstance);
    m_box.extendByTransformed(scopeFromInstance, localBounds);
    // Kept apart because m_box is aligned with the scope and has lost the orientation of a lone
    // instance.
    if (m_count++ == 0) m_first = {scopeFromInstance, localBounds};
}

void BoundsAccumulator::addInstancesOf(const InstanceCache& cache, NodeRef node) {
    for (const int32_t instance : cache.instancesOf(node))
        if (cache.inScope[instance]) add(cache.pose[instance], cache.localBounds[instance]);
}

InferredBounds BoundsAccumulator::finish() const {
    if (m_box.isEmpty()) return {m_sceneFromScope, {}};
    Pose frame;
    Aabb3f box = m_box;
    if (m_count == 1) {
        frame = {m_first.pose.rotation, m_first.pose.position};
        // The frame above takes rotation and position but no scale, so the scale goes into the
        // corners: -1 to 1 at scale 2 becomes -2 to 2.
        box = Aabb3f::fromCorners(m_first.box.min * m_first.pose.scale, m_first.box.max * m_first.pose.scale);
    }
    // A box from 2 to 6 becomes -2 to 2, with the frame moved by 4.
    return {m_sceneFromScope * frame * Pose::fromPosition(box.center()), box.translated(-box.center())};
}

InferredBounds InferredCenter::compute(const NodeGraph& graph, const InstanceCache& cache, const ScopePath& scopePath) {
    const NodeRef scope = graph.resolve(scopePath.back().node);
    if (!scope) return {};

    BoundsAccumulator bounds(scopePath.sceneFromScopeNode(graph));
    for (const NodeRef child : graph.children(scope))
        if (graph.getCsgParams(child).op != CsgOperation::Subtract && !graph.isHidden(child))
            bounds.addInstancesOf(cache, child);
    if (IsLeafType(graph.type(scope))) {
        MORVANE_FAIL("#NOLEAF impossible");
        if (!graph.isHidden(scope)) bounds.addInstancesOf(cache, scope);
    }
    return bounds.finish();
}

} // namespace zq
