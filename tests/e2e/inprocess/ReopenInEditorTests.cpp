#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "editor/host/Core.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "sculpt/volume/SculptState.h"
#include "tests/app/InEditorTest.h"

namespace morvane::test {
namespace {

using namespace zq;

struct ReopenInEditor : InEditorTest {
    ReopenInEditor() : InEditorTest({1280, 800}) {}

    ScriptedDialogs dialogs;

    /// Long enough for the camera's moves to end.
    void runFor(double seconds) {
        for (double shown = 0; shown < seconds; shown += EditorHarness::kFrameSeconds)
            editor.frame();
    }

    /// Of the one layer of the document's scope, in the scene.
    Aabb3f layerBounds() {
        const std::vector<NodeRef> layers = sceneChildren();
        if (layers.size() != 1) throw std::runtime_error("the scene holds other than one layer");
        const SculptState& state = stateOf(layers.front());
        return {state.bounds.min / state.resolution, state.bounds.max / state.resolution};
    }
    /// How much of the window's height the box's corners span.
    float heightShownOf(const Aabb3f& box) {
        float top = 1e9f, bottom = -1e9f;
        for (int corner = 0; corner < 8; ++corner) {
            const float y = editor.pixelAt(box.corner(corner)).y;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        return (bottom - top) / float(editor.size().y);
    }
};

TEST_F(ReopenInEditor, AnOpenedSceneIsFramedWhereverTheCameraWasBefore) {
    ScriptedUser& user = editor.user();
    user.tap({KeyCode::Space});
    run();
    const Aabb3f stamped = layerBounds();

    const Path file = Path::external(std::string(std::getenv("TMPDIR")) + "/Framed on opening.zelt");
    dialogs.willChoose({file.toString()});
    user.tap({KeyCode::LeftCtrl, KeyCode::S});
    run();
    ASSERT_TRUE(file.exists());

    // Far off, with the stamp a speck near the window's edge.
    user.tap({KeyCode::LeftCtrl, KeyCode::N});
    run();
    user.moveTo({40, 40});
    for (int notch = 0; notch < 12; ++notch)
        user.scroll(-1);
    run();
    runFor(0.5);
    ASSERT_LT(heightShownOf(stamped), 0.05f);

    editor.core().openScene(file);
    run();
    runFor(0.5);
    const Aabb3f opened = layerBounds();
    EXPECT_GT(heightShownOf(opened), 0.4f);
    EXPECT_LT(heightShownOf(opened), 1.0f) << "all of it shows";
    EXPECT_LT(length(editor.core().camera().pivot() - opened.center()), 0.01f);
}

} // namespace
} // namespace morvane::test
