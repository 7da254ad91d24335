#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvane {

class InternalKeyboardWrangler;
class Window;

/// The text that the keyboard's developer panel captures: while capturing, every typed character goes into it, and the
/// editing keys of each frame move its cursor, delete, copy and paste as in a text field. Main thread.
class KeyboardCapture {
public:
    static constexpr int32_t kDefaultMaxCharacters = 256;

    std::u32string text;
    /// From 0 to the text's length.
    size_t cursor = 0;
    /// The text is cut to this many characters after each insertion.
    int32_t maxCharacters = kDefaultMaxCharacters;
    /// Otherwise a typed character replaces the one at the cursor.
    bool insertMode = true;
    bool multiline = false;
    bool tabsAllowed = true;
    /// Only the panel's buttons switch it on; Enter on one line, or Tab where tabs are not allowed, ends it.
    bool capturing = false;

    /// Puts a typed character at the cursor, while capturing.
    void insert(char32_t character);
    /// Acts on the keys pressed in this frame, with Ctrl as the keyboard holds it. Copy and paste go through the
    /// window's clipboard, in UTF-8.
    void editStep(const InternalKeyboardWrangler& keys, Window& clipboard);

private:
    void paste(const std::u32string& pasted);
    void moveUp();
    void moveDown();
    size_t lineStart() const;
};

} // namespace morvane
