/*
 * Keeps two structures in step: a vector of entries sorted by command, with each one's current and
 * default shortcut, and a map from a bound shortcut to the command that has it. Loading enters the
 * defaults first and the user's changes over them, so that a save can write just the entries where
 * the two differ. A new shortcut is freed from its holder, then entered in the map and last in the
 * entry, because the map update reads the old shortcut from the entry. An entry stays only while
 * its current or its default shortcut is bound.
 */
#include "editor/input/ShortcutManager.h"

#include <algorithm>
#include <utility>

#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "ui/signals/Payloads.h"

namespace zq {
namespace {

/// A signal that no command is, such as one past the last, names nothing that a shortcut could run.
bool isValidPair(SignalPayload pair) {
    // The cast would turn a negative value into a large one, so this one comparison bounds both
    // ends.
    return static_cast<uint32_t>(pair.signal) < zgui::kSignalCount;
}

/// As the log names a command: its signal and its payload's name, such as "ChangeToolViaHotkey + Smooth".
std::string pairText(SignalPayload pair) {
    return fmt::format("{} + {}", pair.signal, payloadText(pair.signal, pair.payload));
}

} // namespace

ShortcutManager& ShortcutManager::instance() {
    static ShortcutManager manager;
    return manager;
}

Path ShortcutManager::defaultShortcutsPath() {
    return Path{PathRoot::DataDirectory, "keybindings/shortcuts-windows.txt"};
}

Path ShortcutManager::userShortcutsPath() {
    return Path{PathRoot::PreferenceDirectory, "shortcuts.txt"};
}

void ShortcutManager::loadShortcuts() {
    if (!m_entries.empty()) {
        logSevere("Shortcuts: Asked to load shortcuts when some shortcuts are already loaded.");
        return;
    }
    for (const ShortcutBinding& binding : readShortcutFile(defaultShortcutsPath()).bindings)
        setDefaultShortcut(binding);

    if (!userShortcutsPath().exists()) return;
    const ShortcutFile changes = readShortcutFile(userShortcutsPath());
    m_userFileIsDamaged = !changes.allLinesValid;
    // setShortcut leaves the default in the entry untouched, so the change still counts as one at
    // the next save.
    for (const auto& [pair, shortcut] : changes.bindings)
        setShortcut(pair, shortcut);
}

// Assigning an empty manager clears the entries, without which loadShortcuts would refuse, and the
// damage flag too.
void ShortcutManager::reloadShortcuts() {
    *this = {};
    loadShortcuts();
}

void ShortcutManager::setDefaultShortcut(const ShortcutBinding& binding) {
    const auto& [pair, shortcut] = binding;
    if (!isValidPair(pair)) {
        logSevere("Shortcuts: Cannot set default shortcut for invalid signal and payload pair (shortcut is {})",
                  shortcutDebugText(shortcut));
        return;
    }
    const ShortcutEntry* entry = findEntry(pair);
    if (!shortcut.isBound()) {
        if (!entry) return;
        logWarning(
            "Shortcuts: Clearing default shortcut for an already existing signal and payload pair ({}). The old "
            "default and custom shortcut will be erased.",
            pairText(pair));
        // The map goes first, because it finds the shortcut to release through the entry that is
        // erased next.
        updateShortcutMaps(pair, shortcut);
        eraseEntry(pair);
        return;
    }
    const std::optional<SignalPayload> holder = pairOf(shortcut);
    if (holder == pair) {
        logWarning("Shortcuts: Recording signal and payload {} with default shortcut {} again.", pairText(pair),
                   shortcutDebugText(shortcut));
        return;
    }
    if (holder) {
        logWarning(
            "Shortcuts: Recording signal and payload {} with default shortcut {}, but signal and payload {} already "
            "use the same default shortcut. Erasing the previous association.",
            pairText(pair), shortcutDebugText(shortcut), pairText(*holder));
    }
    // A line that takes another command's shortcut may also replace this command's own earlier default.
    if (entry && entry->defaultShortcut != shortcut) {
        logWarning(
            "Shortcuts: Recording default shortcut for an already recorded signal and payload pair ({}). The old "
            "default shortcut and custom shortcut will be overwritten.",
            pairText(pair));
    }
    // This call can insert into the vector and leave `entry` dangling, so the next line looks the
    // entry up again.
    setShortcut(pair, shortcut);
    entryOf(pair).defaultShortcut = shortcut;
}

Result ShortcutManager::saveUserShortcuts() {
    const Path path = userShortcutsPath();
    if (m_userFileIsDamaged) {
        if (const std::optional<std::string> damaged = path.readAll())
            TRY(replaceFile(path.withExtension(".txt.bak"), *damaged));
        // Cleared after the copy, so that a second save does not replace the backup with the file
        // written below.
        m_userFileIsDamaged = false;
    }
    // With a default of shift + 7, a current shift + 8 or no shortcut at all is written, while
    // shift + 7 is left out.
    return writeShortcutFile(
        path, currentBindings([](const ShortcutEntry& entry) { return entry.current != entry.defaultShortcut; }));
}

Result ShortcutManager::exportBoundShortcuts(const Path& path) const {
    return writeShortcutFile(path, currentBindings([](const ShortcutEntry& entry) { return entry.current.isBound(); }));
}

Result ShortcutManager::exportAllShortcuts(const Path& path) const {
    std::vector<ShortcutBinding> bindings;
    for (const SignalPayload pair : allSignalPayloads())
        bindings.push_back({pair, shortcutOf(pair)});
    return writeShortcutFile(path, bindings);
}

bool ShortcutManager::applyShortcutFile(const Path& path) {
    const ShortcutFile file = readShortcutFile(path);
    // A readable file without bindings passes this test, and so resets everything to the defaults.
    if (file.bindings.empty() && !file.allLinesValid) return false;
    resetAllShortcutsToDefault();
    for (const auto& [pair, shortcut] : file.bindings)
        setShortcut(pair, shortcut);
    return true;
}

std::vector<SignalPayload> ShortcutManager::knownPairs() const {
    std::vector<SignalPayload> pairs;
    for (const ShortcutEntry& entry : m_entries)
        pairs.push_back(entry.pair);
    return pairs;
}

std::vector<ShortcutBinding> ShortcutManager::currentBindings(bool (*wanted)(const ShortcutEntry&)) const {
    std::vector<ShortcutBinding> bindings;
    for (const ShortcutEntry& entry : m_entries)
        if (wanted(entry)) bindings.push_back({entry.pair, entry.current});
    return bindings;
}

const ShortcutEntry* ShortcutManager::findEntry(SignalPayload pair) const {
    const auto found = std::ranges::lower_bound(m_entries, pair, {}, &ShortcutEntry::pair);
    // lower_bound gives the first entry not below the pair: among signals 2, 5 and 9, a search for
    // 7 stops at 9, hence the equality test.
    return found != m_entries.end() && found->pair == pair ? &*found : nullptr;
}

ShortcutEntry* ShortcutManager::findEntry(SignalPayload pair) {
    // as_const selects the const overload; without it this method would call itself forever.
    return const_cast<ShortcutEntry*>(std::as_const(*this).findEntry(pair));
}

// The reference holds until the next insertion or erasure in the vector. A new entry starts with
// both shortcuts unbound, so the caller must bind one of them.
ShortcutEntry& ShortcutManager::entryOf(SignalPayload pair) {
    const auto found = std::ranges::lower_bound(m_entries, pair, {}, &ShortcutEntry::pair);
    if (found != m_entries.end() && found->pair == pair) return *found;
    return *m_entries.insert(found, ShortcutEntry{.pair = pair});
}

void ShortcutManager::eraseEntry(SignalPayload pair) {
    const auto found = std::ranges::lower_bound(m_entries, pair, {}, &ShortcutEntry::pair);
    if (found != m_entries.end() && found->pair == pair) m_entries.erase(found);
}

Shortcut ShortcutManager::shortcutOf(SignalPayload pair) const {
    const ShortcutEntry* entry = findEntry(pair);
    return entry ? entry->current : Shortcut{};
}

Shortcut ShortcutManager::defaultShortcutOf(SignalPayload pair) const {
    const ShortcutEntry* entry = findEntry(pair);
    return entry ? entry->defaultShortcut : Shortcut{};
}

// The unbound shortcut is never a key in the map, so it gives none.
std::optional<SignalPayload> ShortcutManager::pairOf(Shortcut shortcut) const {
    const auto found = m_pairs.find(shortcut);
    return found == m_pairs.end() ? std::nullopt : std::optional(found->second);
}

void ShortcutManager::setShortcut(SignalPayload pair, Shortcut shortcut) {
    if (!shortcut.isBound()) {
        eraseShortcut(pair);
        return;
    }
    if (!isValidPair(pair)) {
        logSevere("Shortcuts: Cannot set shortcut for invalid signal and payload pair (shortcut is {}).)",
                  shortcutDebugText(shortcut));
        return;
    }
    if (const std::optional<SignalPayload> holder = pairOf(shortcut)) {
        if (*holder == pair) return;
        // The holder was copied out of the map, and so outlives the map element that this call
        // removes.
        eraseShortcut(*holder);
    }
    updateShortcutMaps(pair, shortcut);
    // Looked up only now, since eraseShortcut may have removed an entry and shifted those after
    // it.
    entryOf(pair).current = shortcut;
}

void ShortcutManager::updateShortcutMaps(SignalPayload pair, Shortcut shortcut) {
    if (!isValidPair(pair)) {
        logSevere("Shortcuts: Cannot update shortcut maps for invalid signal and payload pair (shortcut is {})",
                  shortcutDebugText(shortcut));
        return;
    }
    const Shortcut old = shortcutOf(pair);
    if (old == shortcut) return;
    // An unbound old shortcut is not found here, and one that is mapped to another command stays
    // with that command.
    if (const auto held = m_pairs.find(old); held != m_pairs.end() && held->second == pair) m_pairs.erase(held);
    if (shortcut.isBound()) m_pairs.try_emplace(shortcut, pair);
}

void ShortcutManager::eraseShortcut(SignalPayload pair) {
    if (!isValidPair(pair)) {
        logSevere("Shortcuts: Cannot erase shortcut for invalid signal and payload pair.");
        return;
    }
    ShortcutEntry* entry = findEntry(pair);
    if (!entry || !entry->current.isBound()) return;
    // Changes the map alone, so the entry pointer stays valid for the lines below.
    updateShortcutMaps(pair, {});
    // Against a default, having no shortcut is the user's choice, and is saved; otherwise nothing is left to keep.
    if (entry->defaultShortcut.isBound())
        entry->current = {};
    else
        eraseEntry(pair);
}

void ShortcutManager::resetShortcutToDefault(SignalPayload pair) {
    if (!isValidPair(pair)) {
        logSevere("Shortcuts: Cannot reset shortcut to default for invalid signal and payload pair.");
        return;
    }
    // The default is passed by value, which matters for a command without one: the call then ends
    // in eraseEntry, which removes the entry it was read from.
    if (const ShortcutEntry* entry = findEntry(pair)) setShortcut(pair, entry->defaultShortcut);
}

void ShortcutManager::resetAllShortcutsToDefault() {
    // Walks a copy of the pairs, because a reset erases entries that have no default. When two
    // commands have swapped defaults, the first reset takes its own back and frees the other's for
    // the second.
    for (const SignalPayload pair : knownPairs())
        resetShortcutToDefault(pair);
}

LocString shortcutDisplayTextFor(SignalPayload pair) {
    return shortcutDisplayText(ShortcutManager::instance().shortcutOf(pair));
}

} // namespace zq
