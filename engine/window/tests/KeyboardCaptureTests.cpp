/*
 * Feeds keys and characters to a keyboard wrangler without a window system and checks what its
 * text capture makes of them. A key press runs the editing step while the key and its modifiers
 * are down, whereas typed characters reach the text without that step; both ways end the frame.
 * One table covers typing and the editing keys, each case starting from a fresh capture and
 * comparing text, cursor and whether capturing goes on. The second test adds the clipboard and a
 * character that arrives while Ctrl is held.
 */
#include <gtest/gtest.h>

#include "engine/core/Utf8.h"
#include "engine/window/HeadlessWindow.h"
#include "engine/window/input/InternalKeyboardWrangler.h"

namespace morvane {
namespace {

using enum KeyCode;

/// The capture of a keyboard fed key by key, a frame for each key, with a clipboard of its own.
class KeyboardCaptureEditing : public testing::Test {
public:
    // Replaces the whole capture, so an option that one case set, such as multiline or
    // maxCharacters, does not reach the next. Options for a case must therefore be set after this
    // call. The keys' own state is left alone.
    void start(std::u32string text, size_t cursor) {
        capture = {};
        capture.text = std::move(text);
        capture.cursor = cursor;
        capture.capturing = true;
    }
    /// A frame in which `key` goes down while `held` are down, as the application runs it: the key, then the editing.
    void press(KeyCode key, std::initializer_list<KeyCode> held = {}) {
        // Modifiers go down before the key and come up after it, so the editing step finds them
        // held.
        for (const KeyCode modifier : held)
            keys.onKey(modifier, InputButtonAction::Press);
        keys.onKey(key, InputButtonAction::Press);
        // Must come before the release and endFrame(), while the key's press still belongs to this
        // frame.
        capture.editStep(keys, window);
        keys.onKey(key, InputButtonAction::Release);
        for (const KeyCode modifier : held)
            keys.onKey(modifier, InputButtonAction::Release);
        keys.endFrame();
    }
    // Calls no editStep(): characters are expected to change the text through onCharacter() and
    // endFrame() alone.
    void type(std::u32string_view text) {
        for (const char32_t character : text)
            keys.onCharacter(character);
        keys.endFrame();
    }

