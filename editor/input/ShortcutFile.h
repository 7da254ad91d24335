#pragma once

#include <vector>

#include "editor/input/Shortcut.h"
#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "ui/signals/Signal.h"

// A shortcut file has one binding a line, such as "ChangeToolViaHotkey + Smooth : shift + 7" or "Undo : none".
// "#" starts a comment.
namespace zq {

struct ShortcutBinding {
    SignalPayload pair;
    Shortcut shortcut;

    bool operator==(const ShortcutBinding&) const = default;
};

/// None for a blank line, and, with a warning, for one that cannot be used.
std::optional<ShortcutBinding> parseShortcutLine(std::string_view line);

/// With its line feed; empty, with a warning, for a key that has no name.
std::string formatShortcutLine(const ShortcutBinding& binding);

struct ShortcutFile {
    std::vector<ShortcutBinding> bindings;
    /// False when the file, or a line that is not blank, could not be read.
    bool allLinesValid = true;
};
ShortcutFile readShortcutFile(const Path& path);

Result writeShortcutFile(const Path& path, std::span<const ShortcutBinding> bindings);

} // namespace zq
