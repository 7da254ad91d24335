#pragma once

#include "editor/document/forms/FormAPI.h"
#include "editor/document/instances/InstanceCache.h"
#include "sculpt/mesher/testing/MeshedLayers.h"

namespace zq {

/// A graph with a sculpt thread behind it and an instance cache in front. Test fixtures derive from it.
struct TestScene {
    static constexpr float kResolution = 32;

    test::MeshingRuntime runtime;
    NodeGraph graph{runtime.manager()};
    ScopePath scope = ScopePath::ofRoot(graph);
    InstanceCache cache;

    /// A null parent means the root.
    NodeRef add(NodeType type, NodeRef parent = {}, const Pose& pose = {});
    NodeRef addLink(NodeRef target, NodeRef parent = {}, const Pose& pose = {});
    NodeRef addPlatonic() { return add(NodeType::Group, graph.wuji()); }
    NodeRef addPrimitive(NodeRef parent, PrimClass type, Vec3 halfExtent, const Pose& pose = {});
    /// A layer that holds a ball about its origin, and has published it.
    NodeRef addBall(float radius, NodeRef parent = {}, const Pose& pose = {});

    /// Waits for the sculpt thread, and brings the cache up to date.
    void refresh(const InstanceUpdateOptions& options = {});
    /// The published voxels of a node, once the sculpt thread is idle.
    const BlockMap& voxels(NodeRef node);
};

/// A round dab, in voxels.
BrushDab ballDab(float radius, Vec3 center = {});

} // namespace zq
