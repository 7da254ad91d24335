#pragma once

#include <cstdint>

#include "engine/math/Pose.h"
#include "engine/xr/XrInputType.h"

namespace morvane {

/// Bits of `VrHandInput::buttons`.
enum VrButton : uint16_t { kVrButtonLower = 0x1, kVrButtonUpper = 0x2, kVrButtonStick = 0x4, kVrButtonMenu = 0x8 };
/// Bits of `VrHandInput::touches`.
enum VrTouch : uint16_t {
    kVrTouchLower = 0x1,
    kVrTouchUpper = 0x2,
    kVrTouchStick = 0x4,
    kVrTouchTrigger = 0x10,
    kVrTouchThumbRest = 0x40,
};

/// One hand's controller as the input sync last read it. Poses are in the LOCAL space, in the engine's axes.
struct VrHandInput {
    XrInputType inputType = XrInputType::Touch;
    Pose aimPose;
    /// With the controller's offset applied.
    Pose gripPose;
    /// From -1 to 1.
    float joyX = 0, joyY = 0;
    /// From 0 to 1.
    float trigger = 0, grip = 0;
    bool gripValid = false;
    bool aimValid = false;
    /// The three values below carry something for this controller.
    bool hasExtraAnalogs = false;
    /// In: the palm pose is wanted as the grip pose; out: cleared where the runtime has no palm pose.
    bool usePalm = false;
    float restForce = 0;
    float triggerSlide = 0;
    float stylusForce = 0;
    uint16_t buttons = 0;
    uint16_t touches = 0;
};

} // namespace morvane
