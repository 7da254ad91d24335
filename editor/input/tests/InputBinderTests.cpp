#include <gtest/gtest.h>

#include "editor/input/InputBinder.h"
#include "editor/input/ShortcutManager.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/window/testing/ScriptedUser.h"

namespace zq {
namespace {

using enum NamedInput;

class Binder : public testing::Test {
protected:
    Binder() {
        windows.createHeadlessWindow({1920, 1080});
        ShortcutManager::instance().reloadShortcuts();
        frame();
    }

    void frame() {
        windows.pumpMessages();
        binder.update();
        g_signals.publish();
    }

    /// Runs the queued input, and counts the frames in which the input is pressed.
    int pressesOf(NamedInput input) {
        int presses = 0;
        for (int idleFrames = 0; idleFrames < 2; idleFrames += windows.input().empty()) {
            frame();
            presses += binder.wasPressed(input);
            binder.finishFrame();
            presses += binder.wasPressed(input);
        }
        return presses;
    }

    PlatformWindowManager windows;
    test::ScriptedUser user{windows.input()};
    InputBinder binder;
};

TEST_F(Binder, ThePointerIsCentredWithYUp) {
    user.moveTo({1332, 378});
    frame();
    user.moveTo({1440, 270});
    user.scroll(-3);
    frame();
    EXPECT_EQ(binder.vector(PointerPosition), (Vec2{960.f / 1080, 0.5f}));
    EXPECT_EQ(binder.vector(PointerDelta), (Vec2{0.1f, 0.1f}));
    EXPECT_EQ(binder.value(CameraZoomOut), 3);
    EXPECT_FALSE(binder.isDown(CameraZoomIn));
}

TEST_F(Binder, EachPressIsSeenOnceHoweverShort) {
    user.click({10, 10});
    user.click({500, 10});
    EXPECT_EQ(pressesOf(PrimaryAction), 2);

    user.tap({KeyCode::LeftCtrl, KeyCode::Z});
    user.tap({KeyCode::LeftCtrl, KeyCode::LeftShift, KeyCode::Z});
    user.tap({KeyCode::LeftCtrl, KeyCode::Z});
    EXPECT_EQ(pressesOf(Undo), 2);
}

TEST_F(Binder, TheOrderOfModifiersCounts) {
    user.tap({KeyCode::LeftCtrl, KeyCode::LeftShift});
    EXPECT_EQ(pressesOf(SupportTool2D), 0);

    user.press(KeyCode::LeftShift);
    user.press(KeyCode::RightCtrl);
    user.press(MouseButton::Left);
    EXPECT_EQ(pressesOf(QuickTweakNode), 1);
    EXPECT_TRUE(binder.isDown(SupportTool2D));
}

TEST_F(Binder, NoKeyCountsWhileTheGuiOrTheKeyboardPanelsCaptureHasTheKeyboard) {
    InternalKeyboardWrangler& keyboard = windows.keyboard();
    for (const bool capturing : {false, true}) {
        SCOPED_TRACE(capturing ? "capturing" : "a widget has the keys");
        keyboard.capture.capturing = capturing;
        keyboard.setTakenByGui(!capturing);
        user.tap({KeyCode::Space});
        EXPECT_EQ(pressesOf(ToolApply), 0);
        user.tap({KeyCode::LeftCtrl, KeyCode::Z});
        EXPECT_EQ(pressesOf(Undo), 0);
    }
    keyboard.capture = {};
    keyboard.setTakenByGui(false);
    user.tap({KeyCode::LeftCtrl, KeyCode::Z});
    EXPECT_EQ(pressesOf(Undo), 1);
}

} // namespace
} // namespace zq
