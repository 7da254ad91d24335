#pragma once

#include <cstdint>

#include "engine/core/EnumFlags.h"

namespace morvane {

// clang-format off
/// The window library's key codes, followed by editing commands. Letters and signs follow the keyboard's layout.
enum class KeyCode : int32_t {
    Space = ' ', Apostrophe = '\'', Comma = ',', Minus, Period, Slash,
    Digit0 = '0', Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    Semicolon = ';', Equal = '=',
    A = 'A', B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    LeftBracket = '[', Backslash, RightBracket, GraveAccent = '`',
    World1 = 161, World2,
    Escape = 256, Enter, Tab, Backspace, Insert, Delete, Right, Left, Down, Up, PageUp, PageDown, Home, End,
    CapsLock = 280, ScrollLock, NumLock, PrintScreen, Pause,
    F1 = 290, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13,
    F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24, F25,
    Keypad0 = 320, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
    KeypadDecimal, KeypadDivide, KeypadMultiply, KeypadSubtract, KeypadAdd, KeypadEnter, KeypadEqual, KeypadMid,
    LeftShift = 340, LeftCtrl, LeftAlt, LeftSuper, RightShift, RightCtrl, RightAlt, RightSuper, Menu,

    Clear, Increment, LeftExit, RightExit, TextStart, TextEnd, Undo, Redo, WordLeft, WordRight, TextUp, TextDown,
    Cut, Copy, Paste, SelectAll, DeleteWordLeft, DeleteWordRight,

    None = 513,
};
// clang-format on

inline constexpr int32_t kKeyCodeCount = static_cast<int32_t>(KeyCode::DeleteWordRight) + 1;
static_assert(kKeyCodeCount == 367);

constexpr bool hasKeyState(KeyCode key) {
    return key >= KeyCode{0} && key < KeyCode{kKeyCodeCount};
}

enum class KeyModifiers : uint32_t { None = 0, Shift = 1, Ctrl = 2, Alt = 4, Super = 8 };
MORVANE_ENUM_FLAGS(KeyModifiers);

/// `None` for a key that is no modifier.
constexpr KeyModifiers modifierOf(KeyCode key) {
    switch (key) {
        case KeyCode::LeftShift:
        case KeyCode::RightShift: return KeyModifiers::Shift;
        case KeyCode::LeftCtrl:
        case KeyCode::RightCtrl: return KeyModifiers::Ctrl;
        case KeyCode::LeftAlt:
        case KeyCode::RightAlt: return KeyModifiers::Alt;
        case KeyCode::LeftSuper:
        case KeyCode::RightSuper: return KeyModifiers::Super;
        default: return KeyModifiers::None;
    }
}

/// An edit code is what a text field reads: a typed code point, or a key or editing command with these flags.
inline constexpr uint32_t kEditKeyFlag = 1u << 28;
inline constexpr uint32_t kEditShiftFlag = 1u << 29;

constexpr uint32_t editCode(KeyCode key, bool shift = false) {
    return kEditKeyFlag | (shift ? kEditShiftFlag : 0) | static_cast<uint32_t>(key);
}

} // namespace morvane
