/*
 * Keeps one line of UTF-32 text and edits it through stb_textedit, which is compiled into this
 * file and driven by macros that map its string and key codes to the functions here. A frame's
 * typed codes pass one by one through `editKey`, which ends the edit, handles clipboard and word
 * deletion itself, or hands the code to stb. Characters are checked against the limits before stb
 * sees them, because the insertion callback accepts whatever it is given. Pointer presses and
 * drags change the same selection and cursor, and the word functions serve both keys and pointer.
 * `reset` comes before an edit and drops the previous text and undo history.
 */
#include "ui/widgets/text/TextEditor.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Assert.h"
#include "engine/core/Utf8.h"
#include "engine/window/input/KeyCode.h"
#include "ui/units/NumberText.h"

namespace zgui {
namespace {

constexpr int keyCode(KeyCode key, bool shift = false) {
    return static_cast<int>(editCode(key, shift));
}

int lengthOf(std::u32string_view text) {
    return static_cast<int>(text.size());
}

bool isSeparator(char32_t character) {
    return std::u32string_view(U" \t\n\v\f\r(),;[]{|}").find(character) != std::u32string_view::npos;
}

// These stand before the first include because that one declares `STB_TexteditState`, whose undo
// arrays take their element type and sizes from them. The second include, after the remaining
// macros, supplies the function bodies.
#define STB_TEXTEDIT_CHARTYPE char32_t
#define STB_TEXTEDIT_UNDOSTATECOUNT 32
#define STB_TEXTEDIT_UNDOCHARCOUNT 1024
#include <stb/stb_textedit.h>

/// The text is one row. No key needs real widths, and the pointer is mapped to a position by the widget.
void editLayoutRow(StbTexteditRow& row, const std::u32string& text, int start) {
    // `num_chars` covers everything from `start` on, so stb finds no second row. The fields left
    // out become zero.
    row = {.num_chars = lengthOf(text) - start};
}

/// The limits of the field are kept by the typing and the paste, which never ask for more room than there is.
bool editInsertChars(std::u32string& text, int position, const char32_t* characters, int count) {
    text.insert(size_t(position), characters, size_t(count));
    // True tells stb that the characters went in, upon which it records the undo step and moves
    // the cursor on.
    return true;
}

void editDeleteChars(std::u32string& text, int position, int count) {
    text.erase(size_t(position), size_t(count));
}

// stb passes the string by pointer, so the macros dereference it before calling the functions,
// which take references or views.
#define STB_TEXTEDIT_STRING std::u32string
#define STB_TEXTEDIT_STRINGLEN(text) lengthOf(*(text))
#define STB_TEXTEDIT_LAYOUTROW(row, text, start) editLayoutRow(*(row), *(text), start)
#define STB_TEXTEDIT_GETWIDTH(text, start, i) 1.f
#define STB_TEXTEDIT_GETCHAR(text, i) editGetChar(*(text), i)
// Without the -1, a key that stb has no case for would be inserted as a character. Codes without
// the flag are the character itself.
#define STB_TEXTEDIT_KEYTOTEXT(code) ((code) & kEditKeyFlag ? -1 : (code))
#define STB_TEXTEDIT_NEWLINE U'\n'
#define STB_TEXTEDIT_DELETECHARS(text, at, count) editDeleteChars(*(text), at, count)
#define STB_TEXTEDIT_INSERTCHARS(text, at, characters, count) editInsertChars(*(text), at, characters, count)
#define STB_TEXTEDIT_MOVEWORDLEFT(text, at) editWordLeft(*(text), at)
#define STB_TEXTEDIT_MOVEWORDRIGHT(text, at) editWordRight(*(text), at)
// stb forms the selecting variant of a movement key by or-ing this bit into its code, so
// `editCode` must encode shift as the same bit.
#define STB_TEXTEDIT_K_SHIFT static_cast<int>(kEditShiftFlag)
#define STB_TEXTEDIT_K_LEFT keyCode(KeyCode::Left)
#define STB_TEXTEDIT_K_RIGHT keyCode(KeyCode::Right)
#define STB_TEXTEDIT_K_UP keyCode(KeyCode::Up)
#define STB_TEXTEDIT_K_DOWN keyCode(KeyCode::Down)
#define STB_TEXTEDIT_K_PGUP keyCode(KeyCode::PageUp)
#define STB_TEXTEDIT_K_PGDOWN keyCode(KeyCode::PageDown)
#define STB_TEXTEDIT_K_LINESTART keyCode(KeyCode::Home)
#define STB_TEXTEDIT_K_LINEEND keyCode(KeyCode::End)
#define STB_TEXTEDIT_K_TEXTSTART keyCode(KeyCode::TextStart)
#define STB_TEXTEDIT_K_TEXTEND keyCode(KeyCode::TextEnd)
#define STB_TEXTEDIT_K_WORDLEFT keyCode(KeyCode::WordLeft)
#define STB_TEXTEDIT_K_WORDRIGHT keyCode(KeyCode::WordRight)
#define STB_TEXTEDIT_K_INSERT keyCode(KeyCode::Insert)
#define STB_TEXTEDIT_K_DELETE keyCode(KeyCode::Delete)
#define STB_TEXTEDIT_K_BACKSPACE keyCode(KeyCode::Backspace)
#define STB_TEXTEDIT_K_UNDO keyCode(KeyCode::Undo)
#define STB_TEXTEDIT_K_REDO keyCode(KeyCode::Redo)
#define STB_TEXTEDIT_memmove memmove
#define STB_TEXTEDIT_IMPLEMENTATION
#include <stb/stb_textedit.h>

/// An empty history, the cursor at the start, and typing that inserts.
void editReset(STB_TexteditState& state) {
    // In single-line mode stb refuses newlines and treats Up and Down as Left and Right.
    stb_textedit_initialize_state(&state, /*is_single_line=*/true);
}

} // namespace

bool editIsWordBoundary(std::u32string_view text, int position) {
    // Also true for negative positions, which is what stops the loop in `editWordLeft`. The length
    // itself is no boundary: in "ab cd" the boundaries are 0 and 3.
    if (position <= 0) return true;
    return position < lengthOf(text) && isSeparator(text[position - 1]) && !isSeparator(text[position]);
}

int editWordLeft(std::u32string_view text, int position) {
    // Steps before it tests, so a position already at a word start moves to the previous word: in
    // "ab cd", 4 gives 3 and 3 gives 0. From 0 the loop stops at -1, which the return raises to 0.
    while (!editIsWordBoundary(text, --position)) {
    }
    return std::max(position, 0);
}

int editWordRight(std::u32string_view text, int position) {
    // The length is tested first, since no boundary is found there. In "ab cd", 0 gives 3 and 3
    // gives 5.
    while (++position < lengthOf(text) && !editIsWordBoundary(text, position)) {
    }
    return std::min(position, lengthOf(text));
}

int editWordEnd(std::u32string_view text, int position) {
    // Starts at 1 or later because each test looks at the character before. Unlike the two
    // functions above it may return `position` itself: in "ab cd", 2 gives 2 and 3 gives 5.
    for (int at = std::max(position, 1); at < lengthOf(text); ++at)
        if (!isSeparator(text[at - 1]) && isSeparator(text[at])) return at;
    return lengthOf(text);
}

char32_t editGetChar(std::u32string_view text, int position) {
    if (!MORVANE_VERIFY(position >= 0 && position < lengthOf(text), "Bad position")) return U'?';
    return text[size_t(position)];
}

struct TextEditor::State {
    std::u32string text;
    STB_TexteditState edit;

