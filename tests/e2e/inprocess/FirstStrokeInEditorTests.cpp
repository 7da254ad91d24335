#include <gtest/gtest.h>

#include "editor/document/forms/FormBigData.h"
#include "editor/host/Core.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/app/EditorHarness.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The default brush is a cube of this half extent, at the origin.
constexpr float kHalfExtent = 0.0625f;

struct FirstStrokeInEditor : testing::Test {
    /// The desktop's smallest window, in which the cube's near face lies clear of the tool panel.
    EditorHarness editor{{1680, 1000}};
    ScriptedDialogs dialogs;

    Editor& document() { return editor.core().editor(); }
    NodeRef activeLayer() { return document().getActiveLayer(); }
    const SculptState& stateOf(NodeRef layer) { return *editor.core().graph().getForm(layer)->layer->publishedState(); }
    uint64_t blocks() { return fingerprint(stateOf(activeLayer()).blocks); }
    /// Of the active layer's surface, in its own units.
    Aabb3f surfaceBounds() {
        const SculptState& state = stateOf(activeLayer());
        return {state.bounds.min / state.resolution, state.bounds.max / state.resolution};
    }

    /// The window pixel that shows the point.
    Vec2i pixelAt(Vec3 point) { return editor.pixelNear(point); }

    void run() {
        editor.settle();
        editor.settleSculpting();
    }

    /// A stroke dabs in every frame while the button is down, so the sculpt thread is only waited for at its end.
    void drag(Vec3 from, Vec3 to, int steps) {
        ScriptedUser& user = editor.user();
        user.moveTo(pixelAt(from));
        run();
        user.press(MouseButton::Left);
        editor.settle();
        for (int step = 1; step <= steps; ++step) {
            user.moveTo(pixelAt(lerp(from, to, float(step) / steps)));
            editor.settle();
        }
        user.release(MouseButton::Left);
        run();
    }
};

TEST_F(FirstStrokeInEditor, StampDragEraseUndoRedoSaveAndReopen) {
    ScriptedUser& user = editor.user();
    ASSERT_TRUE(activeLayer());

    user.tap({KeyCode::Space});
    run();
    const uint64_t cube = blocks();
    EXPECT_NEAR(surfaceBounds().max.z, kHalfExtent, 2.0 / 512);

    // Near enough that a pixel is smaller than a voxel's worth of the brush.
    user.moveTo(pixelAt({}));
    for (int notch = 0; notch < 9; ++notch)
        user.scroll(1);
    run();
    ASSERT_LT(editor.core().camera().distance(), 0.3f);

    user.tap({KeyCode::B});
    run();
    const Vec3 towardsCamera = -editor.core().camera().pose().rotation.yAxis();
    const Vec3 faceCentre{0, -kHalfExtent, 0};
    ASSERT_LT(towardsCamera.y, 0) << "the camera sees the cube's -y face";
    drag(faceCentre + Vec3{-0.03f, 0, 0}, faceCentre + Vec3{0.03f, 0, 0}, 8);
    const uint64_t added = blocks();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-surface-stroke");
    EXPECT_NE(added, cube);
    EXPECT_LT(surfaceBounds().min.y, -1.5f * kHalfExtent);

    user.tap({KeyCode::X});
    run();
    ASSERT_EQ(editor.core().coordinator()->currentToolName(), ToolType::Erase);
    // Across the face's right half: the left one lies under the tool panel, seen from this near.
    drag(faceCentre + Vec3{0, -kHalfExtent, 0}, faceCentre + Vec3{0.06f, -kHalfExtent, 0}, 8);
    const uint64_t erased = blocks();
    EXPECT_NE(erased, added);

    // Orbit, pan and zoom leave the document alone.
    user.press(KeyCode::LeftAlt);
    user.press(MouseButton::Left);
    user.moveTo({400, 220});
    user.release(MouseButton::Left);
    user.press(MouseButton::Middle);
    user.moveTo({380, 200});
    user.release(MouseButton::Middle);
    user.release(KeyCode::LeftAlt);
    user.scroll(-1);
    run();
    EXPECT_EQ(blocks(), erased);

    const auto tapAndExpect = [&](std::initializer_list<KeyCode> keys, uint64_t expected) {
        user.tap(keys);
        run();
        EXPECT_EQ(blocks(), expected);
    };
    tapAndExpect({KeyCode::LeftCtrl, KeyCode::Z}, added);
    tapAndExpect({KeyCode::LeftCtrl, KeyCode::Z}, cube);
    tapAndExpect({KeyCode::LeftCtrl, KeyCode::LeftShift, KeyCode::Z}, added);
    tapAndExpect({KeyCode::LeftCtrl, KeyCode::LeftShift, KeyCode::Z}, erased);
    ASSERT_TRUE(document().hasUnsavedChanges());

    const Path file = Path::external(std::string(std::getenv("TMPDIR")) + "/First stroke.zelt");
    dialogs.willChoose({file.toString()});
    tapAndExpect({KeyCode::LeftCtrl, KeyCode::S}, erased);
    ASSERT_TRUE(file.exists());
    const BlockMap savedBlocks = stateOf(activeLayer()).blocks;
    EXPECT_FALSE(document().hasUnsavedChanges());
    EXPECT_EQ(document().documentId().type, EditorDocumentId::Type::Titled);

    user.tap({KeyCode::LeftCtrl, KeyCode::N});
    run();
    EXPECT_NE(blocks(), erased);
    editor.core().openScene(file);
    run();
    const std::vector<NodeRef> layers = editor.core().graph().children(document().scopeNode()).toVector();
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(keptFingerprint(stateOf(layers.front()).blocks), keptFingerprint(savedBlocks));
    EXPECT_FALSE(document().hasUnsavedChanges());
}

} // namespace
} // namespace morvane::test
