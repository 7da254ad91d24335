// The binder's half for the headset: the controllers' buttons, sticks, triggers and poses as named inputs, and the
// choice between working in the headset and at the desk.

#include <algorithm>
#include <cmath>
#include <utility>

#include "editor/input/InputBinder.h"
#include "editor/input/NamedInputInfo.h"
#include "editor/settings/VrSettings.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Assert.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/xr/VrUtil.h"
#include "ui/signals/Signal.h"

namespace zq {

using enum NamedInput;
using morvane::VrHandInput;
using morvane::XrInputType;
namespace settings = morvane::settings;

namespace {

using enum SpatialTooltipMap;

constexpr float kStickDeadZone = 0.1f;
constexpr float kGripPressed = 0.1f;
/// Pixels that the mouse must move in a frame to take the work back to the desk.
constexpr float kDesktopMove = 4;
/// The stylus's upper barrel button held this long is a long hold, and two presses within it a double press.
constexpr double kStylusHoldSeconds = 0.25;
/// The calibrated head stands this far behind the controllers' midpoint, and this much above it, in metres.
constexpr float kCalibrationDistance = 1.0f;
constexpr float kCalibrationHeight = 0.3f;

Vec2 radialDeadZone(Vec2 stick) {
    const float size = length(stick);
    if (!(size > 0)) return {};
    return stick / size * std::clamp((size - kStickDeadZone) / (1 - kStickDeadZone), 0.f, 1.f);
}

bool isTouched(const VrHandInput& hand) {
    return hand.touches &
           (morvane::kVrTouchLower | morvane::kVrTouchUpper | morvane::kVrTouchStick | morvane::kVrTouchThumbRest);
}

/// A rest sensor's force as a stroke's strength: nothing below a light touch, then a smooth rise.
float restCurve(float force) {
    if (force < 0.02f) return 0;
    const float t = std::clamp((force - 0.02f) / 0.58f, 0.f, 1.f);
    return t * t * t * (t * (6 * t - 15) + 10);
}

/// The controller's second force sensor, the trigger's slide or the pad's height, as a tuning of the stroke: nothing
/// up to half way, then a rise to full. It counts only while a finger rests on the trigger.
float secondForce(const VrHandInput& hand) {
    if (!(hand.touches & morvane::kVrTouchTrigger)) return 0;
    return std::clamp((hand.triggerSlide - 0.5f) * 1.2f, 0.f, 1.f);
}

/// The controller's buttons, sticks, triggers and sensors as if nobody held it; its kind and its poses stay.
void putAtRest(VrHandInput& hand) {
    hand.trigger = hand.grip = hand.joyX = hand.joyY = 0;
    hand.restForce = hand.triggerSlide = hand.stylusForce = 0;
    hand.buttons = hand.touches = 0;
}

struct ButtonBinding {
    NamedInput input;
    bool InputBinder::SpatialButtons::* source;
    SpatialTooltipMap location;
    /// Where the label goes when the primary controller is the stylus.
    SpatialTooltipMap stylusLocation;
};

} // namespace

struct InputBinder::SpatialButtons {
    int primary = 1, support = 0;
    bool stylus = false;
    bool pLower = false, pUpper = false, pStick = false, pTrigger = false, pGrip = false;
    bool stylusUpper = false, stylusDoublePress = false;
    bool sLower = false, sUpper = false, sStick = false, sMenu = false, sTrigger = false, sGrip = false;
    bool touchStart = false;
    bool pTriggerAndUpper = false, bothSticks = false;
};

namespace {

using Buttons = InputBinder::SpatialButtons;

constexpr ButtonBinding kButtonBindings[] = {
    {SecondaryAction, &Buttons::pUpper, None, None},
    {SecondaryActionSpatial, &Buttons::pUpper, None, None},
    {OpenPalette, &Buttons::sLower, ButtonBottomSecondary, ButtonBottomSecondary},
    {GripAdjust, &Buttons::sTrigger, TriggerSecondary, TriggerSecondary},
    {SupportTool3D, &Buttons::sTrigger, TriggerSecondary, TriggerSecondary},
    {ShiftModifier, &Buttons::sTrigger, None, None},
    {CommandModifierAngleSnap, &Buttons::sUpper, ButtonTopSecondary, ButtonTopSecondary},
    {QuickCopyModifier, &Buttons::sTrigger, TriggerSecondary, TriggerSecondary},
    {SwitchToolPolarity, &Buttons::pLower, ButtonBottomPrimary, None},
    {SwitchToolPolarity, &Buttons::stylusDoublePress, ButtonBottomPrimary, None},
    {Selection, &Buttons::pUpper, ButtonTopPrimary, ButtonTopPrimary},
    {Selection, &Buttons::stylusUpper, ButtonTopPrimary, ButtonTopPrimary},
    {Cancel, &Buttons::pLower, ButtonBottomPrimary, None},
    {Delete, &Buttons::pLower, ButtonBottomPrimary, None},
    {Hide, &Buttons::pLower, ButtonBottomPrimary, None},
    {ShowAll, &Buttons::pLower, ButtonBottomPrimary, None},
    {ScopeDirect, &Buttons::sTrigger, TriggerSecondary, TriggerSecondary},
    {SceneGrab, &Buttons::pGrip, None, None},
    {SceneGrab, &Buttons::sGrip, None, None},
    {CameraModifierVR, &Buttons::pGrip, GripPrimary, ButtonBottomPrimary},
    {CameraModifierVR2, &Buttons::sGrip, GripSecondary, GripSecondary},
    {FlipGesture, &Buttons::sLower, ButtonBottomSecondary, ButtonBottomSecondary},
    {Resize, &Buttons::pUpper, ButtonTopPrimary, None},
    {ResizeUniformInPlaneModifier, &Buttons::sTrigger, TriggerSecondary, TriggerSecondary},
    {GizmoReset, &Buttons::pStick, None, None},
    {GizmoToggle, &Buttons::sUpper, ButtonTopSecondary, ButtonTopSecondary},
    {ToggleToolLog, &Buttons::sMenu, None, None},
    {AnchorReset, &Buttons::bothSticks, None, None},
    {ToolApply, &Buttons::pUpper, ButtonTopPrimary, ButtonTopPrimary},
    {ToolApply, &Buttons::stylusUpper, ButtonTopPrimary, ButtonTopPrimary},
    {BooleanApply, &Buttons::pTriggerAndUpper, None, None},
};

struct StickBinding {
    NamedInput input;
    bool primaryStick;
    StickDirections::Direction direction;
    SpatialTooltipMap location;
};

constexpr StickBinding kStickBindings[] = {
    {ScopeModifier, false, StickDirections::Up, UpSecondary},
    {ScopeOut, false, StickDirections::Down, DownSecondary},
    {Undo, false, StickDirections::Left, LeftSecondary},
    {Redo, false, StickDirections::Right, RightSecondary},
    {MenuPageLeft, true, StickDirections::Left, LeftPrimary},
    {MenuPageRight, true, StickDirections::Right, RightPrimary},
    {MenuPageExpand, true, StickDirections::Down, DownPrimary},
    {MenuPageCollapse, true, StickDirections::Up, UpPrimary},
};

} // namespace

const NamedInputState& InputBinder::requestTooltip(NamedInput input) const {
    const NamedInputState& found = state(input);
    if (found.tooltipLocation != SpatialTooltipMap::None && m_current[size_t(SpatialInputInUse)].down)
        m_tooltipRequests[size_t(found.tooltipLocation)] = input;
    return found;
}

InputBinder::SpatialButtons InputBinder::readSpatialButtons() {
    SpatialButtons buttons;
    const bool leftHanded = settings::isLeftHanded3d.get();
    buttons.primary = leftHanded ? 0 : 1;
    buttons.support = 1 - buttons.primary;
    const VrHandInput& primary = m_spatial.hands[buttons.primary];
    const VrHandInput& support = m_spatial.hands[buttons.support];
    const float triggerPressed = settings::triggerDeadZoneMin.get();

    buttons.stylus = m_spatial.session && m_spatial.stylusInDominantHand(leftHanded);
    buttons.pTrigger = primary.trigger > triggerPressed;
    if (!buttons.stylus) {
        buttons.pLower = primary.buttons & morvane::kVrButtonLower;
        buttons.pUpper = primary.buttons & morvane::kVrButtonUpper;
        buttons.pStick = primary.buttons & morvane::kVrButtonStick;
        buttons.pGrip = primary.grip > kGripPressed;
        m_stylusLongHold = false;
    } else {
        buttons.pGrip = primary.buttons & morvane::kVrButtonLower;
        buttons.stylusUpper = primary.buttons & morvane::kVrButtonUpper;
        const double now = seconds();
        if (buttons.stylusUpper && !m_stylusUpperBefore) {
            if (m_stylusPressPending) {
                buttons.stylusDoublePress = true;
                m_stylusPressPending.reset();
            } else {
                m_stylusPressPending = now;
            }
        }
        if (m_stylusPressPending && now - *m_stylusPressPending > kStylusHoldSeconds) {
            m_stylusLongHold = true;
            m_stylusPressPending.reset();
        }
        if (!buttons.stylusUpper) m_stylusLongHold = false;
        m_stylusUpperBefore = buttons.stylusUpper;
        if (!std::exchange(m_stylusSent, true)) {
            analytics::Event event("HARDWARESOFTWARE", "InputDevice", "info", "detection");
            event.add("x4r.vendor", std::optional<std::string_view>("Logitech"), analytics::kDimensionsScope);
            event.add("x4r.device_name", std::optional<std::string_view>("logipen"), analytics::kDimensionsScope);
            analytics::sendAnalyticsEvent(event);
        }
    }
    buttons.sLower = support.buttons & morvane::kVrButtonLower;
    buttons.sUpper = support.buttons & morvane::kVrButtonUpper;
    buttons.sStick = support.buttons & morvane::kVrButtonStick;
    buttons.sMenu = support.buttons & morvane::kVrButtonMenu;
    buttons.sTrigger = support.trigger > triggerPressed;
    buttons.sGrip = support.grip > kGripPressed;
    buttons.pTriggerAndUpper = buttons.pTrigger && buttons.pUpper;
    buttons.bothSticks = buttons.pStick && buttons.sStick;
    for (int hand = 0; hand < 2; ++hand)
        buttons.touchStart |= isTouched(m_spatial.hands[hand]) && !isTouched(m_lastTracked[hand]);
    return buttons;
}

bool InputBinder::isHeadsetViewShown() const {
    return m_spatial.session && m_spatial.live && !m_spatial.paused && !settings::fakeHeadless.get();
}

void InputBinder::latchSpatialInput(const SpatialButtons& buttons, Vec2 mouseMove) {
    const bool live = isHeadsetViewShown();
    const bool started = live && !m_vrWasLive, stopped = !live && m_vrWasLive;
    m_vrWasLive = live;
    const std::array held{buttons.pLower, buttons.pUpper, buttons.pStick, buttons.pTrigger,
                          buttons.sLower, buttons.sUpper, buttons.sStick, buttons.sTrigger};
    // A button held since the mouse took the work is not a new use of the controllers: holding the palette open
    // leaves the desktop its clicks.
    bool pressedSinceDesktop = false;
    for (size_t button = 0; button < held.size(); ++button) {
        m_heldSinceDesktop[button] = m_heldSinceDesktop[button] && held[button];
        pressedSinceDesktop |= held[button] && !m_heldSinceDesktop[button];
    }
    const bool activity = m_spatial.focused && !m_spatial.paused && (buttons.touchStart || pressedSinceDesktop);
    const bool desktop = length(mouseMove) > kDesktopMove || m_mouse->getButton(MouseInputs::Left) ||
                         m_mouse->getButton(MouseInputs::Middle) || m_mouse->getButton(MouseInputs::Right);
    if (started || activity) m_spatialInputLatch = true;
    if (desktop || stopped) m_spatialInputLatch = false;
    if (desktop) m_heldSinceDesktop = held;
    state(SpatialInputInUse).down = m_spatialInputLatch;
    state(PointerInputInUse).down = !m_spatialInputLatch;
    if (!m_spatialInputLatch) return;
    // The stylus's hand becomes the dominant one.
    if (m_spatial.hands[0].inputType == XrInputType::LogiPen && !settings::isLeftHanded3d.get())
        settings::isLeftHanded3d.set(true);
    else if (m_spatial.hands[1].inputType == XrInputType::LogiPen && settings::isLeftHanded3d.get())
        settings::isLeftHanded3d.set(false);
}

bool InputBinder::takeButtonPress(NamedInput input) {
    if (!wasPressed(input, true)) return false;
    if (!m_current[size_t(SpatialInputInUse)].down) return true;
    for (const ButtonBinding& binding : kButtonBindings) {
        if (binding.input != input) continue;
        for (const ButtonBinding& shared : kButtonBindings) {
            if (shared.source != binding.source) continue;
            NamedInputState& other = state(shared.input);
            other.taken |= std::exchange(other.pressed, false);
        }
    }
    return true;
}

void InputBinder::bindSpatialButtons(const SpatialButtons& buttons) {
    for (const auto& [input, source, location, stylusLocation] : kButtonBindings) {
        NamedInputState& entry = state(input);
        entry.down |= buttons.*source;
        const SpatialTooltipMap place = buttons.stylus ? stylusLocation : location;
        if (place != None) entry.tooltipLocation = place;
    }
    state(ResizeUniform).down |= m_stylusLongHold;
    if (buttons.stylus) state(ResizeUniform).tooltipLocation = ButtonTopPrimary;
    for (const auto& [input, primary, direction, location] : kStickBindings) {
        state(input).down |= (primary ? m_primaryStick : m_supportStick).isDown(direction);
        state(input).tooltipLocation = location;
    }
    state(QuickTweakNode).down |= m_primaryAxes.y != 0;
}

void InputBinder::bindSpatialAnalogs() {
    const SpatialButtons buttons{.primary = settings::isLeftHanded3d.get() ? 0 : 1,
                                 .support = settings::isLeftHanded3d.get() ? 1 : 0};
    const VrHandInput& primary = m_spatial.hands[buttons.primary];
    const VrHandInput& support = m_spatial.hands[buttons.support];
    const Vec2 p = m_primaryAxes, s = m_supportAxes;

    const float lo = std::min(settings::triggerDeadZoneMin.get(), 0.99999f);
    const float hi = std::max(settings::triggerDeadZoneMax.get(), lo + 0.00001f);
    state(PrimaryActionSpatial).value = std::clamp((primary.trigger - lo) / (hi - lo), 0.f, 1.f);
    state(PrimaryAction).tooltipLocation = TriggerPrimary;
    // The trigger's label shows whenever the controllers have the work, whoever reads the trigger in the frame.
    requestTooltip(PrimaryAction);
    state(ScrollDeltaSpatial).value = p.y;
    state(ScaleCursorDown).value = std::max(0.f, -p.y);
    state(ScaleCursorUp).value = std::max(0.f, p.y);
    state(ScaleCursorDown).tooltipLocation = DownPrimary;
    state(ScaleCursorUp).tooltipLocation = UpPrimary;
    state(HardnessDown).value = std::max(0.f, -p.x);
    state(HardnessUp).value = std::max(0.f, p.x);
    const float keyDown = isKeyDown(KeyCode::S) ? 1.f : 0.f, keyUp = isKeyDown(KeyCode::W) ? 1.f : 0.f;
    state(QuickTuneParameterDown).value = std::max(0.f, -(s.y - keyDown));
    state(QuickTuneParameterUp).value = std::max(0.f, s.y + keyUp);
    state(QuickTuneParameter2Down).value = std::max(0.f, -s.x);
    state(QuickTuneParameter2Up).value = std::max(0.f, s.x);

    const bool advanced = settings::advancedControls.get();
    if (m_spatialInputLatch) {
        if (advanced && primary.hasExtraAnalogs) {
            state(StrokeParamA).value = restCurve(primary.restForce);
            state(StrokeParamA).tooltipLocation = ThumbRestPrimary;
            state(TuneParamA).value = secondForce(primary);
        } else {
            state(StrokeParamA).value = primary.trigger;
        }
    }
    if (advanced && support.hasExtraAnalogs) {
        state(StrokeParamB).value = restCurve(support.restForce);
        state(StrokeParamB).tooltipLocation = ThumbRestSecondary;
        state(TuneParamB).value = secondForce(support);
    } else {
        state(StrokeParamB).value = support.trigger;
    }
}

void InputBinder::calibrateHead() {
    const VrHandInput& left = m_spatial.hands[0];
    const VrHandInput& right = m_spatial.hands[1];
    if (!left.gripValid || !right.gripValid || left.gripPose.position == right.gripPose.position) return;
    if (m_calibratedHead != Pose::identity() && !isDown(AnchorReset)) return;
    const Vec3 l = left.gripPose.position, r = right.gripPose.position;
    const Vec3 span = r - l, middle = (l + r) * 0.5f;
    const Vec3 side = normalize(Vec3(span.y, -span.x, 0));
    // The head stands level, behind the controllers, and looks at their midpoint: its x axis runs from the left
    // controller to the right one, and its y axis away from `side`. An orthonormal basis, so that the rotation is one.
    const Vec3 x = normalize(Vec3(span.x, span.y, 0)), y = cross(Vec3::unitZ(), x);
    const Pose head{normalize(quatFromBasis(x, y, Vec3::unitZ())),
                    middle + side * kCalibrationDistance + Vec3(0, 0, kCalibrationHeight), 1};
    if (!head.isFinite()) return;
    m_calibratedHead = head;
    const morvane::EulerAngles angles = eulerFromQuat(head.rotation);
    logInfo("Calibrated Head: \nPOS:\t{:.2f} {:.2f} {:.2f}\nYPR:\t{:.2f} {:.2f} {:.2f}\nSCL:\t{:.2f}", head.position.x,
            head.position.y, head.position.z, angles.angleZ, angles.angleX, angles.angleY, head.scale);
}

void InputBinder::bindSpatialPoses() {
    if (!m_spatial.session) return;
    const bool valid = m_spatial.hands[0].gripValid && m_spatial.hands[1].gripValid;
    if (valid != m_controllersWereValid) logInfo("VR Controllers are {}", valid ? "valid" : "invalid");
    m_controllersWereValid = valid;
    const int primary = settings::isLeftHanded3d.get() ? 0 : 1;
    const auto place = [&](NamedInput input, int hand) {
        if (m_spatial.hands[hand].gripValid)
            state(input).pose = m_spatial.hands[hand].gripPose;
        else if (m_everTracked[hand])
            state(input).pose = m_lastTracked[hand].gripPose;
    };
    place(RugFromPrimaryDevice, primary);
    place(RugFromSupportDevice, 1 - primary);
    if (m_spatial.controllersOnly || settings::fakeHeadless.get()) {
        calibrateHead();
        state(RugFromHeadset).pose = m_calibratedHead;
    } else {
        state(RugFromHeadset).pose = m_spatial.head;
    }
}

void InputBinder::holdBackStaleControls() {
    // While the session is not focused the runtime gives no input, and the values last read are stale: a trigger held
    // as the system's menu took the controllers may have been let go in it. They read at rest; the poses stay. A
    // session lost, as when the headset is taken off, is the same: the next one may find the trigger still held from
    // the stroke that the loss ended. So is a controller that the headset cannot locate.
    const bool unfocused = !m_spatial.focused;
    const float triggerPressed = settings::triggerDeadZoneMin.get();
    for (size_t side = 0; side < m_spatial.hands.size(); ++side) {
        VrHandInput& hand = m_spatial.hands[side];
        HeldThroughMenu& held = m_heldThroughMenu[side];
        if (unfocused) {
            // What is held as the focus comes back was pressed in the system's menu, perhaps to close it: it is the
            // menu's, and acts here only once it has been let go, so that one press does not act twice.
            if (m_sessionHadFocus) held = {.trigger = true, .grip = true, .stick = true, .buttons = 0xFFFF};
            putAtRest(hand);
            continue;
        }
        held.trigger = held.trigger && hand.trigger > triggerPressed;
        held.grip = held.grip && hand.grip > kGripPressed;
        held.stick = held.stick && length(Vec2(hand.joyX, hand.joyY)) > kStickDeadZone;
        held.buttons &= hand.buttons;
        if (held.trigger) hand.trigger = 0;
        if (held.grip) hand.grip = 0;
        if (held.stick) hand.joyX = hand.joyY = 0;
        hand.buttons = uint16_t(hand.buttons & ~held.buttons);
        // A controller that the headset cannot locate, switched off or out of its sight, gives nothing: a stroke that
        // its trigger held ends where it was last seen, rather than going on from a place that no longer follows it.
        if (!hand.gripValid) putAtRest(hand);
    }
    m_sessionHadFocus = m_sessionHadFocus || (m_spatial.session && m_spatial.focused);
}

void InputBinder::bindSpatial(Vec2 mouseMove) {
    // Without a session the controllers are at rest, and only the desk acts.
    if (!m_spatial.session) m_spatial.hands = {};
    holdBackStaleControls();
    const SpatialButtons buttons = readSpatialButtons();
    const VrHandInput& primary = m_spatial.hands[buttons.primary];
    const VrHandInput& support = m_spatial.hands[buttons.support];
    m_primaryAxes = radialDeadZone({primary.joyX, primary.joyY});
    m_supportAxes = radialDeadZone({support.joyX, support.joyY});
    m_primaryStick.update({primary.joyX, primary.joyY});
    m_supportStick.update({support.joyX, support.joyY});

    latchSpatialInput(buttons, mouseMove);
    bindSpatialButtons(buttons);
    bindSpatialPoses();
    if (buttons.sStick) raise(Signal::ColorSample, 0);
    for (int hand = 0; hand < 2; ++hand)
        if (m_spatial.hands[hand].gripValid) {
            m_lastTracked[hand] = m_spatial.hands[hand];
            m_everTracked[hand] = true;
        }
}

void reportUnlabelledPlaces(std::span<const NamedInputState, kNamedInputCount> inputs) {
    for (size_t index = 0; index < inputs.size(); ++index) {
        const auto input = NamedInput(index);
        const SpatialTooltipMap location = inputs[index].tooltipLocation;
        if (location != SpatialTooltipMap::None && namedInputInfo(input).text.empty())
            MORVANE_FAIL("{}: is assigned to an Xr mesh locator {} but has no NamedInputInfo", input, location);
    }
}

void syncHeadsetInput(morvane::VrUtil& vr) {
    const bool noPalm = !vr.hasFeature(morvane::XrExtension::PalmPose);
    if (settings::disablePalm.get() != noPalm) settings::disablePalm.set(noPalm);
    for (VrHandInput& hand : vr.m_handInput)
        hand.usePalm = settings::usePalmErgo.get();
    vr.syncInput(vr.m_handInput[0], vr.m_handInput[1], vr.m_syncedHead);
}

SpatialSnapshot spatialSnapshotOf(const morvane::VrUtil& vr, bool paused) {
    return {.session = vr.m_session != XR_NULL_HANDLE,
            .live = vr.isSessionVisible(),
            .focused = vr.m_sessionState == XR_SESSION_STATE_FOCUSED,
            .paused = paused,
            .controllersOnly = vr.isHeadless(),
            .hands = vr.m_handInput,
            .head = vr.m_syncedHead};
}

} // namespace zq
