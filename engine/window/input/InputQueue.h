#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "engine/core/Clock.h"
#include "engine/window/input/InputEvent.h"

namespace morvane {

class InternalKeyboardWrangler;
struct MouseInputWrangler;

/// The double-click time where the window system gives none.
inline constexpr std::chrono::milliseconds kDoubleClickTime{500};
/// How long keys wait for a press that the window system reports but has not sent, before they go without it.
inline constexpr std::chrono::milliseconds kUnsentPressPatience{500};

/// Pointer buttons, a bit for each `MouseButton` at its index.
using MouseButtons = std::bitset<kMouseButtonCount>;

/// The one road of mouse and keyboard input: the window pushes events, and so may a test.
///
/// Frames read state, not events, so a frame is given only as many events as one state can show. However slow the
/// frames are, each press and release is seen, in order, at its own position and with its own modifiers. A text field
/// is the exception: it reads the keys in their order, as characters and editing commands, so while one has the
/// keyboard a frame takes all the keys typed up to one that ends the edit.
class InputQueue {
public:
    void push(InputEvent event);
    /// Also while keys wait for a press.
    bool empty() const { return m_events.empty() && m_waiting.empty(); }
    /// Every event pushed so far, kept or merged.
    uint64_t pushedCount() const { return m_pushed; }
    /// Whether the last event pushed for `key` holds it down.
    bool holds(KeyCode key) const { return hasKeyState(key) && m_heldKeys[static_cast<size_t>(key)]; }

    /// Whether a text field has the keyboard in the next frame. Its owner sets it when a frame ends.
    void setTyping(bool typing) { m_typing = typing; }

    /// The most time between the clicks of a double click: the window system's, which its window sets.
    std::chrono::milliseconds doubleClickTime() const { return m_doubleClickTime; }
    void setDoubleClickTime(std::chrono::milliseconds time) { m_doubleClickTime = time; }

    /// A window system's events reach the queue only when the window reads them, which a slow frame puts off, so a
    /// press is only known to have come between the end of the read before and its push. A window that reads so says
    /// when each read ends, and when it begins to wait for events, which then come as they arrive. Without these, a
    /// press came when it was pushed.
    void readEnded() { m_lastReadEnd = Clock::now(); }
    void waitBegins() { m_lastReadEnd.reset(); }

    /// A window manager that gives the keyboard focus on a click holds the press back from the window while it decides,
    /// and lets it through later, after the keys typed meanwhile. A window that can ask says which `down` buttons the
    /// window system holds as a key goes down, before it pushes the key. While a button among them has not had its
    /// press pushed, keys and characters wait for that press, for at most `kUnsentPressPatience`, so that the press and
    /// the keys keep the order in which the user made them. A press that does not come in that time went to another
    /// client (a window's frame, a drag over another window): its button is not waited for again until it is up.
    void reportButtonsDown(MouseButtons down);

    /// Ends the devices' current frame and gives them the next one's events.
    void deliverFrame(MouseInputWrangler& mouse, InternalKeyboardWrangler& keyboard);

    /// Drops what would start something. Releases and moves stay, so that nothing remains held.
    void discardActions();

    /// Queues the release of each held modifier key that is neither among the `reported` modifiers, which the window
    /// system gives with the event about to be pushed, nor `stillDown` on the keyboard itself. Its release went to
    /// another client: a window manager takes the keyboard for its own bindings, and lets Alt+F4's Alt go in its
    /// hands. The keyboard has the last word because a layout may make a modifier key shift a level instead (AltGr).
    void releaseLostModifiers(KeyModifiers reported, const std::function<bool(KeyCode)>& stillDown);

private:
    struct Click {
        Clock::time_point earliest;
        Clock::time_point latest;
        Vec2i position;
    };

    bool completesDoubleClick();
    /// Lets the waiting keys go, after the events pushed before them, once their press has come or their time is up.
    void endWait();
    void endWaitIfTimeIsUp();

    std::deque<InputEvent> m_events;
    /// Keys and characters that wait for the press of an `m_awaited` button, in their order.
    std::deque<InputEvent> m_waiting;
    std::optional<Clock::time_point> m_waitEnds;
    MouseButtons m_awaited;
    /// Reported down without a press that came in time.
    MouseButtons m_notSent;
    /// The buttons whose last pushed event holds them down.
    MouseButtons m_heldButtons;
    uint64_t m_pushed = 0;
    /// The keys whose last pushed event holds them down.
    std::bitset<kKeyCodeCount> m_heldKeys;
    Vec2i m_newestPosition;
    std::optional<Click> m_firstClick;
    std::optional<Clock::time_point> m_lastReadEnd;
    bool m_typing = false;
    std::chrono::milliseconds m_doubleClickTime = kDoubleClickTime;
};

} // namespace morvane
