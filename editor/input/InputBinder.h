#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "editor/input/NamedInput.h"
#include "editor/input/StickDirections.h"
#include "engine/math/Pose.h"
#include "engine/window/input/InputDevice.h"
#include "engine/window/input/InputQueue.h"
#include "engine/window/input/KeyCode.h"
#include "engine/xr/VrHandInput.h"

namespace morvane {
class InternalKeyboardWrangler;
class VrUtil;
} // namespace morvane

namespace zq {

struct NamedInputState {
    /// It went down in this frame, and nobody has taken the press.
    bool pressed = false, taken = false;
    bool down = false;
    /// 1 for a key or button that is down; signed for scrolling.
    float value = 0;
    Vec2 vector;
    /// For the poses of the controllers, the head and the scene, in rug space: the headset's tracking space.
    Pose pose;
    /// Where the input's label goes on the controllers in the current binding.
    SpatialTooltipMap tooltipLocation = SpatialTooltipMap::None;
};

/// What the headset gave the binder in a frame. The application fills it after the headset's input sync.
struct SpatialSnapshot {
    /// The headset has a session.
    bool session = false;
    /// Its view is shown: the session is visible and not headless.
    bool live = false;
    bool focused = false;
    /// The user has paused the headset: it shows no picture, and its controllers leave the work to the desk.
    bool paused = false;
    /// The headset runs without a head, with only the controllers; the head is then placed from them.
    bool controllersOnly = false;
    /// The left and the right controller. A controller is tracked while its grip pose is valid.
    std::array<morvane::VrHandInput, 2> hands;
    Pose head;

    /// The dominant hand, the right one unless `leftHanded`, holds a stylus.
    bool stylusInDominantHand(bool leftHanded) const {
        return hands[leftHanded ? 0 : 1].inputType == morvane::XrInputType::LogiPen;
    }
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

    /// Takes the press, so that only the first who asks in a frame sees it. With `showTooltip` the input's label
    /// shows on the controller, as it does for every other query.
    bool wasPressed(NamedInput input, bool showTooltip = false);
    /// `wasPressed` with its label shown, which with the controllers also takes the press from every other input that
    /// the same button serves: one press of it does one thing.
    bool takeButtonPress(NamedInput input);
    bool isDown(NamedInput input) const { return requestTooltip(input).down; }
    bool wasReleased(NamedInput input) const { return !isDown(input) && m_previous[static_cast<size_t>(input)].down; }
    float value(NamedInput input) const { return requestTooltip(input).value; }
    Vec2 vector(NamedInput input) const { return requestTooltip(input).vector; }
    const Pose& pose(NamedInput input) const { return requestTooltip(input).pose; }

    /// The input whose label shows at each place on the controllers in this frame, because someone asked for it.
    const std::array<std::optional<NamedInput>, kSpatialTooltipMapCount>& tooltipRequests() const {
        return m_tooltipRequests;
    }
    /// The headset's state for the next update; without one the controllers count as released.
    void setSpatialSnapshot(const SpatialSnapshot& snapshot) { m_spatial = snapshot; }
    const SpatialSnapshot& spatialSnapshot() const { return m_spatial; }
    /// Whether the headset has located the controller of `hand` (0 left, 1 right) since this binder began: one that
    /// has lost its tracking keeps its last pose, and one never located has none.
    bool hasTracked(int hand) const { return m_everTracked[size_t(hand)]; }
    /// The headset's view is shown to the user: it has a visible session that is neither paused nor pretending to be
    /// headless.
    bool isHeadsetViewShown() const;
    /// The controllers' buttons as this frame reads them.
    struct SpatialButtons;
    /// The directions of the primary or the support controller's stick, each a button that its latch presses.
    const StickDirections& stickDirections(bool primary) const { return primary ? m_primaryStick : m_supportStick; }
    /// Where the head is taken to be while the headset runs on its controllers only.
    const Pose& calibratedHead() const { return m_calibratedHead; }

    /// The modifier key is held on the keyboard while no text field has it, whichever others are held with it and
    /// whether or not the controllers are in use.
    bool isKeyboardModifierHeld(KeyModifiers modifier) const;

