#include <fmt/ranges.h>
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "engine/window/PlatformWindowManager.h"
#include "engine/window/input/InputDevice.h"
#include "engine/window/input/KeyTranslation.h"
#include "engine/window/testing/ScriptedUser.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

using enum KeyCode;
using testing::ElementsAre;

class Input : public testing::Test {
protected:
    Input() { windows.createHeadlessWindow({800, 600}); }

    /// What `read` gives in each frame, until the queue is empty.
    template <class Read>
    auto frames(Read read) {
        std::vector<decltype(read())> seen;
        while (!windows.input().empty()) {
            windows.pumpMessages();
            seen.push_back(read());
        }
        return seen;
    }

    std::vector<uint32_t> editCodes() {
        std::vector<uint32_t> codes;
        frames([&] { return codes.insert(codes.end(), keyboard.editCodes().begin(), keyboard.editCodes().end()); });
        return codes;
    }

    /// This frame's characters, all of which the tests keep in ASCII.
    std::string typed() const {
        std::string text;
        for (const char32_t character : keyboard.typedCharacters())
            text += static_cast<char>(character);
        return text;
    }

    ManualClock clock;
    PlatformWindowManager windows;
    test::ScriptedUser user{windows.input()};
    const MouseInputWrangler& mouse = windows.mouse();
    InternalKeyboardWrangler& keyboard = windows.keyboard();
};

TEST_F(Input, ADragQueuedAtOnceKeepsItsEndsAndItsModifiers) {
    user.moveTo({5, 0});
    user.moveTo({10, 0});
    user.press(LeftAlt);
    user.press(MouseButton::Left);
    user.moveTo({15, 0});
    user.moveTo({20, 0});
    user.release(MouseButton::Left);
    user.release(LeftAlt);
    user.moveTo({30, 0});

    const auto state = [&] {
        return fmt::format("{}{}{}", mouse.position.x, mouse.isDown(MouseButton::Left) ? " down" : "",
                           keyboard.modifiers() == KeyModifiers::Alt ? " alt" : "");
    };
    EXPECT_THAT(frames(state), ElementsAre("10 alt", "10 down alt", "20 down alt", "20 alt", "30"));
}

TEST_F(Input, EveryTapHasItsEdgeAndTheModifiersOfItsOwnMoment) {
    user.tap({LeftCtrl, Z});
    user.tap({Z});
    user.tap({RightShift, LeftCtrl, Z});
    user.tap({Z});

    std::vector<KeyModifiers> presses;
    bool wasHeld = false;
    frames([&] {
        EXPECT_EQ(keyboard.wasPressed(Z), keyboard.isHeld(Z) && !wasHeld);
        EXPECT_EQ(keyboard.wasReleased(Z), !keyboard.isHeld(Z) && wasHeld);
        if (keyboard.wasPressed(Z)) presses.push_back(keyboard.modifiers());
        return wasHeld = keyboard.isHeld(Z);
    });
    EXPECT_THAT(presses, ElementsAre(KeyModifiers::Ctrl, KeyModifiers::None, KeyModifiers::Ctrl | KeyModifiers::Shift,
                                     KeyModifiers::None));
}

TEST_F(Input, RepeatsAreNoPressesAndDoNotHoldThePointerUp) {
    user.press(Space);
    windows.pumpMessages();
    for (int repeat = 1; repeat <= 40; ++repeat) {
        windows.input().push(KeyEvent{Space, InputButtonAction::Repeat});
        user.type(U" ");
        user.moveTo({repeat, 0});
    }
    windows.pumpMessages();
    EXPECT_FALSE(keyboard.wasPressed(Space));
    EXPECT_EQ(mouse.position.x, 40);
    EXPECT_EQ(keyboard.typedCharacters(), std::u32string(40, ' '));
    EXPECT_EQ(keyboard.editCodes().size(), 80u);
}

TEST_F(Input, ControlCombinationsBecomeEditingCommands) {
    user.press(LeftCtrl);
    user.tap({Z});
    user.tap({C});
    user.type(U"c");
    user.tap({Q});
    user.tap({LeftShift, Z});
    user.tap({LeftShift, Left});
    user.release(LeftCtrl);
    user.type(U"é");
    windows.input().push(CharacterEvent{0xD800});
    user.tap({None});
    EXPECT_THAT(editCodes(),
                ElementsAre(editCode(LeftCtrl), 0x10000163, 0x1000016A, 0x10000164, 0x30000165, U'é', '?'));
}

