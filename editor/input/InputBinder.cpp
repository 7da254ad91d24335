#include "editor/input/InputBinder.h"

#include <algorithm>
#include <utility>

#include "editor/input/ShortcutManager.h"
#include "engine/core/Clock.h"
#include "engine/window/PlatformWindowManager.h"
#include "ui/signals/Payloads.h"

namespace zq {
namespace {

using enum NamedInput;

constexpr KeyModifiers kShift = KeyModifiers::Shift, kCtrl = KeyModifiers::Ctrl, kAlt = KeyModifiers::Alt;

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

/// Inputs that follow the wheel one way, unless their key gives them a steady value.
struct ScrollBinding {
    NamedInput input;
    float direction;
    KeyCode key;
    float keyValue;
};
constexpr ScrollBinding kScrollBindings[] = {
    {CameraZoomIn, 1, KeyCode::KeypadAdd, 0.1f},
    {CameraZoomOut, -1, KeyCode::KeypadSubtract, 0.1f},
    {AmGuiUp, 1, KeyCode::Up, 0.3f},
    {AmGuiDown, -1, KeyCode::Down, 0.3f},
    {AmGuiRight, 1, KeyCode::Right, 0.3f},
    {AmGuiLeft, -1, KeyCode::Left, 0.3f},
};

constexpr std::pair<NamedInput, Signal> kSignalBindings[] = {
    {ToolApply, Signal::ToolApply}, {GizmoReset, Signal::GizmoReset},
    {Hide, Signal::Hide},           {Hide, Signal::ToggleHidden},
    {ShowAll, Signal::ShowAll},     {ShowAll, Signal::ToggleHidden},
    {Undo, Signal::Undo},           {Redo, Signal::Redo},
    {MakeStamp, Signal::MakeStamp}, {PaintBucketLayers, Signal::ColorBucket},
};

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
    m_previous = std::exchange(m_current, {});

    const InputDevice mouse = makeMouseInputDevice();
    const InputDevice before = std::exchange(m_mouse, mouse).value_or(mouse);
    m_keyboard = windows.keyboard().isTakenByGui() ? nullptr : &windows.keyboard();

    state(PointerInputInUse).down = true;
    state(WindowHovered).down = windows.window().isHovered();
    state(WindowContentScale).vector = windows.window().contentScale();
    trackModifiers();
    bindKeys();
    bindButtons();
    bindScrolling(mouse.getSignedAnalog(MouseInputs::VerticalScroll) -
                  before.getSignedAnalog(MouseInputs::VerticalScroll));
    bindPointer(Vec2(max(windows.clientSize(), Vec2i(1))), before.getAbsolutePosition(MouseInputs::Position));
    bindSignals();
    raiseShortcuts();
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

bool InputBinder::wasPressed(NamedInput input) {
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
    const auto holds = [&](KeyModifiers modifier) { return std::ranges::count(m_heldModifiers, modifier) > 0; };
    const bool left = m_mouse->getButton(MouseInputs::Left);
    for (const NamedInput input : {PrimaryAction, PrimaryActionDesktop, StrokeParamA})
        state(input).down = left;
    for (const NamedInput input : {SecondaryAction, SecondaryActionDesktop, OpenRightClickMenu, CameraZoom})
        state(input).down = m_mouse->getButton(MouseInputs::Right);

    state(ScopeIn).down = m_mouse->getButton(MouseInputs::DoubleClick);
    state(ScopeDirect).down = left && modifiersAre({kAlt});
    state(QuickTweakNode).down = left && isDown(ScrubBrushParams);
    state(CameraModifier).down = holds(kAlt);
    state(CameraOrbit).down = left && !holds(kShift);
    state(CameraOrbitSnapped).down = left && holds(kShift);
    state(CameraPan).down = m_mouse->getButton(MouseInputs::Middle) || (left && holds(kCtrl));
}

void InputBinder::bindScrolling(float notches) {
    state(ScrollDeltaDesktop).value = notches;
    state(FewerCopies).down = notches < 0;
    state(MoreCopies).down = notches > 0;
    for (const auto& [input, direction, key, keyValue] : kScrollBindings)
        state(input).value = isKeyDown(key) ? keyValue : std::max(0.f, notches * direction);
}

void InputBinder::bindPointer(Vec2 extent, Vec2 previousPosition) {
    constexpr Vec2 kUpwards{1, -1};
    const Vec2 position = m_mouse->getAbsolutePosition(MouseInputs::Position);
    state(WindowExtent).vector = extent;
    state(PointerLogical).vector = position * kUpwards;
    state(PointerPosition).vector = (2.f * position - extent) * kUpwards / extent.y;
    state(PointerDelta).vector = (position - previousPosition) * kUpwards / extent.y;
}

void InputBinder::bindSignals() {
    for (const auto& [input, signal] : kSignalBindings)
        state(input).down |= g_signals.isSet(signal);
    state(ScaleCursorDown).down = g_signals.isSetTo({Signal::ScaleCursor, StepDirection::Decrease});
    state(ScaleCursorUp).down = g_signals.isSetTo({Signal::ScaleCursor, StepDirection::Increase});
}

void InputBinder::raiseShortcuts() const {
    if (!m_keyboard) return;
    const KeyModifiers modifiers = m_keyboard->modifiers();
    for (const auto& [shortcut, pair] : ShortcutManager::instance().bindings()) {
        const bool repeats = pair.signal == Signal::ScaleCursor;
        if (shortcut.modifiers == modifiers &&
            (repeats ? m_keyboard->isHeld(shortcut.key) : m_keyboard->wasPressed(shortcut.key)))
            g_signals.raise(pair);
    }
}

} // namespace zq
