#pragma once

#include <span>
#include <unordered_map>

#include "editor/input/ShortcutFile.h"
#include "engine/core/Hash.h"

namespace zq {

/// Hashes a pair of 32-bit fields as one 64-bit key, the first field high.
struct ShortcutKeyHash {
    size_t operator()(SignalPayload pair) const { return hashOf(uint32_t(pair.signal), uint32_t(pair.payload)); }
    size_t operator()(Shortcut shortcut) const { return hashOf(uint32_t(shortcut.key), uint32_t(shortcut.modifiers)); }

private:
    static size_t hashOf(uint32_t high, uint32_t low) { return murmurFinalize64(uint64_t{high} << 32 | low); }
};

/// A command that has a default or was given a shortcut: the shortcut in force and the one shipped.
struct ShortcutEntry {
    SignalPayload pair;
    Shortcut current, defaultShortcut;
};

/// The shipped and the chosen shortcut of each command. A shortcut runs at most one command, and a command has at most
/// one shortcut. Changes stay in memory until they are saved. Main thread only.
class ShortcutManager {
public:
    using Bindings = std::unordered_map<Shortcut, SignalPayload, ShortcutKeyHash>;

    static ShortcutManager& instance();
    /// Shipped with the application, and never written.
    static Path defaultShortcutsPath();
    /// The user's changes to the defaults.
    static Path userShortcutsPath();

    /// Reads the shipped defaults and then the user's changes, unless shortcuts are loaded already.
    void loadShortcuts();
    /// Drops what it has, changes that were not saved among it, and loads again.
    void reloadShortcuts();
    /// Whether the user's file had lines that could not be used. Such a file is kept as "shortcuts.txt.bak" by the next
    /// save.
    bool userFileIsDamaged() const { return m_userFileIsDamaged; }

    /// Writes the shortcuts that differ from their defaults; a default that the user removed is written as "none".
    Result saveUserShortcuts();
    /// Every command that has a shortcut.
    Result exportBoundShortcuts(const Path& path) const;
    /// Every command that a signal can give, with "none" for those without a shortcut.
    Result exportAllShortcuts(const Path& path) const;
    /// Resets every shortcut to its default and then applies those of the file, in its order. A file of which nothing
    /// could be read changes nothing; false then.
    bool applyShortcutFile(const Path& path);

    /// These two give the unbound shortcut where there is none.
    Shortcut shortcutOf(SignalPayload pair) const;
    Shortcut defaultShortcutOf(SignalPayload pair) const;
    std::optional<SignalPayload> pairOf(Shortcut shortcut) const;
    /// In no particular but a fixed order.
    const Bindings& bindings() const { return m_pairs; }
    /// The commands that have a default or were given a shortcut, in signal and then payload order.
    std::span<const ShortcutEntry> entries() const { return m_entries; }
    std::vector<SignalPayload> knownPairs() const;

    /// Takes the shortcut from whichever command has it; the unbound shortcut erases the command's.
    void setShortcut(SignalPayload pair, Shortcut shortcut);
    /// A command without a default is then forgotten.
    void eraseShortcut(SignalPayload pair);
    void resetShortcutToDefault(SignalPayload pair);
    /// Also gives back the defaults that other commands have taken in the meantime.
    void resetAllShortcutsToDefault();
    /// A line of the shipped defaults: the later of two lines that give one shortcut wins, and the earlier command
    /// keeps it as its default without holding it.
    void setDefaultShortcut(const ShortcutBinding& binding);

private:
    /// The entry of a command that has a default or was given a shortcut, or null.
    ShortcutEntry* findEntry(SignalPayload pair);
    const ShortcutEntry* findEntry(SignalPayload pair) const;
    /// The entry of the command, made in its place in the order when there is none.
    ShortcutEntry& entryOf(SignalPayload pair);
    void eraseEntry(SignalPayload pair);
    /// Brings the map from shortcut to command in line with the command's new current shortcut, before its entry takes
    /// it. The callers free the shortcut first; one that another command still holds is left to that command.
    void updateShortcutMaps(SignalPayload pair, Shortcut shortcut);
    std::vector<ShortcutBinding> currentBindings(bool (*wanted)(const ShortcutEntry&)) const;

    /// In signal and then payload order.
    std::vector<ShortcutEntry> m_entries;
    Bindings m_pairs;
    bool m_userFileIsDamaged = false;
};

/// Of the command's current shortcut; empty when it has none.
LocString shortcutDisplayTextFor(SignalPayload pair);

} // namespace zq
