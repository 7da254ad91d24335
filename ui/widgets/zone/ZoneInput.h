#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/core/Namespaces.h"
#include "engine/math/Vec.h"
#include "ui/theme/ColorToken.h"

namespace zgui {

/// At most one edge a frame: a press and its release come in different frames.
struct ButtonInput {
    bool pressed = false, held = false, released = false;
    /// The press completes a double click as the events themselves were timed, however slow the frames between.
    bool doubleClick = false;
};

/// Everything that the toolkit learns of the outside in one frame.
struct ZoneInput {
    /// Only compared: a change makes all texts be measured again.
    int language = 0;
    int theme = kDarkTheme;
    /// Reverses x for all zones but those in ergonomic order, which `leftHanded` reverses instead.
    bool mirrored = false, leftHanded = false;
    float multiClickSeconds = 0.5f;

    /// In surface coordinates; none while something else has the mouse.
    std::optional<Vec2> pointer;
    /// The way that the pointer's ray runs, in surface units with z out of the surface's face: straight in on the
    /// window. `pointer` is where the ray crosses the surface at depth 0; it meets a zone that floats in front of that
    /// elsewhere, and sooner.
    Vec3 pointerDirection{0, 0, -1};
    ButtonInput primary, secondary;
    /// In notches, away from the user.
    float wheel = 0;
    bool cancelPressed = false, shiftDown = false, commandDown = false;
    /// The user has a keyboard to type with. Without one, as in the headset, numbers are typed on a keypad of buttons.
    bool keyboard = true;

    /// Characters and editing keys, in the encoding of the keyboard's event queue.
    std::u32string typed;
    std::function<std::string()> getClipboard;
    std::function<void(std::string_view)> setClipboard;
};

} // namespace zgui
