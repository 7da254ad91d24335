/*
 * Draws the searchable table of commands and their shortcuts, together with its two popovers.
 * Everything is rebuilt each frame: guiShortcutList walks kEditorRows, and addRow asks
 * ShortcutManager for the current and default shortcuts, drops the row if the search excludes it,
 * and acts on its buttons. The search field and the options popover write into one static
 * ShortcutSearchSettings, which the rows read back through isShown. Unbinding goes straight to the
 * manager, while changes that could take a combination from another command go through the capture
 * dialog or requestShortcutAssignment.
 */
#include "editor/panels/shortcuts/ShortcutList.h"

#include "editor/input/ShortcutManager.h"
#include "editor/panels/LinkOpening.h"
#include "editor/panels/shortcuts/ShortcutActionNames.h"
#include "editor/panels/shortcuts/ShortcutDialogs.h"
#include "editor/panels/shortcuts/ShortcutSearch.h"
#include "engine/core/Log.h"
#include "engine/window/dialogs/Links.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/text/TextInput.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {
namespace {

using namespace zgui;
using enum Signal;

/// The commands that the editor lists, in the order in which it lists them.
constexpr SignalPayload kEditorRows[] = {
    {Quit},
    {Scene, SceneEvent::New},
    {Scene, SceneEvent::Open},
    {Scene, SceneEvent::OpenDirect},
    {Scene, SceneEvent::PaletteSave},
    {QuickSave},
    {Scene, SceneEvent::TopBarSaveAs},
    {Scene, SceneEvent::Revert},
    {ChangeMode, AppMode::Model},
    {ChangeMode, AppMode::Capture},
    {ChangeMode, AppMode::Export},
    {Copy},
    {Cut},
    {Paste},
    {Delete},
    {Duplicate},
    {Undo},
    {Redo},
    {DeselectAll},
    {SelectAll},
    {InvertSelection},
    {Hide},
    {ShowAll},
    {ToggleHidden},
    {Group},
    {PreviewGroup},
    {Ungroup},
    {ReorderSelected, ReorderCommand::BringFront},
    {ReorderSelected, ReorderCommand::Forward},
    {ReorderSelected, ReorderCommand::Backward},
    {ReorderSelected, ReorderCommand::SendBack},
    {Merge},
    {PreviewMerge},
    {MakeLink},
    {Unlink},
    {PingLinks},
    {MakeStamp},
    {ChangeToolViaHotkey, ToolName::Move},
    {ChangeToolViaHotkey, ToolName::Morvane},
    {ChangeToolViaHotkey, ToolName::Erase},
    {ChangeToolViaHotkey, ToolName::ElasticWarp},
    {ChangeToolViaHotkey, ToolName::InelasticWarp},
    {ChangeToolViaHotkey, ToolName::Paint},
    {ChangeToolViaHotkey, ToolName::Smooth},
    {ChangeToolViaHotkey, ToolName::Buildup},
    {ChangeToolViaHotkey, ToolName::Crease},
    {ChangeToolViaHotkey, ToolName::Inflate},
    {ChangeToolViaHotkey, ToolName::Split},
    {ChangeToolViaHotkey, ToolName::Crop},
    {ChangeToolViaHotkey, ToolName::Flatten},
    {ChangeToolViaHotkey, ToolName::Raise},
    {ChangeToolBack},
    {SwitchToolPolarity},
    {BooleanApply},
    {ToolApply},
    {BooleanCancel},
    {BooleanIntersect},
    {BooleanSplit},
    {BooleanSubtract},
    {BooleanUnion},
    {ShowBrushMirror},
    {ShowBrushRadial},
    {ShowBrushKaleidoscope},
    {ShowNodeMirror},
    {ShowNodeRadial},
    {ShowNodeKaleidoscope},
    {ToggleMirrorSymmetry},
    {ToggleRadialSymmetry},
    {GizmoToggle},
    {GizmoReset},
    {ChangeGizmoSpace, GizmoSpace::Local},
    {ChangeGizmoSpace, GizmoSpace::Parent},
    {ChangeGizmoSpace, GizmoSpace::Global},
    {CycleGizmoSpace},
    {ScaleCursor, StepDirection::Decrease},
    {ScaleCursor, StepDirection::Increase},
    {SetPlacementMode, PlacementMode::Free},
    {SetPlacementMode, PlacementMode::Gizmo},
    {SetPlacementMode, PlacementMode::Surface},
    {SetPlacementMode, PlacementMode::Guide},
    {ColorBucket},
    {ColorSample},
    {DepthSample},
    {NewLayer},
    {ScopeOut},
    {ResolutionChange, StepDirection::Decrease},
    {ResolutionChange, StepDirection::Increase},
    {ConvertToMorvane},
    {Flip},
    {NewPrimitive, 0},
    {NewPrimitive, 1},
    {NewPrimitive, 2},
    {NewPrimitive, 3},
    {NewPrimitive, 4},
    {NewPrimitive, 5},
    {NewPrimitive, 6},
    {NewPrimitive, 7},
    {NewPrimitive, 8},
    {NewPrimitive, 9},
    {AddCameraNode},
    {CameraFocusScope},
    {CameraSetView, CameraView::Front},
    {CameraSetView, CameraView::Left},
    {CameraSetView, CameraView::Back},
    {CameraSetView, CameraView::Right},
    {CameraSetView, CameraView::Top},
    {CameraSetView, CameraView::Bottom},
    {CameraSetView, CameraView::ThreeQuarters},
    {CameraToggleOrthoPerspective},
    {CopyActiveCamera},
    {ImportMorvaneMenu, DialogAction::Open},
    {ImportMenu, DialogAction::Open},
    {ImportRefArt},
    {ImportScene},
    {ImportStamps},
    {ToggleFullscreen},
    {TogglePauseVRWithFKey},
    {ToggleViewGrid},
    {AboutMenu, DialogAction::Open},
    {CrashReportMenu, DialogAction::Open},
    {PreferencesMenu, DialogAction::Open},
    {WelcomeMenu, DialogAction::Open},
    {PreviewExportTopoDetail},
    {PreviewExportUVDetail},
    {ShowCurrentResolution},
};
// Adding or removing a row stops the build until this count is changed too, so the list cannot
// grow or shrink unnoticed.
static_assert(std::size(kEditorRows) == 125);

constexpr float kRowSpacing = 16;
// The list has a fixed height and scrolls inside it, so filtering rows out does not resize the
// dialog.
constexpr float kListHeight = 454;
// Room for the values 0 to 1023, used once for the payload and once for the button number.
constexpr ZoneId kRowIdBits = 10;

/// Three buttons a row, each with an identity of its own that does not move when rows are filtered out.
ZoneId rowButtonId(SignalPayload pair, int button) {
    // Signal, payload and button are packed side by side. Signal 5 with payload 3 gives 5 * 1024 +
    // 3 = 5123, and button 2 then gives 5123 * 1024 + 2 = 5245954. Ids stay distinct only while
    // payload and button are below 1024; a larger payload would run into the signal's bits. Button
    // 0 stands for the row itself, 1 to 3 for its buttons.
    return ((ZoneId(pair.signal) << kRowIdBits | ZoneId(uint32_t(pair.payload))) << kRowIdBits) + ZoneId(button);
}

// The unbound filter comes first and wins over the text: with showUnbound off, an unbound command
// stays hidden even when its name matches. An empty search then lets every remaining row through.
bool isShown(const ShortcutSearchSettings& search, Shortcut current, const LocString& actionText) {
    if (!current.isBound() && !search.showUnbound) return false;
    if (search.text.empty()) return true;
    // The mode also picks the separators. Typed as "a+b", a search by key looks for the two words
    // "a" and "b", while a search by action looks for the single word "a+b". Any mode value other
    // than ByKeyBinding searches by action.
    if (search.mode == ShortcutSearchSettings::ByKeyBinding)
        return matchAllTokens(search.text, ShortcutMatcher(current), kKeySearchSeparators);
    return matchAllTokens(search.text, IgnoreCaseSearchMatcher(actionText.text()), kActionSearchSeparators);
}

void addRow(SignalPayload pair) {
    ShortcutManager& manager = ShortcutManager::instance();
    // Both are read anew in each frame, so a change made by a dialog or a loaded file shows up
    // without any refresh call.
    const Shortcut current = manager.shortcutOf(pair), defaultShortcut = manager.defaultShortcutOf(pair);
    const LocString actionText = _actionStringFor(pair);
    const LocString shortcutText = current.isBound() ? shortcutDisplayText(current) : LocString("Shortcut.Unbound");
    // A row is also left out when its shortcut is bound but has no text to show, since the button
    // that opens the capture would have no label.
    if (!hasText(shortcutText) || !isShown(shortcutSearchSettings(), current, actionText)) return;

    // The handle is kept in a variable for the rest of the function, so that the label and the
    // buttons land inside this row.
    const auto row = gui().add(Row{.alignH = Align::Justify, .hugV = true, .zone = {.id = rowButtonId(pair, 0)}});
    gui().add(Detail{.label = actionText, .stretchy = true});
    const auto buttons = gui().add(Row{.spacing = 4, .hugH = true});
    // This changes no shortcut yet. The capture starts from the current combination and gets the
    // row's own texts, so an unbound command reads as unbound there too.
    if (gui().add(ActionButton{.label = shortcutText, .zone = {.id = rowButtonId(pair, 1), .size = Size::Small}}))
        openCaptureDialog(pair, current, actionText, shortcutText);
    // Enabled only for a bound command, so there is always something to erase. The capture is
    // closed and cleared afterwards, because it could still be holding the combination that was
    // just removed.
    if (gui().add(ActionButton{.icon = SvgIcon::PanelClose,
                               .quiet = true,
                               .zone = {.id = rowButtonId(pair, 2), .enabled = current.isBound(), .size = Size::Small}}
                      .setTooltip(Tooltip{.title = "Tt.Shortcut.Unbind"}))) {
        manager.eraseShortcut(pair);
        closeCaptureDialog();
    }
    // Enabled only while the shortcut differs from the default, which includes an unbound command
    // whose default is bound.
    if (gui().add(ActionButton{
            .icon = SvgIcon::Revert,
            .quiet = true,
            .zone = {.id = rowButtonId(pair, 3), .enabled = current != defaultShortcut, .size = Size::Small}}
                      .setTooltip(Tooltip{.title = "Tt.Shortcut.Revert"}))) {
        // A bound default may meanwhile belong to another command, so it takes the path that asks
        // first. The shortcut text is left out on purpose: shortcutText describes the current
        // combination, and the question must name the default, which requestShortcutAssignment
        // works out itself. An unbound default cannot collide with anything and is simply erased.
        if (defaultShortcut.isBound())
            requestShortcutAssignment(pair, defaultShortcut, actionText, std::nullopt, false);
        else
            manager.eraseShortcut(pair);
        // This clears only the capture fields. An overwrite question raised just above keeps its
        // own data and stays open.
        closeCaptureDialog();
    }
}

/// A popover's title with a button that closes it.
void addPopoverTitle(LocString title) {
    const auto row = gui().add(Row{.alignH = Align::Justify});
    gui().addTitle(Heading{.label = std::move(title)});
    gui().add(CloseButton{.closePopup = true, .zone = {.size = Size::Small}});
}

// The save dialog starts in the folder of the user's shortcut file and proposes that file's name.
void saveShortcutsAs() {
    const Path user = ShortcutManager::userShortcutsPath();
    const Path target = nativeSaveTextDialog(user.parent(), user.filename());
    // A cancelled dialog gives no path, and nothing is written.
    if (target.empty()) return;
    // The result is true on success, so the body runs only on failure, which goes to the log with
    // the target path and the error.
    if (const Result written = ShortcutManager::instance().exportBoundShortcuts(target); !written)
        logWarning("Could not export the shortcuts to {}: {}", target.toString(), written.error());
}

// Cancelling gives an empty path and leaves the shortcuts as they are.
void loadShortcuts() {
    const Path chosen = nativeOpenFileDialog({"txt"});
    if (!chosen.empty()) ShortcutManager::instance().applyShortcutFile(chosen);
}

} // namespace

