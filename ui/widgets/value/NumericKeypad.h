#pragma once

#include <string>
#include <string_view>

namespace zgui {

/// The number that a keypad of buttons types where there is no keyboard, as in the headset. It starts from the shown
/// value and is edited a key at a time; its minus sign is U+2212. Main thread.
class NumericKeypad {
public:
    enum class Key { Digit, Decimal, Sign, Backspace, Clear };

    /// Takes the number at the start of `shown`, written with `decimalChar` and `groupChar`, without its unit and
    /// without zeros that end its decimals.
    void reset(std::string_view shown, char32_t decimalChar, char32_t groupChar);
    /// `digit` is the digit's character, for Key::Digit.
    void press(Key key, char32_t digit = U'0');

    const std::u32string& text() const { return m_text; }
    std::string utf8() const;

private:
    std::u32string m_text = U"0";
    char32_t m_decimalChar = U'.';
};

} // namespace zgui
