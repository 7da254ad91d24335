#pragma once

#include <bitset>
#include <span>
#include <string>
#include <vector>

#include "engine/window/input/InputEvent.h"
#include "engine/window/input/KeyboardCapture.h"

namespace morvane {

/// The keyboard as the current frame sees it. Main thread only.
class InternalKeyboardWrangler {
public:
    bool isHeld(KeyCode key) const { return test(m_held, key); }
    /// These two are true for one frame. A repeat is not a press.
    bool wasPressed(KeyCode key) const { return test(m_pressed, key); }
    bool wasReleased(KeyCode key) const { return test(m_released, key); }

    /// From the keys that are held.
    KeyModifiers modifiers() const;
    KeyModifiers previousModifiers() const { return m_previousModifiers; }

    const std::u32string& typedCharacters() const { return m_typed; }
    /// This frame's characters, keys and editing commands in their order, repeats included. See `editCode`.
    std::span<const uint32_t> editCodes() const { return m_editCodes; }

    /// Set while a widget consumes the keys, so that shortcuts and tools leave them alone. The GUI also clears it.
    bool isTakenByGui() const { return m_takenByGui; }
    void setTakenByGui(bool taken) { m_takenByGui = taken; }
    /// While a widget consumes the keys or the developer panel captures them, they are nobody else's: not the
    /// shortcuts', nor the tools', nor the developer GUI's.
    bool isTaken() const { return m_takenByGui || capture.capturing; }

    /// Makes the rest of this frame see an idle keyboard.
    void hideFrame();

    void onKey(KeyCode key, InputButtonAction action);
    void onCharacter(char32_t codePoint);
    /// Forgets the edges and what was typed.
    void endFrame();

    /// What the developer panel captures of the typing.
    KeyboardCapture capture;
    /// The developer panel "Keyboard": the captured text with its cursor, the way it is edited, and the switch that
    /// starts and stops capturing. Draws into the developer GUI's frame, which must have begun. False in the frame in
    /// which its close button is pressed.
    bool debugPanel();

private:
    using KeySet = std::bitset<kKeyCodeCount>;

    bool test(const KeySet& keys, KeyCode key) const {
        return !m_hidden && hasKeyState(key) && keys[static_cast<size_t>(key)];
    }
    void addEditCode(uint32_t code);

    KeySet m_held;
    KeySet m_pressed;
    KeySet m_released;
    KeyModifiers m_previousModifiers = KeyModifiers::None;
    std::u32string m_typed;
    std::vector<uint32_t> m_editCodes;
    bool m_takenByGui = false;
    bool m_hidden = false;
};

} // namespace morvane
