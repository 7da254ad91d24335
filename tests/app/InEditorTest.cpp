/*
 * Reads the running editor's document for tests and works it through the pointer. The readers ask
 * the editor anew at each call, so they show the state as of the last frame run. The gestures
 * queue input on the scripted user, step frames until it is read, and end in `run`, so that what
 * was sculpted is shown before a test looks at it.
 */
#include "tests/app/InEditorTest.h"

#include "editor/document/forms/FormBigData.h"
#include "editor/host/Core.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::test {

using namespace zq;

Editor& InEditorTest::document() {
    return editor.core().editor();
}

Coordinator& InEditorTest::coordinator() {
    return *editor.core().coordinator();
}

NodeGraph& InEditorTest::graph() {
    return editor.core().graph();
}

NodeRef InEditorTest::activeLayer() {
    return document().getActiveLayer();
}

std::vector<NodeRef> InEditorTest::sceneChildren() {
    return graph().children(document().scopeNode()).toVector();
}

size_t InEditorTest::undoSteps() {
    return document().undoStack().top();
}

const SculptState& InEditorTest::stateOf(NodeRef layer) {
    return *graph().getForm(layer)->layer->publishedState();
}

uint64_t InEditorTest::blocks() {
    return fingerprint(stateOf(activeLayer()).blocks);
}

Aabb3f InEditorTest::surfaceBounds() {
    const SculptState& state = stateOf(activeLayer());
    // From voxels to the layer's own units: a bound at voxel 32 of a resolution of 128 becomes
    // 0.25.
    return {state.bounds.min / state.resolution, state.bounds.max / state.resolution};
}

void InEditorTest::run() {
    editor.settle();
    // Only after the input is read: before that, the sculpt thread may be idle with the work still
    // queued.
    editor.settleSculpting();
}

void InEditorTest::zoomAt(Vec3 point, int notches) {
    // The wheel turns where the pointer has come to rest: off the interface, the camera's.
    editor.user().moveTo(pixelAt(point));
    editor.settle();
    for (int notch = 0; notch < notches; ++notch)
        editor.user().scroll(1);
    run();
}

void InEditorTest::drag(Vec3 from, Vec3 to, int steps) {
    ScriptedUser& user = editor.user();
    user.moveTo(pixelAt(from));
    run();
    user.press(MouseButton::Left);
    editor.settle();
    // Starts at 1, as the pointer already rests on `from`: four steps go to 0.25, 0.5, 0.75 and 1
    // of the way.
    for (int step = 1; step <= steps; ++step) {
        user.moveTo(pixelAt(lerp(from, to, float(step) / steps)));
        editor.settle();
    }
    user.release(MouseButton::Left);
    run();
}

} // namespace morvane::test
