#pragma once

#include <map>

#include "editor/input/ShortcutFile.h"

namespace zq {

/// The shipped and the chosen shortcut of each command. A shortcut runs at most one command, and a command has at most
/// one shortcut. Changes stay in memory until they are saved. Main thread only.
class ShortcutManager {
public:
    static ShortcutManager& instance();
    static Path userShortcutsPath();

    /// Drops what it has, and reads the shipped defaults and then the user's changes.
    void reloadShortcuts();
    /// Whether the user's file had lines that could not be used. Such a file is kept as "shortcuts.txt.bak" by the next
    /// save.
    bool userFileIsDamaged() const { return m_userFileIsDamaged; }

    /// Writes the shortcuts that differ from their defaults.
    Result saveUserShortcuts();
    Result exportBoundShortcuts(const Path& path) const;

    /// These two give the unbound shortcut where there is none.
    Shortcut shortcutOf(SignalPayload pair) const;
    Shortcut defaultShortcutOf(SignalPayload pair) const;
    std::optional<SignalPayload> pairOf(Shortcut shortcut) const;
    const std::map<Shortcut, SignalPayload>& bindings() const { return m_pairs; }

    /// Takes the shortcut from whichever command has it.
    void setShortcut(SignalPayload pair, Shortcut shortcut);
    void eraseShortcut(SignalPayload pair) { setShortcut(pair, {}); }
    void resetShortcutToDefault(SignalPayload pair) { setShortcut(pair, defaultShortcutOf(pair)); }
    void resetAllShortcutsToDefault();

private:
    struct Entry {
        Shortcut current, defaultShortcut;
    };

    void setDefaultShortcut(const ShortcutBinding& binding);
    std::vector<ShortcutBinding> currentBindings(bool (*wanted)(const Entry&)) const;

    std::map<SignalPayload, Entry> m_entries;
    std::map<Shortcut, SignalPayload> m_pairs;
    bool m_userFileIsDamaged = false;
};

/// Of the command's current shortcut; empty when it has none.
LocString shortcutDisplayTextFor(SignalPayload pair);

} // namespace zq
