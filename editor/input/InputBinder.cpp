#include "editor/input/InputBinder.h"

#include <algorithm>
#include <utility>

#include "editor/input/ShortcutManager.h"
#include "editor/input/ToolLog.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Clock.h"
#include "engine/window/PlatformWindowManager.h"
#include "ui/signals/Payloads.h"

namespace zq {
namespace {

using enum NamedInput;

constexpr KeyModifiers kShift = KeyModifiers::Shift, kCtrl = KeyModifiers::Ctrl, kAlt = KeyModifiers::Alt;
constexpr Vec2 kUpwards{1, -1};

/// How far, in the pointer's units, fingers must move or spread in a frame for their gesture to count as used.
constexpr float kGestureThreshold = 0.01f;
/// The most that a pinch zooms in one frame.
constexpr float kMaxPinchPerFrame = 0.1f;
/// A change of the fingers' spread far below a pixel's, in the pointer's units.
constexpr float kLeastPinch = 1e-5f;

/// These hold whatever the modifiers.
constexpr std::pair<NamedInput, KeyCode> kKeyBindings[] = {
    {AlongNormal, KeyCode::Z},
    {FlipGesture, KeyCode::Z},
    {Cancel, KeyCode::Escape},
    {ScopeOut, KeyCode::Escape},
    {Delete, KeyCode::Delete},
    {Rotate, KeyCode::C},
    {RotatePosX, KeyCode::S},
    {RotateNegX, KeyCode::W},
    {RotatePosY, KeyCode::D},
    {RotateNegY, KeyCode::A},
    {RotatePosZ, KeyCode::Q},
    {RotateNegZ, KeyCode::E},
    {IncreaseRadialSymmetryCount, KeyCode::Equal},
    {DecreaseRadialSymmetryCount, KeyCode::Minus},
    {IncreaseShapeSidesCount, KeyCode::Up},
    {DecreaseShapeSidesCount, KeyCode::Down},
    {GizmoReset, KeyCode::R},
    {ToggleToolLog, KeyCode::F1},
    {ToolApply, KeyCode::Space},
    {BooleanApply, KeyCode::Space},
    {FovDecrease, KeyCode::Comma},
    {FovIncrease, KeyCode::Period},
    {CameraForward, KeyCode::W},
    {CameraBack, KeyCode::S},
    {CameraLeft, KeyCode::A},
    {CameraRight, KeyCode::D},
    {CameraUp, KeyCode::Q},
    {CameraDown, KeyCode::E},
    {QuickTuneParameterDown, KeyCode::S},
    {QuickTuneParameterUp, KeyCode::W},
};

/// Inputs that follow the wheel one way, or the primary controller's stick the same way where it goes further, unless
/// their key gives them a steady value.
struct ScrollBinding {
    NamedInput input;
    float direction;
    KeyCode key;
    float keyValue;
    /// The axis of the stick, x or y, that the input also follows; none for the camera's zoom.
    std::optional<int> stickAxis;
};
constexpr ScrollBinding kScrollBindings[] = {
    {CameraZoomIn, 1, KeyCode::KeypadAdd, 0.1f}, {CameraZoomOut, -1, KeyCode::KeypadSubtract, 0.1f},
    {AmGuiUp, 1, KeyCode::Up, 0.3f, 1},          {AmGuiDown, -1, KeyCode::Down, 0.3f, 1},
    {AmGuiRight, 1, KeyCode::Right, 0.3f, 0},    {AmGuiLeft, -1, KeyCode::Left, 0.3f, 0},
};

constexpr std::pair<NamedInput, Signal> kSignalBindings[] = {
    {ToolApply, Signal::ToolApply}, {GizmoReset, Signal::GizmoReset},
    {Hide, Signal::Hide},           {Hide, Signal::ToggleHidden},
    {ShowAll, Signal::ShowAll},     {ShowAll, Signal::ToggleHidden},
    {Undo, Signal::Undo},           {Redo, Signal::Redo},
    {MakeStamp, Signal::MakeStamp}, {PaintBucketLayers, Signal::ColorBucket},
};

/// From pixels to the pointer's position: centred, y up, 1 at the top.
Vec2 pointerPositionOf(Vec2 pixels, Vec2 extent) {
    return (2.f * pixels - extent) * kUpwards / extent.y;
}

/// From a move in pixels to one in window heights.
Vec2 pointerDeltaOf(Vec2 pixels, Vec2 extent) {
    return pixels * kUpwards / extent.y;
}

struct FingerSpread {
    /// The fingers' mean, and their mean distance from it, as pointer positions.
    Vec2 centre;
    float spread = 0;
};

FingerSpread spreadOf(const InputDevice& touch, Vec2 extent) {
    FingerSpread result;
    const auto& fingers = touch.absolutePositions;
    if (fingers.empty()) return result;
    for (const auto& finger : fingers)
        result.centre += pointerPositionOf(finger.value, extent);
    result.centre /= static_cast<float>(fingers.size());
    for (const auto& finger : fingers)
        result.spread += length(pointerPositionOf(finger.value, extent) - result.centre);
    result.spread /= static_cast<float>(fingers.size());
    return result;
}

} // namespace

InputBinder& inputBinder() {
    static InputBinder binder;
    return binder;
}

void InputBinder::update() {
    PlatformWindowManager& windows = *PlatformWindowManager::instance();
    const double now = Clock::seconds();
    m_deltaSeconds = m_mouse ? static_cast<float>(now - m_seconds) : 0;
    m_seconds = now;
    m_doubleClickSeconds = std::chrono::duration<double>(windows.input().doubleClickTime()).count();
    m_previous = std::exchange(m_current, {});

    ++m_frameCounter;
    const InputDevice mouse = makeMouseInputDevice();
    const InputDevice before = std::exchange(m_mouse, mouse).value_or(mouse);
    m_previousPen = std::exchange(m_pen, makePenInputDevice());
    m_previousPenStatus = std::exchange(m_penStatus, queryPenStatus());
    // Turning multi-touch off lifts the fingers, rather than leaving them where they were, and gives the touches back
    // to the pointer.
    const bool multitouch = morvane::settings::enableMultitouch.get();
    windows.tablet().takeTouches(multitouch);
    m_previousTouch =
        std::exchange(m_touch, multitouch ? makeTouchInputDevice() : InputDevice{.role = InputDeviceRole::Touch});
    m_keyboard = windows.keyboard().isTaken() ? nullptr : &windows.keyboard();
    m_tooltipRequests.fill(std::nullopt);

    // While the controllers have the user, the mouse's pointer would only stand in the way of the window's view.
    Window& window = windows.window();
    if (m_spatialInputLatch) {
        if (window.cursorMode() != CursorMode::Hidden) window.setCursorMode(CursorMode::Hidden);
    } else if (window.cursorMode() != CursorMode::Normal) {
        window.setCursorMode(CursorMode::Normal);
    }

    state(WindowHovered).down = windows.window().isHovered();
    state(WindowContentScale).vector = windows.window().contentScale();
    trackModifiers();
    bindKeys();
    bindButtons();
    bindSpatial(mouse.getAbsolutePosition(MouseInputs::Position) - before.getAbsolutePosition(MouseInputs::Position));
    bindScrolling(mouse.getSignedAnalog(MouseInputs::VerticalScroll) -
                  before.getSignedAnalog(MouseInputs::VerticalScroll));
    bindSpatialAnalogs();
    bindPrimaryAction();
    if (ToolLogEntry* entry = ToolLog::instance().frameEntry()) {
        entry->time = now;
        entry->primaryValue = state(PrimaryAction).value;
    }
    const Vec2 extent(max(windows.clientSize(), Vec2i(1)));
    bindPointer(extent, before.getAbsolutePosition(MouseInputs::Position));
    bindTouch(extent);
    bindPen(extent);
    bindSignals();
    raiseShortcuts();
    if (!std::exchange(m_placesChecked, true)) reportUnlabelledPlaces(m_current);
    finishFrame();
}

void InputBinder::finishFrame() {
    for (size_t i = 0; i < kNamedInputCount; ++i) {
        NamedInputState& input = m_current[i];
        input.down |= input.value > 0;
        if (input.down && input.value <= 0) input.value = 1;
        input.pressed = input.down && !m_previous[i].down && !input.taken;
    }
}

bool InputBinder::wasPressed(NamedInput input, bool showTooltip) {
    if (showTooltip) requestTooltip(input);
    const bool pressed = std::exchange(state(input).pressed, false);
    state(input).taken |= pressed;
    return pressed;
}

bool InputBinder::isKeyDown(KeyCode key) const {
    return m_keyboard && m_keyboard->isHeld(key);
}

bool InputBinder::modifiersAre(std::initializer_list<KeyModifiers> inOrder) const {
    return std::ranges::equal(m_heldModifiers, inOrder);
}

bool InputBinder::isKeyboardModifierHeld(KeyModifiers modifier) const {
    return std::ranges::count(m_heldModifiers, modifier) > 0;
}

void InputBinder::trackModifiers() {
    for (const KeyModifiers modifier : {kAlt, kCtrl, kShift}) {
        if (!m_keyboard || !hasAny(m_keyboard->modifiers(), modifier))
            std::erase(m_heldModifiers, modifier);
        else if (std::ranges::count(m_heldModifiers, modifier) == 0)
            m_heldModifiers.push_back(modifier);
    }
}

void InputBinder::bindKeys() {
    for (const auto& [input, key] : kKeyBindings)
        state(input).down = isKeyDown(key);

    state(ShiftModifier).down = modifiersAre({kShift});
    state(CommandModifier).down = modifiersAre({kCtrl});
    state(SupportTool2D).down = modifiersAre({kShift}) || modifiersAre({kShift, kCtrl});
    state(ScrubBrushParams).down = modifiersAre({kCtrl}) || modifiersAre({kShift, kCtrl});
    state(QuickCopyModifier).down = modifiersAre({}) && isKeyDown(KeyCode::D);
    state(ScopeModifier).down = modifiersAre({}) && isKeyDown(KeyCode::S);
    state(ScopeOut).down |= modifiersAre({kAlt}) && isKeyDown(KeyCode::S);
}

void InputBinder::bindButtons() {
    const bool left = m_mouse->getButton(MouseInputs::Left);
    const size_t touches = m_touch.absolutePositions.size();
    for (const NamedInput input : {SecondaryAction, SecondaryActionDesktop, OpenRightClickMenu, CameraZoom})
        state(input).down = m_mouse->getButton(MouseInputs::Right);

    state(ScopeIn).down = m_mouse->getButton(MouseInputs::DoubleClick);
    state(ScopeDirect).down = left && modifiersAre({kAlt});
    state(QuickTweakNode).down = left && isDown(ScrubBrushParams);
    state(CameraModifier).down = isKeyboardModifierHeld(kAlt) || touches >= 1;
    state(CameraOrbit).down = (left || touches == 1) && !isKeyboardModifierHeld(kShift);
    state(CameraOrbitSnapped).down = (left || touches == 1) && isKeyboardModifierHeld(kShift);
    state(CameraPan).down =
        m_mouse->getButton(MouseInputs::Middle) || (left && isKeyboardModifierHeld(kCtrl)) || touches == 2;
}

void InputBinder::bindPrimaryAction() {
    // A pen's tip also holds the mouse's left button down; its pressure says how much.
    const bool pressing = m_penStatus.contact == PenContact::Touching;
    const float pressure = std::clamp(m_pen.getUnsignedAnalog(PenInputs::Pressure), 0.f, 1.f);
    const float desktop = pressing ? pressure : m_mouse->getButton(MouseInputs::Left) ? 1.f : 0.f;
    state(PrimaryActionDesktop).value = desktop;
    state(PrimaryAction).value = std::min(1.f, state(PrimaryActionSpatial).value + desktop);
    if (!m_spatialInputLatch) state(StrokeParamA).value = desktop;
}

void InputBinder::bindScrolling(float notches) {
    // Fingers on the screen zoom by pinching, and the wheel that a touch pad makes of them would zoom twice.
    const float scroll = m_touch.absolutePositions.empty() ? notches : 0;
    state(ScrollDeltaDesktop).value = scroll;
    // The support stick's sides, which undo and redo, also take a copy off or add one while copies are being made.
    state(FewerCopies).down = notches < 0 || m_supportStick.isDown(StickDirections::Left);
    state(MoreCopies).down = notches > 0 || m_supportStick.isDown(StickDirections::Right);
    for (const auto& [input, direction, key, keyValue, stickAxis] : kScrollBindings) {
        const float stick = stickAxis ? m_primaryAxes[*stickAxis] * direction : 0;
        state(input).value = isKeyDown(key) ? keyValue : std::max({0.f, scroll * direction, stick});
    }
}

void InputBinder::bindPointer(Vec2 extent, Vec2 previousPosition) {
    const Vec2 position = m_mouse->getAbsolutePosition(MouseInputs::Position);
    state(WindowExtent).vector = extent;
    state(PointerLogical).vector = position * kUpwards;
    state(PointerPosition).vector = pointerPositionOf(position, extent);
    state(PointerDelta).vector = pointerDeltaOf(position - previousPosition, extent);
}

void InputBinder::bindTouch(Vec2 extent) {
    const size_t count = m_touch.absolutePositions.size();
    if (count == 0) return;
    const FingerSpread now = spreadOf(m_touch, extent);
    state(PointerPosition).vector = now.centre;
    // A finger that comes or goes moves the centre without a gesture.
    if (m_previousTouch.absolutePositions.size() != count) return;

    const FingerSpread before = spreadOf(m_previousTouch, extent);
    // Fingers move the pointer by the change of their mapped centre, which spans two units over the window's height.
    const Vec2 moved = now.centre - before.centre;
    state(PointerDelta).vector = moved;
    if (length(moved) > kGestureThreshold) {
        sendDetectionOnce("unspecified", "multitouch");
        if (count == 1)
            sendGestureOnce(m_orbitSent, "multitouch-orbit");
        else
            sendGestureOnce(m_panSent, "multitouch-pan");
    }
    if (count < 2) return;

    float pinch = std::clamp(before.spread - now.spread, -kMaxPinchPerFrame, kMaxPinchPerFrame);
    // Fingers that move together keep their spread but for rounding, which must not zoom the camera while it pans.
    if (std::abs(pinch) < kLeastPinch) pinch = 0;
    state(CameraZoomIn).value = -pinch;
    state(CameraZoomOut).value = pinch;
    if (std::abs(pinch) > kGestureThreshold) {
        sendDetectionOnce("unspecified", "multitouch");
        sendGestureOnce(m_zoomSent, "multitouch-zoom");
    }
}

void InputBinder::bindPen(Vec2 extent) {
    if (m_penStatus.contact == PenContact::None) return;
    const Vec2 position = m_pen.getAbsolutePosition(PenInputs::Position);
    state(PointerLogical).vector = position * kUpwards;
    state(PointerPosition).vector = pointerPositionOf(position, extent);
    // A pen moves the pointer by the change of its mapped position, as fingers do. One that has just come into range
    // moved the pointer as the mouse, which the mouse's delta holds.
    if (m_previousPenStatus.contact != PenContact::None)
        state(PointerDelta).vector = state(PointerPosition).vector -
                                     pointerPositionOf(m_previousPen.getAbsolutePosition(PenInputs::Position), extent);
    state(PenTilt).vector = {m_pen.getSignedAnalog(PenInputs::Rotation), m_pen.getSignedAnalog(PenInputs::Tilt)};
    state(PenTwist).value = m_pen.getSignedAnalog(PenInputs::Rotation);
    state(PenInverted).down = m_penStatus.inverted;
}

void InputBinder::sendDetectionOnce(const char* vendor, const char* deviceName) {
    if (std::exchange(m_detectionSent, true)) return;
    analytics::Event event("HARDWARESOFTWARE", "InputDevice", "info", "detection");
    event.add("x4r.vendor", std::optional<std::string_view>(vendor), analytics::kDimensionsScope);
    event.add("x4r.device_name", std::optional<std::string_view>(deviceName), analytics::kDimensionsScope);
    analytics::sendAnalyticsEvent(event);
}

void InputBinder::sendGestureOnce(bool& sent, const char* gesture) {
    if (std::exchange(sent, true)) return;
    analytics::sendAnalyticsEvent(analytics::Event("AUTHORING", "Navigation", "success", gesture));
}

void InputBinder::bindSignals() {
    for (const auto& [input, signal] : kSignalBindings)
        state(input).down |= g_signals.isSet(signal);
    state(ScaleCursorDown).down = g_signals.isSetTo({Signal::ScaleCursor, StepDirection::Decrease});
    state(ScaleCursorUp).down = g_signals.isSetTo({Signal::ScaleCursor, StepDirection::Increase});
}

void InputBinder::raiseShortcuts() {
    if (!m_keyboard) return;
    const KeyModifiers modifiers = m_keyboard->modifiers();
    for (const auto& [shortcut, pair] : ShortcutManager::instance().bindings()) {
        const bool repeats = pair.signal == Signal::ScaleCursor;
        if (shortcut.modifiers != modifiers ||
            !(repeats ? m_keyboard->isHeld(shortcut.key) : m_keyboard->wasPressed(shortcut.key)))
            continue;
        g_signals.raise(pair);
        if (pair.signal == Signal::ChangeToolViaHotkey) m_heldToolKey = shortcut.key;
    }
    // Letting go of a tool's key, whatever modifiers are down by then, gives the tool before it back when the key was
    // held long enough; a tap keeps the new tool. A key let go while a text field had the keyboard counts once the
    // keyboard is back.
    if (m_heldToolKey && !m_keyboard->isHeld(*m_heldToolKey)) {
        g_signals.raise(Signal::ChangeToolBack);
        m_heldToolKey.reset();
    }
}

} // namespace zq