// The text field, the picker and the switch are given pointers into this object, so it must keep
// its address between frames; a function-local static does.
ShortcutSearchSettings& shortcutSearchSettings() {
    static ShortcutSearchSettings settings;
    return settings;
}

void guiShortcutList() {
    {
        const auto header = gui().add(Row{.alignH = Align::Justify});
        gui().add(Detail{.label = "ActionsMenu.Heading.Action", .stretchy = true});
        gui().add(Detail{.label = "ActionsMenu.Heading.KeyBinding"});
        const auto buttons = gui().add(Row{.spacing = 4, .hugH = true});
        gui().add(ActionButton{.icon = SvgIcon::MoreHorizontal,
                               .quiet = true,
                               .zone = {.size = Size::Small,
                                        .popover = Popover{.content = guiKeybindingsMenu,
                                                           .placement = Placement::BelowStart,
                                                           .open = opensOn(TriggerEvent::OnPrimaryRelease)},
                                        .tooltip = Tooltip{.title = "ActionsMenu.Heading.ChangeKeybidings"}}});
        // The guide is offered only where the build names its address.
        if (!linkAddress(LinkId::ShortcutsGuide).empty() &&
            gui().add(ActionButton{.icon = SvgIcon::MessageInfo,
                                   .quiet = true,
                                   .zone = {.size = Size::Small, .tooltip = Tooltip{.title = "Menu.Help.Shortcuts"}}}))
            openLinkOrTell(LinkId::ShortcutsGuide);
    }
    gui().add(Divider{});
    {
        // A scrolled list takes no height of its own from its rows, and a dialog has no room to spare.
        const auto rows =
            gui().add(Col{.spacing = kRowSpacing, .zone = {.height = kListHeight, .overflow = Overflow::Scroll}});
        // Each command is visited in every frame, and addRow decides whether it appears. The
        // table's order is therefore the order on screen, whatever the search leaves out.
        for (const SignalPayload pair : kEditorRows)
            addRow(pair);
    }
    gui().add(Divider{});
    const auto search = gui().add(Row{.spacing = 8});
    gui().add(Icon{.icon = SvgIcon::Search, .zone = {.size = Size::Small}});
    // The field edits the shared settings directly. There is no separate search step: the rows
    // test themselves against this text whenever they are drawn.
    gui().add(TextInput{
        .bind = &shortcutSearchSettings().text, .placeholder = "Label.SearchShortcut", .zone = {.size = Size::Small}});
    // This popover opens upwards, unlike the one in the header, because its button sits beneath
    // the list.
    gui().add(ActionButton{.icon = SvgIcon::Filter,
                           .quiet = true,
                           .zone = {.size = Size::Small,
                                    .popover = Popover{.content = guiShortcutSearchOptions,
                                                       .placement = Placement::AboveStart,
                                                       .open = opensOn(TriggerEvent::OnPrimaryRelease)},
                                    .tooltip = Tooltip{.title = "ActionsMenu.Heading.ShortcutSearch"}}});
}