TEST_F(Input, WhileAFieldHasTheKeysAFrameTakesAllItsTypingUpToTheKeyThatEndsTheEdit) {
    windows.input().setTyping(true);
    user.typeOnKeys(U"0.4 Dm");
    user.tap({LeftCtrl, A});
    user.typeOnKeys(U"7");
    user.tap({Enter});
    user.typeOnKeys(U"b");

    windows.pumpMessages();
    EXPECT_EQ(typed(), "0.4 Dm7");
    std::vector<uint32_t> textAndCommands;
    std::ranges::copy_if(keyboard.editCodes(), std::back_inserter(textAndCommands), [](uint32_t code) {
        return code < kEditKeyFlag || code == editCode(SelectAll) || code == editCode(Enter);
    });
    EXPECT_THAT(textAndCommands, ElementsAre('0', '.', '4', ' ', 'D', 'm', editCode(SelectAll), '7', editCode(Enter)));

    // The field has closed: B is a key again, with an edge of its own.
    windows.input().setTyping(false);
    const auto frameByFrame = frames([&] { return (keyboard.wasPressed(B) ? "B" : "") + typed(); });
    EXPECT_EQ(std::ranges::count(frameByFrame, "Bb"), 1) << fmt::format("{}", fmt::join(frameByFrame, "|"));
}

TEST_F(Input, TypingWaitsForAClickAndAClickForTheTypingBeforeIt) {
    windows.input().setTyping(true);
    user.typeOnKeys(U"ab");
    user.click({50, 40});
    user.typeOnKeys(U"cd");

    const auto state = [&] {
        return fmt::format("{} {}{}", typed(), mouse.position.x, mouse.isDown(MouseButton::Left) ? " down" : "");
    };
    EXPECT_THAT(frames(state), ElementsAre("ab 0", " 50", " 50 down", " 50", "cd 50"));
}

TEST_F(Input, OnlyTheSecondOfTwoQuickCloseClicksIsADoubleClick) {
    const auto doubleClicks = [&](double pause, Vec2i offset, int clicks) {
        clock.advance(10);
        for (int click = 0; click < clicks; ++click) {
            user.click(Vec2i(100) + offset * click);
            clock.advance(pause);
        }
        return std::ranges::count(frames([&] { return int{mouse.doubleClick}; }), 1);
    };
    EXPECT_EQ(doubleClicks(0.2, {2, -2}, 2), 1);
    EXPECT_EQ(doubleClicks(0.1, {0, 0}, 3), 1);
    EXPECT_EQ(doubleClicks(0.6, {0, 0}, 2), 0);
    EXPECT_EQ(doubleClicks(0.2, {0, 9}, 2), 0);

    // The window system's time, where the window has read one.
    windows.input().setDoubleClickTime(std::chrono::milliseconds(300));
    EXPECT_EQ(doubleClicks(0.4, {0, 0}, 2), 0);
    EXPECT_EQ(doubleClicks(0.25, {0, 0}, 2), 1);
    windows.input().setDoubleClickTime(std::chrono::milliseconds(900));
    EXPECT_EQ(doubleClicks(0.8, {0, 0}, 2), 1);
}

TEST_F(Input, ADoubleClickThatAFrameReadLateIsOneAndClicksThatCameApartAreTwo) {
    InputQueue& queue = windows.input();
    const struct {
        const char* what;
        /// Seconds after the first click.
        std::optional<double> emptyRead;
        bool waiting;
        double second;
        int doubleClicks;
    } cases[] = {{"read late by a slow frame", std::nullopt, false, 0.7, 1},
                 {"quick", std::nullopt, false, 0.2, 1},
                 {"after a read that found nothing", 0.6, false, 0.61, 0},
                 {"while the window waited for events", std::nullopt, true, 0.6, 0}};
    for (const auto& [what, emptyRead, waiting, second, doubleClicks] : cases) {
        clock.advance(10);
        queue.readEnded();
        user.click({100, 100});
        queue.readEnded();
        if (waiting) queue.waitBegins();
        if (emptyRead) {
            clock.advance(*emptyRead);
            queue.readEnded();
        }
        clock.advance(second - emptyRead.value_or(0));
        user.click({100, 100});
        queue.readEnded();
        EXPECT_EQ(std::ranges::count(frames([&] { return int{mouse.doubleClick}; }), 1), doubleClicks) << what;
    }
}