    const NamedInputState& state(NamedInput input) const { return m_current[static_cast<size_t>(input)]; }
    NamedInputState& state(NamedInput input) { return m_current[static_cast<size_t>(input)]; }

    /// The clock at `update`, and the time since the one before, which is 0 in the first frame.
    double seconds() const { return m_seconds; }
    float frameDeltaSeconds() const { return m_deltaSeconds; }
    /// The window system's double-click time at `update`.
    double doubleClickSeconds() const { return m_doubleClickSeconds; }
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
    void raiseShortcuts();
    const NamedInputState& requestTooltip(NamedInput input) const;

    // The headset and its controllers.
    SpatialButtons readSpatialButtons();
    void latchSpatialInput(const SpatialButtons& buttons, Vec2 mouseMove);
    void bindSpatialButtons(const SpatialButtons& buttons);
    void bindSpatialAnalogs();
    void bindSpatialPoses();
    void calibrateHead();
    void holdBackStaleControls();
    void bindSpatial(Vec2 mouseMove);

    std::array<NamedInputState, kNamedInputCount> m_current, m_previous;
    std::optional<InputDevice> m_mouse;
    InputDevice m_pen, m_previousPen, m_touch, m_previousTouch;
    PenStatus m_penStatus, m_previousPenStatus;
    /// Null while the GUI has it.
    const InternalKeyboardWrangler* m_keyboard = nullptr;
    /// The key of the last tool shortcut that went down, until it is let go.
    std::optional<KeyCode> m_heldToolKey;
    /// In the order in which they went down.
    std::vector<KeyModifiers> m_heldModifiers;
    double m_seconds = 0;
    float m_deltaSeconds = 0;
    double m_doubleClickSeconds = std::chrono::duration<double>(kDoubleClickTime).count();
    int32_t m_frameCounter = -1;
    SpatialSnapshot m_spatial;
    /// Each controller as it was when it was last tracked, and whether it ever was.
    std::array<morvane::VrHandInput, 2> m_lastTracked;
    std::array<bool, 2> m_everTracked{};
    StickDirections m_primaryStick, m_supportStick;
    /// The user works in the headset.
    bool m_spatialInputLatch = false;
    /// The controllers' buttons that were held when the mouse last took the work, while they stay held.
    std::array<bool, 8> m_heldSinceDesktop{};
    /// Per controller, the controls held as the session has the focus back, which read at rest until they are let go.
    struct HeldThroughMenu {
        bool trigger = false, grip = false, stick = false;
        uint16_t buttons = 0;
    };
    std::array<HeldThroughMenu, 2> m_heldThroughMenu;
    /// A session has had the focus: a control held as the first one gets it is read at once.
    bool m_sessionHadFocus = false;
    bool m_vrWasLive = false;
    bool m_controllersWereValid = false;
    /// The stylus's upper barrel button: a press waiting to become a double press or a long hold.
    std::optional<double> m_stylusPressPending;
    bool m_stylusLongHold = false, m_stylusUpperBefore = false, m_stylusSent = false;
    /// The controllers' sticks after the dead zone, the primary first, as this frame's buttons found them.
    Vec2 m_primaryAxes, m_supportAxes;
    Pose m_calibratedHead;
    mutable std::array<std::optional<NamedInput>, kSpatialTooltipMapCount> m_tooltipRequests;
    /// The analytics events that go once in a run.
    bool m_detectionSent = false, m_orbitSent = false, m_panSent = false, m_zoomSent = false;
    /// The labels of the controllers' places are checked in the first frame of a run.
    bool m_placesChecked = false;
};

/// The application's binder.
InputBinder& inputBinder();

/// Reports each input that the bindings give a place on the controllers but no label to show there.
void reportUnlabelledPlaces(std::span<const NamedInputState, kNamedInputCount> inputs);

/// The headset's input synchronisation, once a frame: whether the runtime offers the palm's pose goes into
/// `xr.disablePalm`, and the user's choice of the palm into both controllers' records, before the runtime's input is
/// read into them.
void syncHeadsetInput(morvane::VrUtil& vr);

/// What the binder reads of the headset in a frame, after its input synchronisation.
SpatialSnapshot spatialSnapshotOf(const morvane::VrUtil& vr, bool paused);

} // namespace zq