// Saving, loading and showing the file act as soon as their option is chosen. Reverting everything
// only raises a signal that opens a confirmation, and the reset itself happens in that dialog.
void guiKeybindingsMenu() {
    addPopoverTitle("ActionsMenu.Heading.ChangeKeybidings");
    const auto options = gui().add(Col{.spacing = 0});
    if (gui().add(Option{.icon = SvgIcon::NewDocument, .label = "Menu.Shortcuts.SaveAs", .closePopup = true}))
        saveShortcutsAs();
    if (gui().add(Option{.icon = SvgIcon::Export, .label = "Menu.Shortcuts.Load", .closePopup = true})) loadShortcuts();
    // The user's file exists once a change was saved.
    const Path userFile = ShortcutManager::userShortcutsPath();
    // The file's existence is checked each time the menu is drawn, so the option becomes available
    // without reopening the editor.
    if (gui().add(Option{.icon = SvgIcon::FolderOpen,
                         .label = "Menu.Shortcuts.Show",
                         .closePopup = true,
                         .zone = {.enabled = userFile.exists()}}))
        showInExplorer(userFile);
    gui().add(Option{.icon = SvgIcon::Revert,
                     .label = "Menu.Shortcuts.Revert",
                     .signal = SignalPayload{RevertAllShortcutsConfirmDialog, DialogAction::Open},
                     .closePopup = true});
}

void guiShortcutSearchOptions() {
    // The order must follow ShortcutSearchSettings::Mode, because the picker works on the mode as
    // a plain number: label 0 belongs to ByAction and label 1 to ByKeyBinding. Swapping the labels
    // would make each choice run the other search.
    static const LocString kModes[] = {"Label.SearchShortcutBy.Action", "Label.SearchShortcutBy.KeyBinding"};
    ShortcutSearchSettings& search = shortcutSearchSettings();
    addPopoverTitle("ActionsMenu.Heading.ShortcutSearch");
    gui().add(Divider{});
    {
        const auto row = gui().add(Row{.alignH = Align::Justify});
        gui().add(Body{.label = "Label.SearchShortcutBy", .zone = {.size = Size::Small}});
        gui().add(Picker{.value = &search.mode, .labels = kModes});
    }
    gui().add(Switch{.label = "Label.ShowUnbound", .value = &search.showUnbound, .stretchy = true});
}

} // namespace zq
