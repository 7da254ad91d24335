/*
 * Draws the ImGui window of the keyboard capture and writes its controls straight into `capture`,
 * so a change holds from the next character on. The text is rebuilt for display on each call, and
 * the captured text itself stays as it is.
 */
#include <imgui.h>

#include <algorithm>

#include "engine/core/Utf8.h"
#include "engine/window/input/InternalKeyboardWrangler.h"

namespace morvane {
namespace {

constexpr float kLeastMaxCharacters = 3, kMostMaxCharacters = 1024;
constexpr char32_t kFirstNonAscii = 128;

/// The text as the panel shows it: ASCII only, and the cursor as "_" in every other frame.
std::string shownText(const KeyboardCapture& capture, bool cursorShown) {
    std::u32string shown = capture.text;
    // One "?" replaces one character, so `capture.cursor` still points at the same place in the
    // copy.
    for (char32_t& character : shown)
        if (character >= kFirstNonAscii) character = U'?';
    // With the cursor at 1, "ab" alternates between "ab" and "a_"; at 2 it alternates between "ab"
    // and "ab_".
    if (cursorShown) {
        // A line's end stays, after the cursor.
        if (capture.cursor < shown.size() && shown[capture.cursor] != U'\n')
            shown[capture.cursor] = U'_';
        else
            shown.insert(std::min(capture.cursor, shown.size()), 1, U'_');
    }
    return utf32ToUtf8(shown);
}

} // namespace

bool InternalKeyboardWrangler::debugPanel() {
    // Kept between calls, so the blink follows the number of calls and not the time.
    static bool cursorShown = false;
    cursorShown = !cursorShown;
    bool open = true;
    ImGui::Begin("Keyboard", &open);
    ImGui::TextUnformatted(shownText(capture, cursorShown).c_str());
    ImGui::Checkbox("Insert Mode", &capture.insertMode);
    ImGui::Checkbox("Multiline", &capture.multiline);
    ImGui::Checkbox("Tab", &capture.tabsAllowed);
    float most = float(capture.maxCharacters);
    if (ImGui::SliderFloat("Max Char", &most, kLeastMaxCharacters, kMostMaxCharacters, "%.0f"))
        capture.maxCharacters = int32_t(most);
    if (ImGui::Button("Start Capture")) capture.capturing = true;
    if (capture.capturing && ImGui::Button("Stop Capture")) capture.capturing = false;
    ImGui::End();
    return open;
}

} // namespace morvane
