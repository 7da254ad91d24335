#pragma once

#include <optional>
#include <string_view>

#include "engine/window/input/InputQueue.h"

namespace morvane::test {

/// Queues what a user's hands would. Each frame reads what came before it: once a frame leaves the queue empty, it has
/// all taken effect.
class ScriptedUser {
public:
    explicit ScriptedUser(InputQueue& input) : m_input(input) {}

    void moveTo(Vec2i position) { m_input.push(PointerMoveEvent{position}); }
    void scroll(int notches) { m_input.push(WheelEvent{notches * kWheelUnitsPerNotch}); }

    void press(MouseButton button) { m_input.push(MouseButtonEvent{button, InputButtonAction::Press}); }
    void release(MouseButton button) { m_input.push(MouseButtonEvent{button, InputButtonAction::Release}); }
    /// Two of them in one place within `kDoubleClickTime` on `Clock` are a double click.
    void click(Vec2i position, MouseButton button = MouseButton::Left) {
        moveTo(position);
        press(button);
        release(button);
    }

    void press(KeyCode key) { m_input.push(KeyEvent{key, InputButtonAction::Press}); }
    void release(KeyCode key) { m_input.push(KeyEvent{key, InputButtonAction::Release}); }
    /// Presses the keys in their order and lets them go in reverse, as in {KeyCode::LeftCtrl, KeyCode::Z}.
    void tap(std::initializer_list<KeyCode> keys) {
        for (const KeyCode key : keys)
            press(key);
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
            release(*key);
    }

    /// Characters only, without the keys that would make them.
    void type(std::u32string_view text) {
        for (const char32_t character : text)
            m_input.push(CharacterEvent{character});
    }

    /// As a keyboard sends them: for each character the press of its key (with Shift for a capital), the character and
    /// the release. Letters, digits, space and `,-./` have keys; other characters come alone.
    void typeOnKeys(std::u32string_view text) {
        for (const char32_t character : text) {
            const bool capital = character >= U'A' && character <= U'Z';
            const std::optional<KeyCode> key = keyOf(character);
            if (capital) press(KeyCode::LeftShift);
            if (key) press(*key);
            m_input.push(CharacterEvent{character});
            if (key) release(*key);
            if (capital) release(KeyCode::LeftShift);
        }
    }

private:
    static std::optional<KeyCode> keyOf(char32_t character) {
        if (character >= U'a' && character <= U'z') character += U'A' - U'a';
        const bool hasKey = (character >= U'A' && character <= U'Z') || (character >= U'0' && character <= U'9') ||
                            std::u32string_view(U" ,-./").find(character) != std::u32string_view::npos;
        return hasKey ? std::optional(KeyCode{static_cast<int32_t>(character)}) : std::nullopt;
    }

    InputQueue& m_input;
};

} // namespace morvane::test
