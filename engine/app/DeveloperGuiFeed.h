#pragma once

namespace morvane {

class InternalKeyboardWrangler;
struct MouseInputWrangler;

/// Hands the frame's input to Dear ImGui, before its frame begins.
class DeveloperGuiFeed {
public:
    /// Without a context it does nothing. While the GUI wants the keyboard, or takes
    /// this frame's Esc to close a menu or a window, the application sees none of it.
    void feed(const MouseInputWrangler& mouse, InternalKeyboardWrangler& keyboard);

    /// Whether the GUI asked for the mouse or the keyboard, and so was given more than the pointer's position.
    bool wantsInput() const { return m_wantsInput; }
    /// Whether the GUI wants the mouse or the keyboard as its frame stands now: once the frame has begun, for where the
    /// pointer has just come to rest, which the next feed answers with.
    static bool wantsInputNow();

private:
    bool m_wantsInput = false;
    float m_previousNotches = 0;
    bool m_anyButtonWasDown = false;
};

} // namespace morvane
