#include "engine/window/input/InputQueue.h"

#include <utility>

#include "engine/core/Log.h"
#include "engine/window/input/InternalKeyboardWrangler.h"
#include "engine/window/input/MouseInputWrangler.h"

namespace morvane {

namespace {

constexpr int kDoubleClickPixels = 4;

/// The keys with which a text field's edit ends; those after them are the shortcuts' and the tools' again.
constexpr bool endsTextEdit(KeyCode key) {
    return key == KeyCode::Enter || key == KeyCode::KeypadEnter || key == KeyCode::Escape || key == KeyCode::Tab;
}

/// Applies events to the devices for one frame. It refuses the first that would hide or distort an earlier one.
class FrameInput {
public:
    FrameInput(MouseInputWrangler& mouse, InternalKeyboardWrangler& keyboard, bool typing)
        : m_mouse(mouse), m_keyboard(keyboard), m_typing(typing) {}

    bool operator()(const KeyEvent& event) {
        if (m_editEnded) return false;
        if (event.action != InputButtonAction::Repeat && !(m_typing ? admitTypedKey(event) : admitKeyChange(event)))
            return false;
        logVerbose("Input: key {} {}", event.action, static_cast<int32_t>(event.key));
        m_keyboard.onKey(event.key, event.action);
        m_editEnded = m_typing && event.action != InputButtonAction::Release && endsTextEdit(event.key);
        return true;
    }

    bool operator()(const CharacterEvent& event) {
        if (m_clicked || m_editEnded) return false;
        logVerbose("Input: character {:#x}", uint32_t{event.codePoint});
        m_keyboard.onCharacter(event.codePoint);
        return true;
    }

    bool operator()(const PointerMoveEvent& event) {
        if (event.position == m_mouse.position) return true;
        if (hasAction()) return false;
        logVerbose("Input: pointer at {}, {}", event.position.x, event.position.y);
        m_mouse.position = event.position;
        m_moved = true;
        return true;
    }

    // The way to a press is no part of the drag, and the way to a release is: the move gets a frame of its own. So
    // does a modifier's release before a press, since the view and the widgets share out the pointer by the frame
    // before.
    bool operator()(const MouseButtonEvent& event) {
        if (hasAction() || m_moved || m_scrolled) return false;
        if (event.action == InputButtonAction::Press && m_modifierReleased) return false;
        logVerbose("Input: button {} {} at {}, {}", event.action, event.button, m_mouse.position.x, m_mouse.position.y);
        m_mouse.buttons[static_cast<size_t>(event.button)] = event.action != InputButtonAction::Release;
        m_mouse.doubleClick = event.isDoubleClick;
        m_clicked = true;
        return true;
    }

    bool operator()(const WheelEvent& event) {
        if (hasAction()) return false;
        m_mouse.wheel += event.units;
        logVerbose("Input: wheel at {}", m_mouse.wheel);
        m_scrolled = true;
        return true;
    }

private:
    bool hasAction() const { return m_clicked || m_keyPressed; }

    // The field reads the keys from the frame's editing codes, in which each press keeps its place and its modifiers,
    // so they need no frame each. A click still has frames of its own, before and after the keys.
    bool admitTypedKey(const KeyEvent& event) {
        if (m_clicked) return false;
        const bool isPress = event.action == InputButtonAction::Press;
        m_keyPressed |= isPress;
        m_modifierReleased |= !isPress && modifierOf(event.key) != KeyModifiers::None && m_keyboard.isHeld(event.key);
        return true;
    }

    bool admitKeyChange(const KeyEvent& event) {
        // A held key qualifies a click as a modifier does.
        if (m_clicked || m_keyboard.wasPressed(event.key) || m_keyboard.wasReleased(event.key)) return false;

        const bool isPress = event.action == InputButtonAction::Press;
        if (modifierOf(event.key) == KeyModifiers::None) return !isPress || !std::exchange(m_keyPressed, true);
        m_modifierReleased |= !isPress && m_keyboard.isHeld(event.key);
        // Bindings tell modifiers apart by the order in which they went down.
        return !m_keyPressed && !m_scrolled && (!isPress || !std::exchange(m_modifierPressed, true));
    }