    InternalKeyboardWrangler keys;
    // Refers into keys, which is declared first and so is constructed first. What a test sets here
    // is what the wrangler uses for typed characters.
    KeyboardCapture& capture = keys.capture;
    HeadlessWindow window{{}};
};

TEST_F(KeyboardCaptureEditing, TypingAndTheEditingKeysChangeTheTextAndTheCursorAsInATextField) {
    const struct {
        const char* name;
        std::u32string text;
        // Counts the characters before the cursor, line breaks included. In "ab\ncdef", 7 is
        // column 4 of the second line; the line above has only 2 characters, so Up lands on 2. In
        // "xy\nabcd\nef", 9 is column 1 of a line that starts at 8, and Up gives 3 + 1 = 4.
        size_t cursor;
        // Changes options after start() has reset them; left empty where the defaults serve.
        std::function<void(KeyboardCapture&)> setUp;
        std::function<void(KeyboardCaptureEditing&)> act;
        std::u32string expectedText;
        size_t expectedCursor;
        bool stillCapturing = true;
    } cases[] = {
        {"typed at the end", U"", 0, {}, [](auto& t) { t.type(U"abc"); }, U"abc", 3},
        {"inserted at the cursor", U"abc", 1, {}, [](auto& t) { t.type(U"X"); }, U"aXbc", 2},
        {"over the character at the cursor", U"abc", 1, [](auto& c) { c.insertMode = false; },
         [](auto& t) { t.type(U"X"); }, U"aXc", 2},
        {"cut to the longest text", U"abc", 3, [](auto& c) { c.maxCharacters = 3; }, [](auto& t) { t.type(U"d"); },
         U"abc", 3},
        {"nothing while not capturing", U"ab", 2, [](auto& c) { c.capturing = false; }, [](auto& t) { t.type(U"c"); },
         U"ab", 2, false},
        {"backspace inside", U"abc", 2, {}, [](auto& t) { t.press(Backspace); }, U"ac", 1},
        {"backspace at the end", U"abc", 3, {}, [](auto& t) { t.press(Backspace); }, U"ab", 2},
        {"backspace at the start", U"abc", 0, {}, [](auto& t) { t.press(Backspace); }, U"abc", 0},
        {"delete", U"abc", 1, {}, [](auto& t) { t.press(Delete); }, U"ac", 1},
        {"enter ends one line", U"ab", 1, {}, [](auto& t) { t.press(Enter); }, U"ab", 1, false},
        {"enter breaks many lines", U"ab", 1, [](auto& c) { c.multiline = true; }, [](auto& t) { t.press(Enter); },
         U"a\nb", 2},
        {"tab where tabs are allowed", U"ab", 2, {}, [](auto& t) { t.press(Tab); }, U"ab\t", 3},
        {"tab where they are not", U"ab", 2, [](auto& c) { c.tabsAllowed = false; }, [](auto& t) { t.press(Tab); },
         U"ab", 2, false},
        {"left and right stop at the ends",
         U"ab",
         0,
         {},
         [](auto& t) {
             // Left at 0 stays at 0, then the three Rights give 1, 2 and 2 again, the length of
             // the text.
             t.press(Left);
             t.press(Right);
             t.press(Right);
             t.press(Right);
         },
         U"ab",
         2},
        {"up to a shorter line", U"ab\ncdef", 7, [](auto& c) { c.multiline = true; }, [](auto& t) { t.press(Up); },
         U"ab\ncdef", 2},
        {"up keeps the column", U"xy\nabcd\nef", 9, [](auto& c) { c.multiline = true; }, [](auto& t) { t.press(Up); },
         U"xy\nabcd\nef", 4},
        {"up on one line", U"abc", 2, {}, [](auto& t) { t.press(Up); }, U"abc", 0},
        {"down to a shorter line", U"abcd\nef", 3, [](auto& c) { c.multiline = true; }, [](auto& t) { t.press(Down); },
         U"abcd\nef", 7},
        {"down on one line", U"abc", 1, {}, [](auto& t) { t.press(Down); }, U"abc", 3},
        {"home to the line's start", U"ab\ncd", 4, [](auto& c) { c.multiline = true; }, [](auto& t) { t.press(Home); },
         U"ab\ncd", 3},
        {"ctrl home to the text's", U"ab\ncd", 4, [](auto& c) { c.multiline = true; },
         [](auto& t) { t.press(Home, {LeftCtrl}); }, U"ab\ncd", 0},
        {"end to the line's end", U"ab\ncd", 1, [](auto& c) { c.multiline = true; }, [](auto& t) { t.press(End); },
         U"ab\ncd", 2},
        {"end on one line", U"ab\ncd", 1, {}, [](auto& t) { t.press(End); }, U"ab\ncd", 5},
        {"insert toggles overwriting",
         U"abc",
         0,
         {},
         [](auto& t) {
             // A fresh capture inserts, so one press switches to overwriting: X takes the place of
             // the a instead of moving it along.
             t.press(Insert);
             t.type(U"X");
         },
         U"Xbc",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.text, c.cursor);
        // Calling an empty std::function throws, and many cases have none here.
        if (c.setUp) c.setUp(capture);
        c.act(*this);
        EXPECT_EQ(utf32ToUtf8(capture.text), utf32ToUtf8(c.expectedText));
        EXPECT_EQ(capture.cursor, c.expectedCursor);
        EXPECT_EQ(capture.capturing, c.stillCapturing);
    }
}

TEST_F(KeyboardCaptureEditing, CopyAndPasteKeepTheCharactersAndPasteFollowsTheFieldsRules) {
    start(U"né", 2);
    // Nothing is selected, and the copy takes the whole text.
    press(C, {LeftCtrl});
    EXPECT_EQ(window.clipboardText(), "né");

    // Of these six characters the line break is dropped and the tab becomes a space, as the field
    // has one line and allows no tabs. Five remain, which with the two already there make exactly
    // the 7 allowed.
    window.setClipboardText("x\ny\tzé");
    capture.tabsAllowed = false;
    capture.maxCharacters = 7;
    press(V, {LeftCtrl});
    EXPECT_EQ(utf32ToUtf8(capture.text), "néxy zé");
    EXPECT_EQ(capture.cursor, 7u);

    // The letter that Ctrl makes a command of is not typed.
    start(U"", 0);
    // Ctrl stays down while the character arrives with no press of V, so the held modifier alone
    // has to keep it out of the text.
    keys.onKey(LeftCtrl, InputButtonAction::Press);
    type(U"v");
    EXPECT_TRUE(capture.text.empty());
}

} // namespace
} // namespace morvane
