#include "engine/app/DeveloperGuiFeed.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "engine/window/input/InternalKeyboardWrangler.h"
#include "engine/window/input/MouseInputWrangler.h"

namespace morvane {

namespace {

void feedMouse(ImGuiIO& io, const MouseInputWrangler& mouse, float notches, bool wanted, bool pressed) {
    // A click that the GUI does not take lands in the view: no developer window keeps the focus, and so the Esc.
    if (!wanted && pressed) ImGui::FocusWindow(nullptr);
    io.MousePos = {static_cast<float>(mouse.position.x), static_cast<float>(mouse.position.y)};
    io.MouseDown[ImGuiMouseButton_Left] = wanted && mouse.isDown(MouseButton::Left);
    io.MouseDown[ImGuiMouseButton_Right] = wanted && mouse.isDown(MouseButton::Right);
    io.MouseDown[ImGuiMouseButton_Middle] = wanted && mouse.isDown(MouseButton::Middle);
    io.MouseWheel = wanted ? notches : 0;
}

void feedKeyboard(ImGuiIO& io, const InternalKeyboardWrangler& keyboard, bool wanted) {
    const bool available = wanted && !keyboard.isTaken();
    // Every key of the window, not only those the GUI navigates and edits with: developer panels read digits and
    // letters of their own. The editing commands after the window's keys are not keys.
    constexpr int kWindowKeys = static_cast<int>(KeyCode::Menu) + 1;
    static_assert(kWindowKeys <= static_cast<int>(sizeof(ImGuiIO::KeysDown) / sizeof(bool)));
    for (int key = 0; key < kWindowKeys; ++key)
        io.KeysDown[key] = available && keyboard.isHeld(KeyCode{key});
    io.KeyCtrl = available && hasAny(keyboard.modifiers(), KeyModifiers::Ctrl);
    io.KeyShift = available && hasAny(keyboard.modifiers(), KeyModifiers::Shift);
    if (!wanted) return;
    for (const char32_t character : keyboard.typedCharacters())
        io.AddInputCharacter(character <= IM_UNICODE_CODEPOINT_MAX ? character : '?');
}

/// Esc belongs to the GUI while it has something to close: an open menu or popup, or a focused window with a close
/// button. Only then does it reach the editor.
bool hasSomethingToClose() {
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    if (!context.OpenPopupStack.empty()) return true;
    return context.NavWindow && context.NavWindow->RootWindow->HasCloseButton;
}

} // namespace

bool DeveloperGuiFeed::wantsInputNow() {
    if (!ImGui::GetCurrentContext()) return false;
    const ImGuiIO& io = ImGui::GetIO();
    return io.WantCaptureMouse || io.WantCaptureKeyboard;
}

void DeveloperGuiFeed::feed(const MouseInputWrangler& mouse, InternalKeyboardWrangler& keyboard) {
    const float notches = mouse.wheelNotches() - std::exchange(m_previousNotches, mouse.wheelNotches());
    m_wantsInput = false;
    if (!ImGui::GetCurrentContext()) return;

    ImGuiIO& io = ImGui::GetIO();
    m_wantsInput = wantsInputNow();
    const bool anyDown = std::ranges::any_of(mouse.buttons, std::identity{});
    const bool pressed = anyDown && !std::exchange(m_anyButtonWasDown, anyDown);
    m_anyButtonWasDown = anyDown;
    feedMouse(io, mouse, notches, m_wantsInput, pressed);
    // An open menu or popup takes the keys as well, so that the Esc which closes it reaches no tool; so does a focused
    // window on the Esc that closes it.
    const bool popupOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    const bool escapeCloses = !keyboard.isTaken() && keyboard.wasPressed(KeyCode::Escape) && hasSomethingToClose();
    feedKeyboard(io, keyboard, m_wantsInput || escapeCloses);
    if (io.WantCaptureKeyboard || popupOpen || escapeCloses) keyboard.hideFrame();
}

} // namespace morvane
