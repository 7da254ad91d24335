/*
 * Feeds scripted mouse and key events to a headless window and checks which named inputs the
 * binder makes of them. An event goes from the scripted user into the window's input queue, is
 * pumped, and is then read by the binder's update; publishing the signals ends the frame. The
 * input of a shortcut may therefore show a frame after its key went down, and the tests run extra
 * frames to meet it. Tests that count presses run until the queue is empty, while the table of
 * held keys steps one frame per key, because the frame in which a modifier goes down decides its
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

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
        // The size sets the numbers expected below: pointer positions are divided by half the
        // height, 540 pixels, and movements by the whole height, 1080.
        windows.createHeadlessWindow({1920, 1080});
        // The manager is one shared instance, so the reload drops bindings that an earlier test
        // may have changed. The counts of Undo need ctrl + z to be bound to it.
        ShortcutManager::instance().reloadShortcuts();
        frame();
    }

    void frame() {
        // The order matters: the binder reads what the pump has just delivered, and signals are
        // published after the update, so what they cause is visible to the next update at the
        // earliest.
        windows.pumpMessages();
        binder.update();
        g_signals.publish();
    }

    /// Runs the queued input, and counts the frames in which the input is pressed.
    int pressesOf(NamedInput input) {
        int presses = 0;
        // The step runs after the body, so a frame counts as idle once it leaves the queue empty.
        // If the third frame empties the queue, a fourth still runs and catches an input that a
        // signal published in the third gives.
        for (int idleFrames = 0; idleFrames < 2; idleFrames += windows.input().empty()) {
            frame();
            // Asked on both sides of finishFrame, so a press that outlived the end of its frame
            // would be counted twice and break the exact counts that the tests expect.
            presses += binder.wasPressed(input);
            binder.finishFrame();
            presses += binder.wasPressed(input);
        }
        return presses;
    }

    // Declared before the user, whose initialiser takes windows.input(); members are built in the
    // order of their declaration.
    PlatformWindowManager windows;
    test::ScriptedUser user{windows.input()};
    InputBinder binder;
};

TEST_F(Binder, ThePointerIsCentredWithYUp) {
    user.moveTo({1332, 378});
    // A frame of its own for the first position, so that the second one has something to be
    // measured from.
    frame();
    user.moveTo({1440, 270});
    user.scroll(-3);
    frame();
    // x is (1440 - 960) / 540 = 960 / 1080, and y is (540 - 270) / 540 = 0.5, positive because the
    // pointer is above the centre.
    EXPECT_EQ(binder.vector(PointerPosition), (Vec2{960.f / 1080, 0.5f}));
    // From (1332, 378) to (1440, 270) is 108 pixels right and 108 up, and 108 / 1080 = 0.1.
    EXPECT_EQ(binder.vector(PointerDelta), (Vec2{0.1f, 0.1f}));
    EXPECT_EQ(binder.value(CameraZoomOut), 3);
    EXPECT_FALSE(binder.isDown(CameraZoomIn));
}

TEST_F(Binder, EachPressIsSeenOnceHoweverShort) {
    // Both clicks are queued before any frame runs, so press and release must not cancel out when
    // they arrive together.
    user.click({10, 10});
    user.click({500, 10});
    EXPECT_EQ(pressesOf(PrimaryAction), 2);

    user.tap({KeyCode::LeftCtrl, KeyCode::Z});
    // With shift held as well the chord is another shortcut, so just the first and third taps
    // count as Undo.
    user.tap({KeyCode::LeftCtrl, KeyCode::LeftShift, KeyCode::Z});
    user.tap({KeyCode::LeftCtrl, KeyCode::Z});
    EXPECT_EQ(pressesOf(Undo), 2);
}

TEST_F(Binder, TheOrderOfModifiersCounts) {
    user.tap({KeyCode::LeftCtrl, KeyCode::LeftShift});
    EXPECT_EQ(pressesOf(SupportTool2D), 0);

    // These are presses without releases: the keys are still held after the count, which the
    // isDown check at the end relies on. The right ctrl key serves here as the left one does in
    // the table of bindings below.
    user.press(KeyCode::LeftShift);
    user.press(KeyCode::RightCtrl);
    user.press(MouseButton::Left);
    EXPECT_EQ(pressesOf(QuickTweakNode), 1);
    EXPECT_TRUE(binder.isDown(SupportTool2D));
}

TEST_F(Binder, NoKeyCountsWhileTheGuiOrTheKeyboardPanelsCaptureHasTheKeyboard) {
    InternalKeyboardWrangler& keyboard = windows.keyboard();
    // Each pass sets one of the two conditions and clears the other, so either must be enough by
    // itself to keep the keys away.
    for (const bool capturing : {false, true}) {
        SCOPED_TRACE(capturing ? "capturing" : "a widget has the keys");
        keyboard.capture.capturing = capturing;
        keyboard.setTakenByGui(!capturing);
        user.tap({KeyCode::Space});
        EXPECT_EQ(pressesOf(ToolApply), 0);
        // Space is bound to its input directly while ctrl + z goes through a shortcut's signal, so
        // both ways are checked.
        user.tap({KeyCode::LeftCtrl, KeyCode::Z});
        EXPECT_EQ(pressesOf(Undo), 0);
    }
    keyboard.capture = {};
    keyboard.setTakenByGui(false);
    // The same tap now counts exactly once, which also shows that the taps made while the keys
    // were taken are not delivered late.
    user.tap({KeyCode::LeftCtrl, KeyCode::Z});
    EXPECT_EQ(pressesOf(Undo), 1);
}

TEST_F(Binder, EachKeyAndMouseButtonOfTheBindingsDrivesExactlyTheInputsOfItsRows) {
    // Every input that the bindings give to a key, a modifier or a mouse button.
    constexpr NamedInput kDeskInputs[] = {SecondaryAction,
                                          SecondaryActionDesktop,
                                          OpenRightClickMenu,
                                          SupportTool2D,
                                          ShiftModifier,
                                          CommandModifier,
                                          AlongNormal,
                                          QuickCopyModifier,
                                          Cancel,
                                          Delete,
                                          ScopeModifier,
                                          ScopeOut,
                                          ScopeDirect,
                                          CameraModifier,
                                          CameraOrbit,
                                          CameraOrbitSnapped,
                                          CameraPan,
                                          CameraZoom,
                                          FlipGesture,
                                          ScrubBrushParams,
                                          QuickTweakNode,
                                          Rotate,
                                          RotatePosX,
                                          RotateNegX,
                                          RotatePosY,
                                          RotateNegY,
                                          RotatePosZ,
                                          RotateNegZ,
                                          IncreaseRadialSymmetryCount,
                                          DecreaseRadialSymmetryCount,
                                          IncreaseShapeSidesCount,
                                          DecreaseShapeSidesCount,
                                          GizmoReset,
                                          ToggleToolLog,
                                          ToolApply,
                                          BooleanApply,
                                          FovDecrease,
                                          FovIncrease,
                                          CameraForward,
                                          CameraBack,
                                          CameraLeft,
                                          CameraRight,
                                          CameraUp,
                                          CameraDown};
    using Held = std::variant<KeyCode, MouseButton>;
    constexpr KeyCode kShift = KeyCode::LeftShift, kCtrl = KeyCode::LeftCtrl, kAlt = KeyCode::LeftAlt;
    // A row gives the whole expected result: an input of kDeskInputs that the row does not list
    // must be up. An input missing from kDeskInputs is not checked at all, so a new binding has to
    // be added there too.
    const struct {
        // Pressed in this order, one per frame. Shift then ctrl gives two inputs, ctrl then shift
        // gives none.
        std::vector<Held> held;
        std::vector<NamedInput> down;
    } cases[] = {
        {{KeyCode::Z}, {AlongNormal, FlipGesture}},
        {{KeyCode::Escape}, {Cancel, ScopeOut}},
        {{KeyCode::Delete}, {Delete}},
        {{KeyCode::C}, {Rotate}},
        {{KeyCode::S}, {RotatePosX, CameraBack, ScopeModifier}},
        {{KeyCode::W}, {RotateNegX, CameraForward}},
        {{KeyCode::D}, {RotatePosY, CameraRight, QuickCopyModifier}},
        {{KeyCode::A}, {RotateNegY, CameraLeft}},
        {{KeyCode::Q}, {RotatePosZ, CameraUp}},
        {{KeyCode::E}, {RotateNegZ, CameraDown}},
        {{KeyCode::Equal}, {IncreaseRadialSymmetryCount}},
        {{KeyCode::Minus}, {DecreaseRadialSymmetryCount}},
        {{KeyCode::Up}, {IncreaseShapeSidesCount}},
        {{KeyCode::Down}, {DecreaseShapeSidesCount}},
        {{KeyCode::R}, {GizmoReset}},
        {{KeyCode::F1}, {ToggleToolLog}},
        {{KeyCode::Space}, {ToolApply, BooleanApply}},
        {{KeyCode::Comma}, {FovDecrease}},
        {{KeyCode::Period}, {FovIncrease}},
        {{kShift}, {ShiftModifier, SupportTool2D}},
        {{kCtrl}, {CommandModifier, ScrubBrushParams}},
        {{kAlt}, {CameraModifier}},
        {{kShift, kCtrl}, {SupportTool2D, ScrubBrushParams}},
        {{kCtrl, kShift}, {}},
        // A modifier takes the keys that ask for none.
        {{kShift, KeyCode::S}, {ShiftModifier, SupportTool2D, RotatePosX, CameraBack}},
        {{kShift, KeyCode::D}, {ShiftModifier, SupportTool2D, RotatePosY, CameraRight}},
        {{kAlt, KeyCode::S}, {CameraModifier, ScopeOut, RotatePosX, CameraBack}},
        {{MouseButton::Right}, {SecondaryAction, SecondaryActionDesktop, OpenRightClickMenu, CameraZoom}},
        {{MouseButton::Middle}, {CameraPan}},
        {{MouseButton::Left}, {CameraOrbit}},
        {{kShift, MouseButton::Left}, {ShiftModifier, SupportTool2D, CameraOrbitSnapped}},
        {{kCtrl, MouseButton::Left}, {CommandModifier, ScrubBrushParams, QuickTweakNode, CameraOrbit, CameraPan}},
        {{kAlt, MouseButton::Left}, {CameraModifier, ScopeDirect, CameraOrbit}},
        {{kShift, kCtrl, MouseButton::Left},
         {SupportTool2D, ScrubBrushParams, QuickTweakNode, CameraOrbitSnapped, CameraPan}},
    };
    const auto name = [](const Held& held) {
        if (const MouseButton* button = std::get_if<MouseButton>(&held)) return enumName(*button) + " button";
        return "key " + std::to_string(static_cast<int>(std::get<KeyCode>(held)));
    };
    for (const auto& [held, down] : cases) {
        std::string shown;
        for (const Held& each : held) {
            shown += name(each) + " ";
            // The visit calls press with the type that the variant holds, a key or a mouse button.
            std::visit([&](auto value) { user.press(value); }, each);
            // The order of the modifiers is that of the frames in which they went down.
            frame();
        }
        SCOPED_TRACE(shown);
        // The comparison works both ways, so it catches an input that should be down and is not,
        // and one that is down without being listed.
        for (const NamedInput input : kDeskInputs)
            EXPECT_EQ(binder.isDown(input), std::ranges::count(down, input) > 0) << enumName(input);
        for (const Held& each : held)
            std::visit([&](auto value) { user.release(value); }, each);
        // The frame after a shortcut's key went down may still hold the input that its signal gives.
        frame();
        // The frame before takes in the releases; this second one lets signal inputs run out, so
        // the next row starts with nothing held.
        frame();
    }
}

} // namespace
} // namespace zq
