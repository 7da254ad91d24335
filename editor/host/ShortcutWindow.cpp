/*
 * Draws the shortcut manager's commands as a filtered table, with buttons to reload, save, reset,
 * export and import them. The shortcuts live in the shared `ShortcutManager`; this window keeps
 * only its two text fields and the "Show all" box. The table is read afresh on each draw, after
 * the buttons and the import have acted, so it shows their effect at once. Failed saves and
 * exports are logged, not shown in the window.
 */
#include "editor/host/ShortcutWindow.h"

#include <array>

#include <imgui.h>

#include "editor/input/ShortcutFile.h"
#include "editor/input/ShortcutManager.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "ui/signals/Payloads.h"

namespace zq {
namespace {

constexpr size_t kLineCapacity = 1024;

// Removes spaces only, so that a shortcut reads as one word. The filter is split at spaces, and
// "Ctrl + A" turned into "Ctrl+A" can then be matched by a single word.
std::string withoutBlanks(std::string text) {
    std::erase(text, ' ');
    return text;
}

/// Asks where to write a text file, proposing `name` beside the user's shortcuts, and whether to replace one that is
/// there; empty when the user cancels or declines.
Path chooseExportFile(std::string_view name) {
    return nativeSaveTextDialog(ShortcutManager::userShortcutsPath().parent(), std::string(name));
}

void report(const Result& result) {
    if (!result) logWarning("{}", result.error());
}

void exportDefaults(const Path& path) {
    const ShortcutManager& shortcuts = ShortcutManager::instance();
    std::vector<ShortcutBinding> bindings;
    for (const SignalPayload pair : allSignalPayloads())
        if (const Shortcut shortcut = shortcuts.defaultShortcutOf(pair); shortcut.isBound())
            bindings.push_back({pair, shortcut});
    report(writeShortcutFile(path, bindings));
}

/// The user's shortcuts, selected in their folder; before their first save, the folder that will hold them.
void showSaveFolder() {
    const Path file = ShortcutManager::userShortcutsPath();
    if (file.exists()) {
        showInExplorer(file);
        return;
    }
    const Path folder = file.parent();
    // The folder is opened only if creating it succeeded.
    if (folder.createDirectory()) openFolder(folder);
}

void drawButtons() {
    ShortcutManager& shortcuts = ShortcutManager::instance();
    if (ImGui::Button("Reload")) shortcuts.reloadShortcuts();
    ImGui::SameLine();
    if (ImGui::Button("Save")) report(shortcuts.saveUserShortcuts());
    ImGui::SameLine();
    if (ImGui::Button("Open save folder")) showSaveFolder();
    ImGui::SameLine();
    if (ImGui::Button("Reset All"))
        for (const SignalPayload pair : shortcuts.knownPairs())
            shortcuts.resetShortcutToDefault(pair);
    ImGui::SameLine();
    // An empty path means the user cancelled or declined, and then nothing is written. The other
    // two exports follow the same rule.
    if (ImGui::Button("Export Default"))
        if (const Path path = chooseExportFile("shortcuts-default.txt"); !path.empty()) exportDefaults(path);
    ImGui::SameLine();
    if (ImGui::Button("Export Current"))
        if (const Path path = chooseExportFile("shortcuts.txt"); !path.empty())
            report(shortcuts.exportBoundShortcuts(path));
    ImGui::SameLine();
    if (ImGui::Button("Export All"))
        if (const Path path = chooseExportFile("shortcuts-all.txt"); !path.empty())
            report(shortcuts.exportAllShortcuts(path));
}

} // namespace

// Builds one lower-case text for the row and looks for each word of the filter anywhere in it, so
// the words may come in any order and match different columns. Signal 12 with payload 3 appears as
// "(12,3)". Typing "(12, 3)" as the table shows it still matches, because its pieces "(12," and
// "3)" both occur.
bool passesShortcutFilter(std::string_view filter, SignalPayload pair, Shortcut defaultShortcut, Shortcut current) {
    const std::string searched = fmt::format("{} {} ({},{}) {} {}", toLower(enumName(pair.signal)),
                                             toLower(payloadText(pair.signal, pair.payload)), int(pair.signal),
                                             pair.payload, toLower(withoutBlanks(shortcutDebugText(defaultShortcut))),
                                             toLower(withoutBlanks(shortcutDebugText(current))));
    for (const std::string& piece : splitString(filter, ' '))
        if (!piece.empty() && searched.find(toLower(piece)) == std::string::npos) return false;
    return true;
}

void drawShortcutManagement() {
    // Static because Dear ImGui edits the caller's buffer, which must keep its text from one frame
    // to the next. The capacity includes the terminating NUL.
    static std::array<char, kLineCapacity> importLine{};
    static std::array<char, kLineCapacity> filter{};
    static bool showAll = false;

    drawButtons();
    ImGui::InputText("##importline", importLine.data(), importLine.size());
    ImGui::SameLine();
    if (ImGui::Button("Import Line")) {
        // A line that does not parse stays, and the parser has said why.
        if (const std::optional<ShortcutBinding> binding = parseShortcutLine(importLine.data())) {
            ShortcutManager::instance().setShortcut(binding->pair, binding->shortcut);
            // Emptied only after a successful import, ready for the next line.
            importLine.fill(0);
        }
    }
    ImGui::Checkbox("Show all", &showAll);
    ImGui::SameLine();
    ImGui::InputText("Filter", filter.data(), filter.size());

    // `EndTable` may be called only when `BeginTable` returned true, so this returns at once. The
    // five columns must match the headings and the cells below.
    if (!ImGui::BeginTable("Shortcuts", 5)) return;
    for (const char* heading : {"Signal", "Payload", "Integers", "Default", "Current"})
        ImGui::TableSetupColumn(heading);
    ImGui::TableHeadersRow();
    const ShortcutManager& shortcuts = ShortcutManager::instance();
    for (const SignalPayload pair : allSignalPayloads()) {
        const Shortcut current = shortcuts.shortcutOf(pair), defaultShortcut = shortcuts.defaultShortcutOf(pair);
        // A command whose default was removed by the user still has a row, since one bound
        // shortcut of the two is enough.
        if (!showAll && !current.isBound() && !defaultShortcut.isBound()) continue;
        if (!passesShortcutFilter(filter.data(), pair, defaultShortcut, current)) continue;
        ImGui::TableNextRow();
        const std::string cells[] = {enumName(pair.signal), payloadText(pair.signal, pair.payload),
                                     fmt::format("({}, {})", int(pair.signal), pair.payload),
                                     shortcutDebugText(defaultShortcut), shortcutDebugText(current)};
        for (const std::string& cell : cells) {
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(cell.c_str());
        }
    }
    ImGui::EndTable();
}

} // namespace zq
