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

/// Turns the mouse, the keyboard, the pen and the touch screen into named inputs once a frame, and raises the signals
/// of the shortcuts. While the GUI has the keyboard, no key counts. Main thread only.
///
/// PointerPosition has its origin at the centre of the window, with y from -1 at the bottom to 1 at the top and x at
/// the same scale. PointerDelta is in window heights, whichever device moves. PointerLogical is the position in
/// pixels, with y negated. A pen in range takes the pointer from the mouse, and so do fingers on the touch screen:
/// one orbits, two pan and pinch.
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
    /// Counts the updates from 0.
    int32_t frameCounter() const { return m_frameCounter; }

    /// This frame's snapshots of the devices.
    const InputDevice& mouse() const { return *m_mouse; }
    const InputDevice& pen() const { return m_pen; }
    PenStatus penStatus() const { return m_penStatus; }
    /// Empty while multi-touch is off.
    const InputDevice& touch() const { return m_touch; }

private:
    bool isKeyDown(KeyCode key) const;
    bool modifiersAre(std::initializer_list<KeyModifiers> inOrder) const;
    void trackModifiers();
    void bindKeys();
    void bindButtons();
    void bindScrolling(float notches);
    void bindPrimaryAction();
    void bindPointer(Vec2 extent, Vec2 previousPosition);
    void bindTouch(Vec2 extent);
    void bindPen(Vec2 extent);
    void sendDetectionOnce(const char* vendor, const char* deviceName);
    void sendGestureOnce(bool& sent, const char* gesture);
    void bindSignals();
    void raiseShortcuts() const;

    std::array<NamedInputState, kNamedInputCount> m_current, m_previous;
    std::optional<InputDevice> m_mouse;
    InputDevice m_pen, m_previousPen, m_touch, m_previousTouch;
    PenStatus m_penStatus, m_previousPenStatus;
    /// Null while the GUI has it.
    const InternalKeyboardWrangler* m_keyboard = nullptr;
    /// In the order in which they went down.
    std::vector<KeyModifiers> m_heldModifiers;
    double m_seconds = 0;
    float m_deltaSeconds = 0;
    int32_t m_frameCounter = -1;
    /// The analytics events that go once in a run.
    bool m_detectionSent = false, m_orbitSent = false, m_panSent = false, m_zoomSent = false;
};

/// The application's binder.
InputBinder& inputBinder();

} // namespace zq