    MouseInputWrangler& m_mouse;
    InternalKeyboardWrangler& m_keyboard;
    bool m_moved = false;
    bool m_clicked = false;
    bool m_scrolled = false;
    bool m_keyPressed = false;
    bool m_modifierPressed = false;
    bool m_modifierReleased = false;
    /// A text field has the keyboard.
    const bool m_typing;
    /// A key has ended the field's edit: what follows waits for a frame that sees the field closed.
    bool m_editEnded = false;
};

bool startsSomething(const InputEvent& event) {
    if (const auto* key = std::get_if<KeyEvent>(&event)) return key->action != InputButtonAction::Release;
    if (const auto* button = std::get_if<MouseButtonEvent>(&event)) return button->action != InputButtonAction::Release;
    return !std::holds_alternative<PointerMoveEvent>(event);
}

} // namespace

void InputQueue::push(InputEvent event) {
    ++m_pushed;
    endWaitIfTimeIsUp();
    std::optional<MouseButton> pressed;
    if (const auto* move = std::get_if<PointerMoveEvent>(&event)) {
        m_newestPosition = move->position;
        if (!m_events.empty() && std::holds_alternative<PointerMoveEvent>(m_events.back())) m_events.pop_back();
    } else if (auto* button = std::get_if<MouseButtonEvent>(&event)) {
        if (button->button != MouseButton::Left)
            m_firstClick.reset();
        else if (button->action == InputButtonAction::Press)
            button->isDoubleClick = completesDoubleClick();
        m_heldButtons[static_cast<size_t>(button->button)] = button->action != InputButtonAction::Release;
        if (button->action == InputButtonAction::Press) pressed = button->button;
    } else if (const auto* key = std::get_if<KeyEvent>(&event); key && hasKeyState(key->key)) {
        m_heldKeys[static_cast<size_t>(key->key)] = key->action != InputButtonAction::Release;
    }
    const bool typed = std::holds_alternative<KeyEvent>(event) || std::holds_alternative<CharacterEvent>(event);
    if (typed && m_waitEnds) {
        m_waiting.push_back(event);
        return;
    }
    m_events.push_back(event);
    if (pressed && m_awaited[static_cast<size_t>(*pressed)]) {
        m_awaited.reset(static_cast<size_t>(*pressed));
        if (m_awaited.none()) endWait();
    }
}

void InputQueue::reportButtonsDown(MouseButtons down) {
    endWaitIfTimeIsUp();
    m_notSent &= down;
    const MouseButtons unsent = down & ~m_heldButtons & ~m_notSent;
    if ((unsent & ~m_awaited).none()) return;
    logVerbose("Input: keys wait for the press of buttons {:#x}", unsent.to_ulong());
    m_awaited |= unsent;
    if (!m_waitEnds) m_waitEnds = Clock::now() + kUnsentPressPatience;
}

void InputQueue::endWait() {
    m_events.insert(m_events.end(), m_waiting.begin(), m_waiting.end());
    m_waiting.clear();
    m_waitEnds.reset();
    m_awaited.reset();
}

void InputQueue::endWaitIfTimeIsUp() {
    if (!m_waitEnds || Clock::now() < *m_waitEnds) return;
    logVerbose("Input: the press of buttons {:#x} did not come", m_awaited.to_ulong());
    m_notSent |= m_awaited;
    endWait();
}

void InputQueue::deliverFrame(MouseInputWrangler& mouse, InternalKeyboardWrangler& keyboard) {
    endWaitIfTimeIsUp();
    mouse.doubleClick = false;
    keyboard.endFrame();
    FrameInput frame(mouse, keyboard, m_typing);
    while (!m_events.empty() && std::visit(frame, m_events.front()))
        m_events.pop_front();
}

void InputQueue::discardActions() {
    endWait();
    std::erase_if(m_events, startsSomething);
    m_firstClick.reset();
}

void InputQueue::releaseLostModifiers(KeyModifiers reported, const std::function<bool(KeyCode)>& stillDown) {
    for (auto code = static_cast<int32_t>(KeyCode::LeftShift); KeyCode{code} <= KeyCode::RightSuper; ++code) {
        const KeyCode key{code};
        if (!m_heldKeys[static_cast<size_t>(code)] || hasAny(reported, modifierOf(key)) || stillDown(key)) continue;
        logVerbose("Input: key {} was let go unseen", code);
        push(KeyEvent{key, InputButtonAction::Release});
    }
}

bool InputQueue::completesDoubleClick() {
    const Clock::time_point now = Clock::now();
    const Click click{.earliest = m_lastReadEnd.value_or(now), .latest = now, .position = m_newestPosition};
    // Presses that may have come close enough together are a double click, however late a frame read them.
    const bool completes = m_firstClick && click.earliest - m_firstClick->latest <= m_doubleClickTime &&
                           maxComponent(abs(click.position - m_firstClick->position)) <= kDoubleClickPixels;
    m_firstClick = completes ? std::nullopt : std::optional(click);
    return completes;
}

} // namespace morvane
