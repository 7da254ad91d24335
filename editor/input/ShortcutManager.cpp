#include "editor/input/ShortcutManager.h"

#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"

namespace zq {

ShortcutManager& ShortcutManager::instance() {
    static ShortcutManager manager;
    return manager;
}

Path ShortcutManager::userShortcutsPath() {
    return Path{PathRoot::PreferenceDirectory, "shortcuts.txt"};
}

void ShortcutManager::reloadShortcuts() {
    *this = {};
    for (const ShortcutBinding& binding :
         readShortcutFile(Path{PathRoot::DataDirectory, "keybindings/shortcuts-windows.txt"}).bindings)
        setDefaultShortcut(binding);

    if (!userShortcutsPath().exists()) return;
    const ShortcutFile changes = readShortcutFile(userShortcutsPath());
    m_userFileIsDamaged = !changes.allLinesValid;
    for (const auto& [pair, shortcut] : changes.bindings)
        setShortcut(pair, shortcut);
}

void ShortcutManager::setDefaultShortcut(const ShortcutBinding& binding) {
    const auto& [pair, shortcut] = binding;
    if (const std::optional<SignalPayload> holder = pairOf(shortcut)) {
        logWarning(
            "Shortcuts: Recording signal and payload {} + {} with default shortcut {}, but signal and payload {} + {} "
            "already use the same default shortcut. Erasing the previous association.",
            pair.signal, pair.payload, shortcutFileText(shortcut), holder->signal, holder->payload);
    } else if (m_entries.contains(pair)) {
        logWarning(
            "Shortcuts: Recording default shortcut for an already recorded signal and payload pair ({} + {}). The old "
            "default shortcut and custom shortcut will be overwritten.",
            pair.signal, pair.payload);
    }
    setShortcut(pair, shortcut);
    m_entries[pair].defaultShortcut = shortcut;
}

Result ShortcutManager::saveUserShortcuts() {
    const Path path = userShortcutsPath();
    if (m_userFileIsDamaged) {
        if (const std::optional<std::string> damaged = path.readAll())
            TRY(replaceFile(path.withExtension(".txt.bak"), *damaged));
        m_userFileIsDamaged = false;
    }
    return writeShortcutFile(
        path, currentBindings([](const Entry& entry) { return entry.current != entry.defaultShortcut; }));
}

Result ShortcutManager::exportBoundShortcuts(const Path& path) const {
    return writeShortcutFile(path, currentBindings([](const Entry& entry) { return entry.current.isBound(); }));
}

std::vector<ShortcutBinding> ShortcutManager::currentBindings(bool (*wanted)(const Entry&)) const {
    std::vector<ShortcutBinding> bindings;
    for (const auto& [pair, entry] : m_entries)
        if (wanted(entry)) bindings.push_back({pair, entry.current});
    return bindings;
}

Shortcut ShortcutManager::shortcutOf(SignalPayload pair) const {
    const auto found = m_entries.find(pair);
    return found == m_entries.end() ? Shortcut{} : found->second.current;
}

Shortcut ShortcutManager::defaultShortcutOf(SignalPayload pair) const {
    const auto found = m_entries.find(pair);
    return found == m_entries.end() ? Shortcut{} : found->second.defaultShortcut;
}

std::optional<SignalPayload> ShortcutManager::pairOf(Shortcut shortcut) const {
    const auto found = m_pairs.find(shortcut);
    return found == m_pairs.end() ? std::nullopt : std::optional(found->second);
}

void ShortcutManager::setShortcut(SignalPayload pair, Shortcut shortcut) {
    if (const std::optional<SignalPayload> holder = pairOf(shortcut)) m_entries[*holder].current = {};
    Shortcut& current = m_entries[pair].current;
    m_pairs.erase(current);
    current = shortcut.isBound() ? shortcut : Shortcut{};
    if (shortcut.isBound()) m_pairs.insert_or_assign(shortcut, pair);
}

void ShortcutManager::resetAllShortcutsToDefault() {
    for (const auto& [pair, entry] : m_entries)
        setShortcut(pair, entry.defaultShortcut);
}

LocString shortcutDisplayTextFor(SignalPayload pair) {
    return shortcutDisplayText(ShortcutManager::instance().shortcutOf(pair));
}

} // namespace zq
