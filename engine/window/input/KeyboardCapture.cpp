/*
 * Edits a text buffer with a cursor, as a text field does. `editStep` goes through one frame's
 * pressed keys in a fixed order, and whatever adds characters (typing, pasting, Enter, Tab) ends
 * in `insert`, which alone checks `capturing` and applies the length limit. Lines are not stored:
 * the vertical moves, Home and End find them by searching for newlines around `cursor`.
 */
#include "engine/window/input/KeyboardCapture.h"

#include <algorithm>

#include "engine/core/Utf8.h"
#include "engine/window/Window.h"
#include "engine/window/input/InternalKeyboardWrangler.h"

namespace morvane {

void KeyboardCapture::insert(char32_t character) {
    if (!capturing) return;
    if (cursor < text.size()) {
        if (insertMode)
            text.insert(text.begin() + std::ptrdiff_t(cursor), character);
        else
            text[cursor] = character;
        ++cursor;
    } else {
        text.push_back(character);
        cursor = text.size();
    }
    // The cut takes from the end, so inserting into a full text pushes its last character out:
    // with a limit of 3, X at cursor 1 of "abc" gives "aXbc", then "aXb". A negative limit counts
    // as 0.
    if (text.size() > size_t(std::max(maxCharacters, 0))) text.resize(size_t(std::max(maxCharacters, 0)));
    cursor = std::min(cursor, text.size());
}

void KeyboardCapture::paste(const std::u32string& pasted) {
    for (const char32_t character : pasted) {
        if (character == '\n' && !multiline) continue;
        insert(character == '\t' && !tabsAllowed ? U' ' : character);
    }
}

size_t KeyboardCapture::lineStart() const {
    // `rfind` also tests the position it starts from. Starting one before the cursor keeps a
    // cursor that stands on a newline in the line which that newline ends.
    const size_t newline = cursor == 0 ? std::u32string::npos : text.rfind(U'\n', cursor - 1);
    return newline == std::u32string::npos ? 0 : newline + 1;
}

void KeyboardCapture::moveUp() {
    const size_t start = lineStart();
    if (!multiline || start == 0) {
        cursor = 0;
        return;
    }
    const size_t column = cursor - start;
    const size_t newline = start - 1;
    const size_t previous = newline == 0 ? std::u32string::npos : text.rfind(U'\n', newline - 1);
    const size_t first = previous == std::u32string::npos ? 0 : previous + 1;
    // A shorter line above stops the cursor at its newline: in "ab\ncdef" cursor 6 is column 3,
    // and min(0 + 3, 2) puts it at 2.
    cursor = std::min(first + column, newline);
}

void KeyboardCapture::moveDown() {
    const size_t end = text.find(U'\n', cursor);
    if (!multiline || end == std::u32string::npos) {
        cursor = text.size();
        return;
    }
    const size_t column = cursor - lineStart();
    // The last line has no newline, so `npos` is brought down to the text's length.
    const size_t nextEnd = std::min(text.find(U'\n', end + 1), text.size());
    cursor = std::min(end + 1 + column, nextEnd);
}

void KeyboardCapture::editStep(const InternalKeyboardWrangler& keys, Window& clipboard) {
    const bool ctrl = hasAny(keys.modifiers(), KeyModifiers::Ctrl);
    const auto pressed = [&](KeyCode key) { return keys.wasPressed(key); };
    if (ctrl && pressed(KeyCode::C)) clipboard.setClipboardText(utf32ToUtf8(text));
    if (ctrl && pressed(KeyCode::V)) paste(utf8ToUtf32(clipboard.clipboardText()));
    if (pressed(KeyCode::Backspace)) {
        if (cursor > 0 && cursor < text.size()) {
            text.erase(--cursor, 1);
        } else if (cursor >= text.size() && !text.empty()) {
            text.pop_back();
            cursor = std::min(cursor, text.size());
        }
    }
    if (pressed(KeyCode::Enter)) {
        if (!multiline)
            capturing = false;
        else
            insert(U'\n');
    }
    if (pressed(KeyCode::Tab)) {
        if (!tabsAllowed)
            capturing = false;
        else
            insert(U'\t');
    }
    if (pressed(KeyCode::Delete) && cursor < text.size()) text.erase(cursor, 1);
    if (pressed(KeyCode::Left) && cursor > 0) --cursor;
    if (pressed(KeyCode::Right) && cursor < text.size()) ++cursor;
    if (pressed(KeyCode::Up)) moveUp();
    if (pressed(KeyCode::Down)) moveDown();
    if (pressed(KeyCode::Home)) cursor = ctrl || !multiline || text.empty() ? 0 : lineStart();
    if (pressed(KeyCode::End)) {
        const size_t end = text.find(U'\n', cursor);
        cursor = ctrl || !multiline || end == std::u32string::npos ? text.size() : end;
    }
    if (pressed(KeyCode::Insert)) insertMode = !insertMode;
}

} // namespace morvane
