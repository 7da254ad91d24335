#include "engine/app/DeveloperGuiFeed.h"

#include <utility>

#include <imgui.h>

#include "engine/window/input/InternalKeyboardWrangler.h"
#include "engine/window/input/MouseInputWrangler.h"

namespace morvane {

namespace {

void feedMouse(ImGuiIO& io, const MouseInputWrangler& mouse, float notches, bool wanted) {
    io.MousePos = {static_cast<float>(mouse.position.x), static_cast<float>(mouse.position.y)};
    io.MouseDown[ImGuiMouseButton_Left] = wanted && mouse.isDown(MouseButton::Left);
    io.MouseDown[ImGuiMouseButton_Right] = wanted && mouse.isDown(MouseButton::Right);
    io.MouseDown[ImGuiMouseButton_Middle] = wanted && mouse.isDown(MouseButton::Middle);
    io.MouseWheel = wanted ? notches : 0;
}

void feedKeyboard(ImGuiIO& io, const InternalKeyboardWrangler& keyboard, bool wanted) {
    const bool available = wanted && !keyboard.isTakenByGui();
    for (const int key : io.KeyMap) {
        if (key >= 0) io.KeysDown[key] = available && keyboard.isHeld(KeyCode{key});
    }
    io.KeyCtrl = available && hasAny(keyboard.modifiers(), KeyModifiers::Ctrl);
    io.KeyShift = available && hasAny(keyboard.modifiers(), KeyModifiers::Shift);
    if (!wanted) return;
    for (const char32_t character : keyboard.typedCharacters())
        io.AddInputCharacter(character <= IM_UNICODE_CODEPOINT_MAX ? character : '?');
}

} // namespace

void DeveloperGuiFeed::feed(const MouseInputWrangler& mouse, InternalKeyboardWrangler& keyboard) {
    const float notches = mouse.wheelNotches() - std::exchange(m_previousNotches, mouse.wheelNotches());
    m_wantsInput = false;
    if (!ImGui::GetCurrentContext()) return;

    ImGuiIO& io = ImGui::GetIO();
    m_wantsInput = io.WantCaptureMouse || io.WantCaptureKeyboard;
    feedMouse(io, mouse, notches, m_wantsInput);
    feedKeyboard(io, keyboard, m_wantsInput);
    // An open menu or popup takes the keys as well, so that the Esc which closes it reaches no tool.
    const bool popupOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    if (io.WantCaptureKeyboard || popupOpen) keyboard.hideFrame();
}

} // namespace morvane
