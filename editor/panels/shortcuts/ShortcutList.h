#pragma once

#include <string>

// The list of the Preferences dialog's Keyboard tab: each command that can be given a shortcut, with its shortcut and
// buttons to unbind it or to give back its default, searchable by name or by key.

namespace zq {

/// What the search keeps for the rest of the run.
struct ShortcutSearchSettings {
    enum Mode : int32_t { ByAction, ByKeyBinding };

    std::string text;
    int32_t mode = ByAction;
    bool showUnbound = true;
};

ShortcutSearchSettings& shortcutSearchSettings();

/// The whole editor, into the current container. Each frame while the tab is shown.
void guiShortcutList();
/// The contents of the list's two popovers.
void guiKeybindingsMenu();
void guiShortcutSearchOptions();

} // namespace zq
