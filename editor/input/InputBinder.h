#pragma once

#include <array>
#include <vector>

#include "editor/input/NamedInput.h"
#include "engine/window/input/InputDevice.h"
#include "engine/window/input/KeyCode.h"

namespace morvane {
class InternalKeyboardWrangler;
} // namespace morvane

namespace zq {

struct NamedInputState {
    /// It went down in this frame, and nobody has taken the press.
    bool pressed = false, taken = false;
    bool down = false;
    /// 1 for a key or button that is down; signed for scrolling.
    float value = 0;
    Vec2 vector;
};

/// Turns the mouse and the keyboard into named inputs once a frame, and raises the signals of the shortcuts.
/// While the GUI has the keyboard, no key counts. Main thread only.
///
/// PointerPosition has its origin at the centre of the window, with y from -1 at the bottom to 1 at the top and x at
/// the same scale. PointerDelta is in window heights. PointerLogical is the position in pixels, with y negated.
class InputBinder {
public:
    /// Early in the frame, before anything reads an input.
    void update();
    /// Derives the presses. Call it again after `state` has been used to put an input down.
    void finishFrame();

    /// Takes the press, so that only the first who asks in a frame sees it.
    bool wasPressed(NamedInput input);
    bool isDown(NamedInput input) const { return state(input).down; }
    bool wasReleased(NamedInput input) const { return !isDown(input) && m_previous[static_cast<size_t>(input)].down; }
    float value(NamedInput input) const { return state(input).value; }
    Vec2 vector(NamedInput input) const { return state(input).vector; }

    const NamedInputState& state(NamedInput input) const { return m_current[static_cast<size_t>(input)]; }
    NamedInputState& state(NamedInput input) { return m_current[static_cast<size_t>(input)]; }

    /// The clock at `update`, and the time since the one before, which is 0 in the first frame.
    double seconds() const { return m_seconds; }
    float frameDeltaSeconds() const { return m_deltaSeconds; }

private:
    bool isKeyDown(KeyCode key) const;
    bool modifiersAre(std::initializer_list<KeyModifiers> inOrder) const;
    void trackModifiers();
    void bindKeys();
    void bindButtons();
    void bindScrolling(float notches);
    void bindPointer(Vec2 extent, Vec2 previousPosition);
    void bindSignals();
    void raiseShortcuts() const;

    std::array<NamedInputState, kNamedInputCount> m_current, m_previous;
    std::optional<InputDevice> m_mouse;
    /// Null while the GUI has it.
    const InternalKeyboardWrangler* m_keyboard = nullptr;
    /// In the order in which they went down.
    std::vector<KeyModifiers> m_heldModifiers;
    double m_seconds = 0;
    float m_deltaSeconds = 0;
};

/// The application's binder.
InputBinder& inputBinder();

} // namespace zq
