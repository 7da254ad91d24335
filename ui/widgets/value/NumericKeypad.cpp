/*
 * Keeps a number as text while it is edited one key at a time. reset() fills the text from a shown
 * value, press() changes it, and utf8() hands it out. Both editing methods work on the same m_text
 * and on the decimal character that reset() stored, so reset() comes before the first press()
 * wherever that character is not a point.
 */
#include "ui/widgets/value/NumericKeypad.h"

#include "engine/core/Namespaces.h"
#include "engine/core/Utf8.h"

namespace zgui {
namespace {

constexpr char32_t kMinusSign = U'\u2212';
constexpr std::u32string_view kZero = U"0", kMinusZero = U"\u22120";

bool isSign(char32_t c) {
    return c == U'-' || c == kMinusSign;
}

} // namespace

// With ',' for decimals and '.' for groups, "1.234,50 m" becomes "1234,5". A text that does not
// start with a number can leave m_text empty, so press() has to cope with that.
void NumericKeypad::reset(std::string_view shown, char32_t decimalChar, char32_t groupChar) {
    m_decimalChar = decimalChar;
    m_text.clear();
    for (CodePointIterator at{shown}; !at.atEnd(); ++at) {
        const char32_t c = *at;
        if (c == decimalChar || isSign(c) || (c >= U'0' && c <= U'9'))
            m_text += c;
        else if (c == groupChar || c == U' ')
            continue;
        else if (c == U'.')
            // A text in the punctuation of the United States, where "." is no group mark.
            m_text += decimalChar;
        else
            // The unit, or whatever else follows the number.
            break;
    }
    // Zeros may go only behind a decimal character; otherwise "100" would shrink to "1".
    if (m_text.find(decimalChar) == std::u32string::npos) return;
    while (m_text.ends_with(U'0'))
        m_text.pop_back();
    if (m_text.ends_with(decimalChar)) m_text.pop_back();
}

void NumericKeypad::press(Key key, char32_t digit) {
    switch (key) {
        case Key::Digit:
            // The lone zero gives way to the digit, so 5 after "−0" gives "−5".
            if (m_text == kZero || m_text == kMinusZero) m_text.pop_back();
            m_text += digit;
            break;
        case Key::Decimal:
            // A second decimal key drops the decimals typed so far: "1.25" becomes "1.".
            if (const size_t point = m_text.find(m_decimalChar); point != std::u32string::npos) m_text.resize(point);
            if (m_text.empty()) m_text = kZero;
            m_text += m_decimalChar;
            break;
        case Key::Sign:
            if (!m_text.empty() && isSign(m_text.front()))
                m_text.erase(0, 1);
            else
                m_text.insert(m_text.begin(), kMinusSign);
            break;
        case Key::Backspace:
            if (m_text.size() < 2)
                m_text = kZero;
            else
                m_text.pop_back();
            break;
        case Key::Clear: m_text = kZero; break;
    }
}

std::string NumericKeypad::utf8() const {
    return utf32ToUtf8(m_text);
}

} // namespace zgui
