#pragma once

#include <deque>
#include <optional>

#include "engine/core/Clock.h"
#include "engine/window/input/InputEvent.h"

namespace morvane {

class InternalKeyboardWrangler;
struct MouseInputWrangler;

inline constexpr std::chrono::milliseconds kDoubleClickTime{500};

/// The one road of mouse and keyboard input: the window pushes events, and so may a test.
///
/// Frames read state, not events, so a frame is given only as many events as one state can show. However slow the
/// frames are, each press and release is seen, in order, at its own position and with its own modifiers.
class InputQueue {
public:
    void push(InputEvent event);
    bool empty() const { return m_events.empty(); }

    /// Ends the devices' current frame and gives them the next one's events.
    void deliverFrame(MouseInputWrangler& mouse, InternalKeyboardWrangler& keyboard);

    /// Drops what would start something. Releases and moves stay, so that nothing remains held.
    void discardActions();

private:
    struct Click {
        Clock::time_point time;
        Vec2i position;
    };

    bool completesDoubleClick();

    std::deque<InputEvent> m_events;
    Vec2i m_newestPosition;
    std::optional<Click> m_firstClick;
};

} // namespace morvane
