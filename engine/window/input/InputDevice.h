#pragma once

#include <string_view>
#include <vector>

#include "engine/core/EnumTable.h"
#include "engine/math/Vec.h"

namespace morvane {

enum class InputDeviceRole : int32_t { PrimarySpatial, SupportSpatial, Keyboard, Pointer, Pen, Touch };
MORVANE_ENUM_NAMES(InputDeviceRole, "PrimarySpatial", "SupportSpatial", "Keyboard", "Pointer", "Pen", "Touch");

/// The indices of the mouse's inputs.
struct MouseInputs {
    enum Button { Left, Middle, Right, DoubleClick };
    enum SignedAnalog { VerticalScroll };
    enum AbsolutePosition { Position };
};

/// The indices of the pen's inputs.
struct PenInputs {
    enum Button { First, Second, Third, Eraser };
    enum SignedAnalog { Rotation, Tilt, VerticalScroll, HorizontalScroll };
    enum UnsignedAnalog { Pressure };
    enum AbsolutePosition { Position };
};

/// One frame's snapshot of a device, as lists of named inputs.
struct InputDevice {
    template <class T>
    struct Input {
        T value{};
        std::string_view name;
    };

    std::vector<Input<bool>> buttons;
    std::vector<Input<float>> signedAnalogs;
    std::vector<Input<float>> unsignedAnalogs;
    /// In window pixels. A touch device has one for each finger.
    std::vector<Input<Vec2>> absolutePositions;
    InputDeviceRole role = InputDeviceRole::PrimarySpatial;

    /// An index out of range is logged and reads as zero.
    bool getButton(int32_t index) const;
    float getSignedAnalog(int32_t index) const;
    float getUnsignedAnalog(int32_t index) const;
    Vec2 getAbsolutePosition(int32_t index) const;
};

/// From the window manager's mouse. Its scroll value counts the notches since the start.
InputDevice makeMouseInputDevice();

/// From the window manager's pen. Out of range, it reads as at (0, 0), upright, with no button down.
InputDevice makePenInputDevice();

/// A position for each finger on the touch screen, "FingerPos_0" onwards.
InputDevice makeTouchInputDevice();

enum class PenContact : int32_t { None, Hovering, Touching };

struct PenStatus {
    PenContact contact = PenContact::None;
    /// Held eraser end first.
    bool inverted = false;
    bool hasTilt = false;
};

PenStatus queryPenStatus();

} // namespace morvane
