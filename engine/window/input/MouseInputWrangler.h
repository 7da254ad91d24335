#pragma once

#include <array>

#include "engine/window/input/InputEvent.h"

namespace morvane {

/// The mouse as the current frame sees it.
struct MouseInputWrangler {
    std::array<bool, kMouseButtonCount> buttons{};
    /// True in the frame of a double click's second press.
    bool doubleClick = false;
    /// In pixels from the window's top left corner.
    Vec2i position;
    /// The sum of all wheel units so far. Readers take the difference between frames.
    int wheel = 0;

    bool isDown(MouseButton button) const { return buttons[static_cast<size_t>(button)]; }
    float wheelNotches() const { return static_cast<float>(wheel) / kWheelUnitsPerNotch; }
};

} // namespace morvane