TEST_F(Input, BehindADialogThatStaysOpenTheWindowIsDrawnAgainAFewTimesASecond) {
    int redraws = 0;
    windows.redrawHandler = [&] { ++redraws; };
    windows.waitForDialog([] { return true; });
    EXPECT_EQ(redraws, 0);

    // Open until the window has been drawn three times, or far longer than that takes on a loaded machine. The
    // redraws come no more than ten times a second, however often the dialog is asked whether it has closed.
    constexpr int kRedraws = 3;
    constexpr auto kLeastSpacing = std::chrono::milliseconds(100);
    std::vector<std::chrono::steady_clock::time_point> drawn{std::chrono::steady_clock::now()};
    windows.redrawHandler = [&] { drawn.push_back(std::chrono::steady_clock::now()); };
    const auto givingUp = drawn.front() + std::chrono::minutes(2);
    windows.waitForDialog([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return drawn.size() > kRedraws || std::chrono::steady_clock::now() >= givingUp;
    });
    ASSERT_EQ(drawn.size(), kRedraws + 1u) << "the window was drawn again behind the dialog";
    for (size_t redraw = 1; redraw < drawn.size(); ++redraw)
        EXPECT_GE(drawn[redraw] - drawn[redraw - 1], kLeastSpacing) << redraw;
}

TEST_F(Input, WhatHappensBehindADialogStartsNothingAndLeavesNothingHeld) {
    user.press(LeftCtrl);
    user.press(S);
    windows.pumpMessages();
    bool closed = false;
    windows.closeHandler = [&] { closed = true; };

    windows.waitForDialog([&] {
        user.release(S);
        user.release(LeftCtrl);
        user.click({7, 8});
        user.tap({Delete});
        windows.requestClose();
        return true;
    });
    const auto anythingHeld = [&] {
        return int{mouse.isDown(MouseButton::Left) || keyboard.isHeld(Delete) || keyboard.isHeld(LeftCtrl)};
    };
    EXPECT_THAT(frames(anythingHeld), testing::Each(0));
    EXPECT_EQ(mouse.position, Vec2i(7, 8));
    EXPECT_FALSE(closed);
}

// A window manager that gives the focus on a click holds the press back while it decides, and the window gets the keys
// typed meanwhile first: a key typed into a field as it is clicked would reach the view as a shortcut.
TEST_F(Input, KeysTypedWhileTheWindowSystemHoldsAPressBackFollowThatPress) {
    const MouseButtons kLeft = MouseButtons().set(static_cast<size_t>(MouseButton::Left));
    const auto state = [&] {
        return fmt::format("{}{}{}", mouse.isDown(MouseButton::Left) ? "down" : "up",
                           keyboard.wasPressed(Digit2) ? " 2" : "", typed().empty() ? "" : " typed " + typed());
    };
    user.moveTo({50, 40});
    windows.input().reportButtonsDown(kLeft);
    user.typeOnKeys(U"2");
    user.press(MouseButton::Left);
    user.release(MouseButton::Left);
    EXPECT_THAT(frames(state), ElementsAre("up", "down", "down 2 typed 2", "up"));

    // A press that the window has had is no reason to wait: a key during a drag goes at once.
    user.press(MouseButton::Left);
    windows.pumpMessages();
    windows.input().reportButtonsDown(kLeft);
    user.typeOnKeys(U"2");
    windows.pumpMessages();
    EXPECT_EQ(state(), "down 2 typed 2");
    user.release(MouseButton::Left);
    frames(state);
}

TEST_F(Input, KeysWaitForAPressThatDoesNotComeOnlyForAMomentAndOnceWhileItsButtonStaysDown) {
    const MouseButtons kLeft = MouseButtons().set(static_cast<size_t>(MouseButton::Left));
    InputQueue& queue = windows.input();
    const auto pressedInNextFrame = [&](KeyCode key) {
        windows.pumpMessages();
        return keyboard.wasPressed(key);
    };

    // Pressed on the window's frame, or over another window: the press goes to another client.
    queue.reportButtonsDown(kLeft);
    user.tap({A});
    EXPECT_FALSE(pressedInNextFrame(A));
    EXPECT_FALSE(queue.empty()) << "the key waits";
    clock.advance(kUnsentPressPatience - std::chrono::milliseconds(1));
    EXPECT_FALSE(pressedInNextFrame(A));
    clock.advance(std::chrono::milliseconds(2));
    EXPECT_TRUE(pressedInNextFrame(A));
    frames([] { return 0; });

    // While that button stays down, keys go at once.
    queue.reportButtonsDown(kLeft);
    user.tap({B});
    EXPECT_TRUE(pressedInNextFrame(B));
    frames([] { return 0; });

    // Once it has been let go, a press held back is waited for again.
    queue.reportButtonsDown({});
    queue.reportButtonsDown(kLeft);
    user.tap({C});
    EXPECT_FALSE(pressedInNextFrame(C));
    user.press(MouseButton::Left);
    EXPECT_FALSE(pressedInNextFrame(C));
    EXPECT_TRUE(mouse.isDown(MouseButton::Left));
    EXPECT_TRUE(pressedInNextFrame(C));
}

