#pragma once

#include <variant>

#include "engine/core/EnumTable.h"
#include "engine/math/Vec.h"
#include "engine/window/input/KeyCode.h"

namespace morvane {

enum class InputButtonAction : int32_t { Press, Release, Repeat };
MORVANE_ENUM_NAMES(InputButtonAction, "Press", "Release", "Repeat");

enum class MouseButton : int32_t { Left, Middle, Right };
MORVANE_ENUM_NAMES(MouseButton, "Left", "Middle", "Right");
inline constexpr int kMouseButtonCount = 3;

inline constexpr int kWheelUnitsPerNotch = 120;

struct KeyEvent {
    KeyCode key;
    InputButtonAction action;
};

struct CharacterEvent {
    char32_t codePoint;
};

struct PointerMoveEvent {
    /// In pixels from the window's top left corner.
    Vec2i position;
};

struct MouseButtonEvent {
    MouseButton button;
    InputButtonAction action;
    /// The queue sets it on the second of two quick presses of the left button.
    bool isDoubleClick = false;
};

struct WheelEvent {
    /// Positive away from the user.
    int units;
};

using InputEvent = std::variant<KeyEvent, CharacterEvent, PointerMoveEvent, MouseButtonEvent, WheelEvent>;

} // namespace morvane
