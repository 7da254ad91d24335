/*
 * Gives tests short calls for building and selecting nodes, and plays the part of the program's
 * frame loop. The helpers open undo steps and edit through the editor or the graph; sculpting then
 * runs frames until the mesher's results are in, so that the published state can be read straight
 * afterwards.
 */
#include "editor/editing/testing/EditorFixture.h"

#include "editor/document/forms/FormAPI.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "ui/signals/Signal.h"

namespace morvane::test {

using namespace zq;

EditorFixture::EditorFixture() {
    g_signals = {};
    editor.newDocument();
}

NodeRef EditorFixture::addSphere(const Pose& pose, float radius) {
    auto undoStep = step("Add sphere");
    const NodeRef layer = editor.addLayer(undoStep, pose, kResolution);
    sculptSphere(undoStep, layer, {}, radius);
    return layer;
}

// The form works in units scaled by the layer's resolution: at 64 a radius of 0.25 becomes 16, and
// the centre scales alike.
void EditorFixture::sculptSphere(XaGroupRef undoStep, NodeRef layer, Vec3 centre, float radius) {
    const float resolution = stateOf(layer).resolution;
    const FormAPI form = editor.getFormAPI(undoStep, layer);
    form.addMorvane(
        {.shape = SdFunction::makeSphere(radius * resolution), .pose = Pose::fromPosition(centre * resolution)});
    form.updateSurface();
    settle();
}

NodeRef EditorFixture::addPrimitive(NodeRef parent, PrimClass type, Vec3 halfExtent, const Pose& pose,
                                    CsgOperation op) {
    auto undoStep = step("Add primitive");
    // The node is made directly in the graph, so the checkpoint is taken here, before the first
    // change.
    undoStep->checkpoint();
    const NodeRef primitive = graph.createNode(NodeType::Primitive, parent);
    graph.setPrimitive(primitive, {.type = type, .params = {.halfExtent = halfExtent}});
    graph.setCsgParams(primitive, {.op = op});
    graph.setLocalPose(primitive, pose);
    return primitive;
}

void EditorFixture::select(const std::vector<NodeRef>& nodes) {
    auto undoStep = step("Select");
    editor.clearSelection(undoStep);
    for (const NodeRef node : nodes)
        editor.selectNode(undoStep, {node});
}

NodeRef EditorFixture::group(const std::vector<NodeRef>& nodes, const Pose& pose) {
    auto undoStep = step("Group");
    // select() opens a step of its own inside this open one, so both make one undo step.
    select(nodes);
    return editor.groupSelection(undoStep, pose);
}

NodeRef EditorFixture::link(NodeRef node, const Pose& pose) {
    auto undoStep = step("Link");
    select({node});
    focusFromSelection(graph);
    const NodeRef made = editor.makeLinks(undoStep).front();
    editor.clearFocusAndCopyIndex();
    editor.setSceneFromNode(made, pose);
    return made;
}

void EditorFixture::frame() {
    runtime.manager().processUpdateQueue();
    editor.undoRedoThisFrame = false;
    editor.detectHits(false);
    editor.applyHoverState();
    editor.updateInstanceCache();
    editor.updateCsgForms();
}

void EditorFixture::settle() {
    // At least one frame runs even if the thread is idle already, since its finished results still
    // wait in the update queue.
    do {
        runtime.manager().waitUntilIdle();
        frame();
    } while (!runtime.manager().checkQueuesEmpty());
}

const SculptState& EditorFixture::stateOf(NodeRef node) const {
    return *graph.getForm(node)->layer->publishedState();
}

double EditorFixture::volumeOf(NodeRef node) const {
    // The mesh is in scaled units, so its volume is divided by the cube: at resolution 64, 262144
    // becomes 1.
    return meshVolume(stateOf(node)) / std::pow(stateOf(node).resolution, 3);
}

} // namespace morvane::test
