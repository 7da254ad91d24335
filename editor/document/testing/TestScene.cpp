/*
 * Builds small scenes for tests and hides the sculpt thread's timing from them. The add helpers go
 * through add, which makes the node and then sets its pose; addBall also sculpts a form. Both
 * refresh and voxels wait for the thread before they read its results.
 */
#include "editor/document/testing/TestScene.h"

namespace zq {

NodeRef TestScene::add(NodeType type, NodeRef parent, const Pose& pose) {
    const NodeRef node = graph.createNode(type, parent ? parent : graph.root());
    graph.setLocalPose(node, pose);
    return node;
}

NodeRef TestScene::addLink(NodeRef target, NodeRef parent, const Pose& pose) {
    const NodeRef link = add(NodeType::Link, parent, pose);
    graph.setLinkTarget(link, target);
    return link;
}

NodeRef TestScene::addPrimitive(NodeRef parent, PrimClass type, Vec3 halfExtent, const Pose& pose) {
    const NodeRef node = add(NodeType::Primitive, parent, pose);
    graph.setPrimitive(node, {.type = type, .params = {.halfExtent = halfExtent}});
    return node;
}

NodeRef TestScene::addBall(float radius, NodeRef parent, const Pose& pose) {
    const NodeRef layer = add(NodeType::Layer, parent, pose);
    graph.setForm(layer, FormBigData::instance().create(runtime.manager(), kResolution, true));
    const FormAPI form = graph.getFormAPI(layer, nullptr);
    // Dabs are measured in voxels, so a ball of radius 0.5 is drawn with 0.5 * 32 = 16.
    form.addMorvane(ballDab(radius * kResolution));
    form.updateSurface();
    // Without this wait the layer could be returned before its ball is published.
    runtime.manager().waitUntilIdle();
    return layer;
}

void TestScene::refresh(const InstanceUpdateOptions& options) {
    runtime.manager().waitUntilIdle();
    cache.refresh(graph, scope, options);
}

const BlockMap& TestScene::voxels(NodeRef node) {
    runtime.manager().waitUntilIdle();
    return graph.getForm(node)->layer->publishedState()->blocks;
}

BrushDab ballDab(float radius, Vec3 center) {
    return {.shape = SdFunction::makeSphere(radius), .pose = Pose::fromPosition(center)};
}

} // namespace zq
