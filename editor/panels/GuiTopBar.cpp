#include "editor/panels/GuiTopBar.h"

#include "editor/editing/Editor.h"
#include "editor/input/ShortcutManager.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/value/Pickers.h"

namespace zq {
namespace {

using namespace zgui;

/// A menu entry that gives `command`, with the text of the command's shortcut.
void addEntry(LocString label, SignalPayload command, bool enabled,
              std::source_location site = std::source_location::current()) {
    gui().add(Option{.label = std::move(label),
                     .detail = shortcutDisplayTextFor(command),
                     .signal = command,
                     .closePopup = true,
                     .zone = {.id = ZoneGui::idOf(site), .enabled = enabled}});
}

void addFileMenu(bool noExclusiveGroup) {
    const auto menu = gui().add(Col{.spacing = 5});
    {
        const auto group = gui().add(Col{.spacing = 0});
        addEntry("Menu.File.NewScene", {Signal::Scene, SceneCommand::New}, noExclusiveGroup);
        addEntry("Menu.File.OpenScene", {Signal::Scene, SceneCommand::Open}, noExclusiveGroup);
        addEntry("Menu.File.SaveScene", {Signal::QuickSave}, true);
        addEntry("Menu.File.SaveSceneAs", {Signal::Scene, SceneCommand::TopBarSaveAs}, true);
    }
    gui().add(Divider{});
    {
        const auto group = gui().add(Col{.spacing = 0});
        addEntry("Menu.File.Quit", {Signal::Quit}, true);
    }
}

void addEditMenu(bool undoEnabled, bool redoEnabled) {
    const auto menu = gui().add(Col{.spacing = 5});
    const auto group = gui().add(Col{.spacing = 0});
    addEntry("Menu.Edit.Undo", {Signal::Undo}, undoEnabled);
    addEntry("Menu.Edit.Redo", {Signal::Redo}, redoEnabled);
}

void addViewMenu() {
    const auto menu = gui().add(Col{.spacing = 5});
    addEntry("Menu.View.Fullscreen", {Signal::ToggleFullscreen}, true);
}

} // namespace

void guiTopBar(const GuiAccessibleState& state) {
    Editor* editor = state.editor;
    const bool noExclusiveGroup = !editor || !editor->isExclusiveGroupOpen();
    const bool hasStack = editor && editor->hasDocument();
    const bool undoEnabled = hasStack && editor->undoStack().canUndo() && noExclusiveGroup;
    const bool redoEnabled = hasStack && editor->undoStack().canRedo() && noExclusiveGroup;

    const auto bar = gui().add(Panel{.stretchH = true, .rounding = 0});
    const auto column = gui().add(Col{.spacing = 5});
    const auto ends = gui().add(Row{.spacing = 8, .alignH = Align::Divide});
    const auto menus = gui().add(Row{.spacing = 0, .alignH = Align::Start});
    gui().add(Dropdown{.label = "Menu.File.Title", .content = [=] { addFileMenu(noExclusiveGroup); }});
    gui().add(Dropdown{.label = "Menu.Edit.Title", .content = [=] { addEditMenu(undoEnabled, redoEnabled); }});
    gui().add(Dropdown{.label = "Menu.View.Title", .content = [] { addViewMenu(); }});
}

} // namespace zq
