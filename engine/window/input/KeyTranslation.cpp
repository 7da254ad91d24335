#include "engine/window/input/KeyTranslation.h"

#include "engine/core/Text.h"

namespace morvane {

namespace {

/// In the order of `Keypad0` to `KeypadDecimal`.
constexpr KeyCode kKeypadNavigation[] = {KeyCode::Insert, KeyCode::End,       KeyCode::Down,  KeyCode::PageDown,
                                         KeyCode::Left,   KeyCode::KeypadMid, KeyCode::Right, KeyCode::Home,
                                         KeyCode::Up,     KeyCode::PageUp,    KeyCode::Delete};

constexpr std::string_view kCharactersWithCodes = "ABCDEFGHIJKLMNOPQRSTUVWXYZ',-./;=[\\]`";

} // namespace

KeyCode translateScanCode(KeyCode place, std::string_view label, bool numLock) {
    if (!hasKeyState(place)) return KeyCode::None;
    if (place >= KeyCode::Keypad0 && place <= KeyCode::KeypadDecimal && !numLock)
        return kKeypadNavigation[static_cast<int32_t>(place) - static_cast<int32_t>(KeyCode::Keypad0)];

    // The digit row keeps its codes on layouts that need Shift for digits.
    const bool isDigit = place >= KeyCode::Digit0 && place <= KeyCode::Digit9;
    if (isDigit || place >= KeyCode::Escape || label.size() != 1) return place;

    // Layouts with a key of its own for "+" put it to the use that "=" has on the US keyboard.
    const char character = label[0] == '+' ? '=' : toUpper(label[0]);
    return kCharactersWithCodes.find(character) != std::string_view::npos ? KeyCode{character} : place;
}

} // namespace morvane
