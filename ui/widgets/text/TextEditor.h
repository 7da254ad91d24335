#pragma once

#include <memory>
#include <string_view>

#include "ui/widgets/zone/ZoneInput.h"
#include "ui/widgets/zone/ZoneLook.h"

namespace zgui {

// Words, for the editing keys and for selecting with the pointer. Positions count code points. A word starts after a
// white-space character or one of ( ) , ; [ ] { | }, and at the start of the text.
bool editIsWordBoundary(std::u32string_view text, int position);
/// The start of the word before `position`, or 0.
int editWordLeft(std::u32string_view text, int position);
/// The start of the word after `position`, or the length.
int editWordRight(std::u32string_view text, int position);
/// The first end of a word at or after `position`, or the length.
int editWordEnd(std::u32string_view text, int position);
/// The character at `position`; outside the text it is reported and gives '?'.
char32_t editGetChar(std::u32string_view text, int position);

/// One line of text with a cursor, a selection and an undo history. Positions count code points.
class TextEditor {
public:
    struct Limits {
        /// Negative for no limit.
        int maxLength = -1;
        /// Admits only digits, signs and decimal points.
        bool numeric = false;
    };
    enum class Outcome { Continue, End, Commit };

    TextEditor();
    ~TextEditor();

    /// Starts over with this text, all selected.
    void reset(std::string_view text, Limits limits);

    /// Applies the frame's typed characters and keys, up to the first that ends the edit.
    Outcome type(const ZoneInput& input);
    /// One character or editing key, in the encoding of the keyboard's event queue; the clipboard is the input's.
    Outcome editKey(uint32_t code, const ZoneInput& input);

    /// One click places the cursor, two select a word and three everything. A drag after one click moves the cursor
    /// end of the selection; after two it moves the side of the selection that the cursor is on by whole words, or
    /// reaches out to the word under the pointer beyond either end; after three it leaves everything selected.
    void press(int position, int clickCount);
    void drag(int position, int clickCount);

    std::string text() const;
    int length() const;
    TextSelection selection() const;

private:
    struct State;

    bool admits(char32_t character) const;
    int room() const;
    void insert(char32_t character);
    void paste(std::string_view clipboard);
    void copy(const ZoneInput& input) const;
    void select(int from, int to);
    void erase(int from, int to);

    std::unique_ptr<State> m_state;
    Limits m_limits;
};

} // namespace zgui
