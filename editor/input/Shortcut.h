#pragma once

#include "engine/core/LocId.h"
#include "engine/core/Namespaces.h"
#include "engine/window/input/KeyCode.h"

#include <optional>
#include <span>
#include <string_view>

namespace zq {

struct Shortcut {
    KeyCode key = KeyCode::None;
    KeyModifiers modifiers = KeyModifiers::None;

    bool isBound() const { return hasKeyState(key); }
    auto operator<=>(const Shortcut&) const = default;
};

/// Such as "Ctrl+Shift+A"; empty when it is unbound.
LocString shortcutDisplayText(Shortcut shortcut);

/// As in shortcut files, such as "ctrl + shift + a" or "none". Empty for a key that has no name.
std::string shortcutFileText(Shortcut shortcut);

/// For log messages and the developer windows: as in shortcut files, but "<none>" when unbound (with the modifier bits
/// when there are any) and "<key with code N>" for a key that has no name.
std::string shortcutDebugText(Shortcut shortcut);

/// A modifier's name in shortcut files, and the id of the text that the interface shows for it.
struct ModifierName {
    KeyModifiers bit;
    std::string_view fileName;
    const char* textId;
};
/// In the order in which shortcut texts list them.
std::span<const ModifierName> modifierNames();

/// These two take the names of shortcut files, in any case.
std::optional<KeyCode> keyCodeByName(std::string_view name);
std::optional<KeyModifiers> modifierByName(std::string_view name);

/// Whether the editor has a fixed use for it, so that it cannot be given to a command.
bool isReservedShortcut(Shortcut shortcut);

} // namespace zq
