/*
 * Draws the switch on a copy of the editor's flag and writes it back only when turned; without an
 * editor it draws nothing.
 */
#include "editor/panels/GuiIsolateScope.h"

#include "editor/editing/Editor.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {

bool guiIsolateScopeSwitch(const GuiAccessibleState& state) {
    if (!state.editor) return false;
    bool isolated = state.editor->scopeIsolated;
    if (!zgui::gui().add(zgui::Switch{.label = "ActionsMenu.Visibility.IsolateScope", .value = &isolated}))
        return false;
    state.editor->scopeIsolated = isolated;
    return true;
}

} // namespace zq
