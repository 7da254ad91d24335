#include <gtest/gtest.h>

#include "editor/host/Core.h"
#include "engine/audio/testing/Recording.h"
#include "tests/app/EditorHarness.h"

namespace morvane::test {
namespace {

TEST(SoundInEditor, TheEditorStartsWithItsChimeAndAStrokeIsHeardWhileItLasts) {
    // Large enough that the cube's near face lies clear of the tool panel and the docked panel.
    EditorHarness editor{{1280, 800}};
    AudioDevice* device = editor.core().noiseMaker().device();
    ASSERT_NE(device, nullptr);
    EXPECT_GT(Recording(*device, 0.5f).peak(), kInaudible);
    Recording(*device, 5);
    EXPECT_LT(Recording(*device, 0.2f).peak(), kInaudible);

    ScriptedUser& user = editor.user();
    const auto pixelAt = [&](Vec3 point) { return editor.pixelNear(point); };
    const auto run = [&] {
        editor.settle();
        editor.settleSculpting();
    };
    // The default brush is a cube of this half extent; the camera looks at its -y face.
    constexpr float kHalfExtent = 0.0625f;
    user.tap({KeyCode::Space});
    run();
    user.moveTo(pixelAt({}));
    for (int notch = 0; notch < 9; ++notch)
        user.scroll(1);
    user.tap({KeyCode::B});
    run();
    Recording(*device, 1);

    const Vec3 faceCentre{0, -kHalfExtent, 0};
    user.moveTo(pixelAt(faceCentre));
    run();
    user.press(MouseButton::Left);
    editor.settle();
    for (int step = 1; step <= 4; ++step) {
        user.moveTo(pixelAt(faceCentre + Vec3{0.005f * step, 0, 0}));
        editor.settle();
    }
    EXPECT_GT(Recording(*device, 0.2f).peak(), kInaudible);

    user.release(MouseButton::Left);
    run();
    Recording(*device, 0.05f);
    EXPECT_LT(Recording(*device, 0.2f).peak(), kInaudible);
}

} // namespace
} // namespace morvane::test