    // The selection's ends may be stored in either order, so these sort them. With nothing
    // selected both give the cursor, and callers can treat that as an empty range.
    int first() const { return hasSelection() ? std::min(edit.select_start, edit.select_end) : edit.cursor; }
    int last() const { return hasSelection() ? std::max(edit.select_start, edit.select_end) : edit.cursor; }
    bool hasSelection() const { return edit.select_start != edit.select_end; }
};

TextEditor::TextEditor() : m_state(std::make_unique<State>()) {
    reset({}, {});
}

TextEditor::~TextEditor() = default;

void TextEditor::reset(std::string_view text, Limits limits) {
    m_limits = limits;
    m_state->text = utf8ToUtf32(text);
    editReset(m_state->edit);
    // Must follow `editReset`, which clears the selection. The text is not cut to `maxLength`
    // here; `room` copes with one that is too long.
    select(0, length());
}

std::string TextEditor::text() const {
    return utf32ToUtf8(m_state->text);
}

int TextEditor::length() const {
    return lengthOf(m_state->text);
}

TextSelection TextEditor::selection() const {
    return {m_state->first(), m_state->last(), m_state->edit.cursor};
}

TextEditor::Outcome TextEditor::type(const ZoneInput& input) {
    for (const char32_t code : input.typed) {
        // Codes after the one that ends the edit are not applied, while the changes made before it
        // stay in the text.
        if (const Outcome outcome = editKey(code, input); outcome != Outcome::Continue) return outcome;
        // Brings cursor and selection back within the text before the next code relies on them.
        stb_textedit_clamp(&m_state->text, &m_state->edit);
    }
    return Outcome::Continue;
}

TextEditor::Outcome TextEditor::editKey(uint32_t code, const ZoneInput& input) {
    State& state = *m_state;
    // Moves the start of the word search one character into the selection, so that a selection
    // already ending at a word boundary does not take the neighbouring word too. With "cd"
    // selected in "ab cd", DeleteWordLeft searches from 4 and erases 3 to 5; with just the cursor
    // at 3 it searches from 3 and erases 0 to 3.
    const int inside = state.hasSelection() ? 1 : 0;
    switch (code) {
        case editCode(KeyCode::Enter):
        case editCode(KeyCode::KeypadEnter): return Outcome::Commit;
        case editCode(KeyCode::Escape):
        case editCode(KeyCode::Tab): return Outcome::End;
        case editCode(KeyCode::Copy): copy(input); break;
        case editCode(KeyCode::Cut):
            // Copies first, since the cut removes the selection that `copy` reads.
            copy(input);
            stb_textedit_cut(&state.text, &state.edit);
            break;
        case editCode(KeyCode::Paste):
            if (input.getClipboard) paste(input.getClipboard());
            break;
        case editCode(KeyCode::SelectAll): select(0, length()); break;
        // With shift the selection collapses to the cursor, which stays where it is.
        case editCode(KeyCode::SelectAll, true): select(state.edit.cursor, state.edit.cursor); break;
        case editCode(KeyCode::DeleteWordLeft):
            erase(editWordLeft(state.text, state.first() + inside), state.last());
            break;
        case editCode(KeyCode::DeleteWordRight):
            erase(state.first(), editWordRight(state.text, state.last() - inside));
            break;
        default:
            // Editing keys go straight to stb, but characters take the way through `insert`, where
            // the limits are checked.
            if (code & kEditKeyFlag)
                stb_textedit_key(&state.text, &state.edit, static_cast<int>(code));
            else
                insert(code);
    }
    return Outcome::Continue;
}

bool TextEditor::admits(char32_t character) const {
    // Each character is judged alone, so a numeric field does not check that the signs and points
    // form a number.
    if (!m_limits.numeric) return character != U'\n' && character != U'\r' && character != 0;
    return std::u32string_view(U"0123456789+-.").find(character) != std::u32string_view::npos ||
           character == numberSeparators(Punctuation::Language).decimalPoint;
}

/// How many characters may take the place of the selection.
int TextEditor::room() const {
    if (m_limits.maxLength < 0) return std::numeric_limits<int>::max();
    // Selected characters count as free because they are replaced. With a limit of 5, a text of 5
    // and 2 selected, the room is 2. A text already over the limit adds nothing rather than a
    // negative number.
    return m_state->last() - m_state->first() + std::max(m_limits.maxLength - length(), 0);
}

void TextEditor::insert(char32_t character) {
    // In overwrite mode a character replaces the one at the cursor and the length stays the same,
    // so a full field still accepts it. At the end of the text it would add one, and needs room.
    const bool overwrites = m_state->edit.insert_mode && m_state->edit.cursor < length();
    if (admits(character) && (overwrites || room() > 0))
        stb_textedit_key(&m_state->text, &m_state->edit, static_cast<int>(character));
}

void TextEditor::paste(std::string_view clipboard) {
    std::u32string pasted;
    for (const char32_t character : utf8ToUtf32(clipboard)) {
        // Refused characters take up no room: with room for 3, a numeric field makes "123" of
        // "1a2b34".
        if (admits(character) && lengthOf(pasted) < room()) pasted += character;
    }
    // A paste with nothing admissible still removes the selection, as any other paste would.
    if (pasted.empty())
        stb_textedit_cut(&m_state->text, &m_state->edit);
    else
        stb_textedit_paste(&m_state->text, &m_state->edit, pasted.data(), lengthOf(pasted));
}

void TextEditor::copy(const ZoneInput& input) const {
    // Without a selection the clipboard keeps its content.
    if (m_state->hasSelection() && input.setClipboard)
        input.setClipboard(utf32ToUtf8(m_state->text.substr(m_state->first(), m_state->last() - m_state->first())));
}

void TextEditor::select(int from, int to) {
    // Equal ends mean no selection. The positions are stored unchecked, so callers must pass ones
    // within the text.
    m_state->edit.select_start = from;
    m_state->edit.select_end = m_state->edit.cursor = to;
}

void TextEditor::erase(int from, int to) {
    // Deletes by way of the selection, so that stb records the removal for undo. An empty range
    // removes nothing.
    select(from, to);
    stb_textedit_cut(&m_state->text, &m_state->edit);
}

void TextEditor::press(int position, int clickCount) {
    const std::u32string& text = m_state->text;
    // The count wraps, so a fourth click acts as a first.
    switch (clickCount % 3) {
        case 1: select(position, position); break;
        case 2: {
            // The added 1 lets a press right before a word choose that word: in "ab cd", position
            // 3 searches from 4 and selects 3 to 5. A press after a word's last letter, at 2,
            // selects 0 to 2.
            const int start = editWordLeft(text, position + 1);
            const auto end = std::find_if(text.begin() + std::min(start, length()), text.end(), isSeparator);
            select(start, static_cast<int>(end - text.begin()));
            break;
        }
        default: select(0, length());
    }
}

void TextEditor::drag(int position, int clickCount) {
    STB_TexteditState& edit = m_state->edit;
    if (clickCount % 3 == 1) {
        // `select_start` stays as the anchor, so the pointer may cross it in either direction.
        edit.select_end = edit.cursor = position;
        return;
    }
    if (clickCount % 3 == 0) return;

    // Words: the selection grows or shrinks by whole words at the side that the cursor is on, or reaches out to the
    // word under the pointer beyond either end.
    const std::u32string& text = m_state->text;
    // In "ab cd ef" with "cd" selected (3 to 5, cursor at 5), a drag to 7 moves the end to 8, and
    // back to 4 returns it to 5. A drag on to 1 moves the start and the cursor to 0 and leaves the
    // end at 5.
    int start = m_state->first(), end = m_state->last();
    if (position < start)
        start = edit.cursor = editWordLeft(text, position + 1);
    else if (position > end)
        end = edit.cursor = editWordEnd(text, position);
    else if (edit.cursor < end)
        start = edit.cursor = editWordLeft(text, position + 1);
    else
        end = edit.cursor = editWordEnd(text, position);
    // Stored in ascending order even when the cursor is at the start; the next drag tells the
    // moving side by the cursor.
    edit.select_start = start;
    edit.select_end = end;
}

} // namespace zgui
