#pragma once

#include "editor/document/instances/InstanceCache.h"

namespace zq {

/// A box in the frame that `pose` places.
struct PosedBox {
    Pose pose;
    Aabb3f box;
};

/// Where some content lies in the scene. The box is empty or centred on the frame's origin.
using InferredBounds = PosedBox;

/// Gathers instances into one box: oriented with the instance if there is only one, and otherwise with the scope.
class BoundsAccumulator {
public:
    explicit BoundsAccumulator(const Pose& sceneFromScopeNode) : m_sceneFromScope(sceneFromScopeNode) {}

    void add(const Pose& sceneFromInstance, const Aabb3f& localBounds);
    /// Adds the node's instances that are in scope.
    void addInstancesOf(const InstanceCache& cache, NodeRef node);

    int32_t count() const { return m_count; }
    InferredBounds finish() const;

private:
    Pose m_sceneFromScope;
    // In the scope's frame.
    Aabb3f m_box;
    PosedBox m_first;
    int32_t m_count = 0;
};

struct InferredCenter {
    /// Around the children of the scope, but for hidden and subtracted ones. The cache must be up to date.
    static InferredBounds compute(const NodeGraph& graph, const InstanceCache& cache, const ScopePath& scopePath);
};

} // namespace zq
