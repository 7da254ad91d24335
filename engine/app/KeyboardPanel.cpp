#include "engine/app/KeyboardPanel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "engine/reflect/ShellSettings.h"
#include "engine/window/input/InternalKeyboardWrangler.h"

namespace morvane {
namespace {

bool closedThisFrame = false;

} // namespace

void drawRequestedKeyboardPanel(InternalKeyboardWrangler& keyboard) {
    static bool shownBefore = false;
    closedThisFrame = false;
    const ImGuiContext* gui = ImGui::GetCurrentContext();
    const bool shown = settings::debugInternalKeyboard.get() && gui && gui->WithinFrameScope;
    if (shown) closedThisFrame = !keyboard.debugPanel();
    settings::debugInternalKeyboard.set(false);
    // Only the panel shows the capture and can stop it, so a panel that closes, or goes, takes the keys no more.
    if (closedThisFrame || (shownBefore && !shown)) keyboard.capture.capturing = false;
    shownBefore = shown && !closedThisFrame;
}

bool keyboardPanelClosed() {
    return closedThisFrame;
}

} // namespace morvane
