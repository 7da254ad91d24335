/*
 * Turns key and character events into the state one frame sees: held keys, press and release
 * edges, typed text and edit codes. `endFrame` clears all but the held keys, and the next frame's
 * events then go in one by one. Their order matters, because Shift and Ctrl are read from the keys
 * held at that moment.
 */
#include "engine/window/input/InternalKeyboardWrangler.h"

#include <optional>

#include "engine/core/Log.h"

namespace morvane {

namespace {

constexpr char32_t kFirstHighSurrogate = 0xD800;
constexpr char32_t kFirstLowSurrogate = 0xDC00;
constexpr char32_t kLastSurrogate = 0xDFFF;

// Both cases, since Shift or Caps Lock may be on.
constexpr std::u32string_view kClipboardLetters = U"CVXcvx";

constexpr struct {
    KeyCode key;
    KeyCode command;
} kCtrlCommands[] = {
    {KeyCode::A, KeyCode::SelectAll},
    {KeyCode::C, KeyCode::Copy},
    {KeyCode::V, KeyCode::Paste},
    {KeyCode::X, KeyCode::Cut},
    {KeyCode::Z, KeyCode::Undo},
    {KeyCode::Backspace, KeyCode::DeleteWordLeft},
    {KeyCode::Delete, KeyCode::DeleteWordRight},
    {KeyCode::Left, KeyCode::WordLeft},
    {KeyCode::Right, KeyCode::WordRight},
    {KeyCode::Home, KeyCode::TextStart},
    {KeyCode::End, KeyCode::TextEnd},
};

// Shift+Left gives 0x30000107, the key with both flags. Ctrl+Shift+Left gives 0x30000165,
// `WordLeft` with the same flags. A Ctrl combination without a row gives nothing.
std::optional<uint32_t> editCodeFor(KeyCode key, KeyModifiers modifiers) {
    const bool shift = hasAny(modifiers, KeyModifiers::Shift);
    if (!hasAny(modifiers, KeyModifiers::Ctrl)) return editCode(key, shift);
    // Must come before the table, whose Z row would make this an Undo.
    if (key == KeyCode::Z && shift) return editCode(KeyCode::Redo);
    for (const auto& row : kCtrlCommands) {
        if (row.key == key) return editCode(row.command, shift);
    }
    return std::nullopt;
}

} // namespace

KeyModifiers InternalKeyboardWrangler::modifiers() const {
    KeyModifiers held = KeyModifiers::None;
    // Relies on the eight modifier keys having consecutive codes.
    for (auto code = static_cast<int32_t>(KeyCode::LeftShift); KeyCode{code} <= KeyCode::RightSuper; ++code) {
        if (isHeld(KeyCode{code})) held |= modifierOf(KeyCode{code});
    }
    return held;
}

// The held keys are only masked, and show again after `endFrame`. The text and edit codes are
// cleared because their getters do not look at `m_hidden`.
void InternalKeyboardWrangler::hideFrame() {
    m_hidden = true;
    m_previousModifiers = KeyModifiers::None;
    m_typed.clear();
    m_editCodes.clear();
}

void InternalKeyboardWrangler::onKey(KeyCode key, InputButtonAction action) {
    if (!hasKeyState(key)) return;
    const auto index = static_cast<size_t>(key);
    const bool down = action != InputButtonAction::Release;
    if (down) {
        if (const auto code = editCodeFor(key, modifiers())) addEditCode(*code);
    }
    // Compares with the old state, so it must precede the update below. A repeat finds the key
    // already held and adds an edit code but no edge.
    if (down != m_held[index]) (down ? m_pressed : m_released).set(index);
    m_held[index] = down;
}

void InternalKeyboardWrangler::onCharacter(char32_t codePoint) {
    if (codePoint >= kFirstHighSurrogate && codePoint <= kLastSurrogate) {
        logSevere("IKW: {} surrogate {:04x}", codePoint < kFirstLowSurrogate ? "High" : "Low", uint32_t{codePoint});
        codePoint = '?';
    }
    m_typed.push_back(codePoint);

    const bool isClipboardCommand =
        hasAny(modifiers(), KeyModifiers::Ctrl) && kClipboardLetters.find(codePoint) != kClipboardLetters.npos;
    if (isClipboardCommand) return;
    // Code points end at 0x10FFFF, below `kEditKeyFlag`, so a character cannot be mistaken for a
    // key.
    addEditCode(codePoint);
    capture.insert(codePoint);
}

void InternalKeyboardWrangler::endFrame() {
    // Must run before `m_hidden` is cleared, so that a hidden frame leaves `None` as the previous
    // modifiers.
    m_previousModifiers = modifiers();
    m_hidden = false;
    m_pressed.reset();
    m_released.reset();
    m_typed.clear();
    m_editCodes.clear();
}

void InternalKeyboardWrangler::addEditCode(uint32_t code) {
    logVerbose("Input: edit code {:#010x}", code);
    m_editCodes.push_back(code);
}

} // namespace morvane