// A window manager's binding takes the keyboard, so Alt+F4's Alt is let go where the window cannot see it. The next
// click carries the window system's word on the modifiers, and must not act as an Alt-click for good. The frame before
// the press already has the modifiers that the press has, since the view and the widgets share out the pointer then.
TEST_F(Input, AModifierLetGoUnseenIsReleasedBeforeTheNextClick) {
    const struct {
        std::vector<KeyCode> held;
        KeyModifiers reported;
        std::vector<KeyCode> stillDown;
        KeyModifiers atTheClick;
    } cases[] = {
        {{LeftAlt}, KeyModifiers::None, {}, KeyModifiers::None},
        {{LeftAlt}, KeyModifiers::Alt, {}, KeyModifiers::Alt},
        // On a layout where the right Alt shifts a level, the window system counts no Alt while it is down.
        {{RightAlt}, KeyModifiers::None, {RightAlt}, KeyModifiers::Alt},
        {{LeftShift, LeftCtrl, LeftAlt}, KeyModifiers::Ctrl, {}, KeyModifiers::Ctrl},
    };
    for (const auto& [held, reported, stillDown, atTheClick] : cases) {
        for (const KeyCode key : held)
            user.press(key);
        frames([] { return 0; });

        windows.input().releaseLostModifiers(
            reported, [&](KeyCode key) { return std::ranges::find(stillDown, key) != stillDown.end(); });
        user.click({4, 4});
        std::vector<KeyModifiers> atPress;
        frames([&] {
            if (mouse.isDown(MouseButton::Left)) {
                atPress.push_back(keyboard.modifiers());
                EXPECT_EQ(keyboard.previousModifiers(), keyboard.modifiers());
            }
            return 0;
        });
        EXPECT_THAT(atPress, ElementsAre(atTheClick)) << "reported " << static_cast<uint32_t>(reported);

        for (const KeyCode key : held)
            user.release(key);
        frames([] { return 0; });
        EXPECT_EQ(keyboard.modifiers(), KeyModifiers::None);
    }
}

TEST_F(Input, DevicesAnswerByIndexAndReportOneOutOfRange) {
    user.moveTo({3, 4});
    user.scroll(-2);
    user.press(MouseButton::Right);
    editCodes();

    const InputDevice device = makeMouseInputDevice();
    EXPECT_TRUE(device.getButton(2));
    EXPECT_FALSE(device.getButton(1));
    EXPECT_EQ(device.getSignedAnalog(0), -2.f);
    EXPECT_EQ(device.getAbsolutePosition(0), Vec2(3, 4));

    const test::LogCapture log;
    EXPECT_FALSE(device.getButton(-1));
    EXPECT_EQ(makePenInputDevice().getUnsignedAnalog(1), 0.f);
    // A role that the enumeration does not name is reported as unknown.
    const InputDevice strange{.role = InputDeviceRole(9)};
    EXPECT_EQ(strange.getAbsolutePosition(0), Vec2(0, 0));
    EXPECT_THAT(log.lines(), ElementsAre("[S]: Pointer :button index -1 out of range, returning default value",
                                         "[S]: Pen :unsigned analog 1 out of range, returning default value",
                                         "[S]: Unknown :absolute pos 0 out of range, returning default value"));
}

TEST(KeyTranslation, FollowsTheLayoutAndNumLock) {
    const struct {
        KeyCode place;
        const char* label;
        bool numLock;
        KeyCode meaning;
    } cases[] = {{Y, "z", false, Z},
                 {Semicolon, "m", false, M},
                 {Digit4, "'", false, Digit4},
                 {Z, "я", false, Z},
                 {Keypad7, "7", true, Keypad7},
                 {Keypad7, "7", false, Home},
                 {Keypad5, "5", false, KeypadMid},
                 {KeypadSubtract, "-", true, KeypadSubtract},
                 {Home, "", true, Home},
                 {KeyCode{-1}, "", false, None}};
    for (const auto& [place, label, numLock, meaning] : cases)
        EXPECT_EQ(translateScanCode(place, label, numLock), meaning) << static_cast<int>(place) << label;
}

} // namespace
} // namespace morvane
