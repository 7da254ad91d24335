/*
 * Draws the actions menu: sections of command buttons, the resolution controls in model mode, then
 * a strip of tabs with one page below it. guiActions is the entry; it takes the editor's feedback
 * and one ActionAvailability and hands them down, so the upper sections judge by the same answers.
 * Command buttons only carry a signal, while the symmetry columns call edit functions on the
 * editor and the switches write a setting or an editor field. The chosen page is the one thing
 * remembered between calls: the tabs write it, and guiActions reads it right after them.
 */
#include "editor/panels/GuiActions.h"

#include <array>

#include "editor/editing/Editor.h"
#include "editor/editing/status/ActionAvailability.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/GuiIsolateScope.h"
#include "editor/panels/GuiResolution.h"
#include "editor/panels/GuiSharedPopovers.h"
#include "editor/panels/SymmetryEdits.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/reflect/FeatureFlags.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/NumericInput.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {

using namespace zgui;

namespace {

// Lives outside the functions because the widgets are described afresh at every call, and nothing
// else here would remember the chosen tab.
ActionsPage g_page = ActionsPage::Symmetry;

/// Radial counts a field accepts; a negative one turns the copies the other way.
constexpr int32_t kLeastRadialCount = -100, kGreatestRadialCount = 100;

/// A button of the menu: an icon, the command, and a tooltip with the command's key, shown also while the button is
/// disabled unless `disabledTooltip` says why it is.
bool addCommand(SvgIcon icon, SignalPayload command, bool enabled, LocString tooltip,
                std::optional<Tooltip> disabledTooltip = {}, LocString label = {},
                std::source_location site = std::source_location::current()) {
    // One command feeds both the tooltip's shortcut and the button's signal, so the key shown
    // belongs to what the button raises. The same tooltip stands in when no `disabledTooltip` is
    // given.
    const Tooltip shown{.title = std::move(tooltip), .shortcut = command};
    // The zone's id derives from the caller's source location, because the default of `site` is
    // evaluated where addCommand is called. Two buttons made through one shared line, as in a
    // lambda, would get the same id unless each passes a site of its own. The result is what
    // linkCommand takes as the click.
    return gui().add(ActionButton{.icon = icon,
                                  .label = std::move(label),
                                  .signal = command,
                                  .zone = {.id = ZoneGui::idOf(site),
                                           .enabled = enabled,
                                           .tooltip = shown,
                                           .disabledTooltip = disabledTooltip.value_or(shown)}});
}

// Looks at the child added last to the current frame, so call it straight after the button in
// question; a widget added in between would be tested instead. A child without a zone counts as
// not hovered.
bool lastHovered() {
    const ZoneResult& last = gui().frame().lastChild;
    return last.zone && last.inScope;
}

/// Opens the grid of primitives below it. A primitive can be added inside a CSG tree too, so it is never disabled.
void addPrimitiveButton() {
    // Carries no signal and thus no shortcut in its tooltip: a primary press opens the popover,
    // and the popover's content does the rest.
    gui().add(ActionButton{.icon = SvgIcon::PrimitiveGroup,
                           .zone = {.popover = Popover{.content = [] { guiAddPrimPopover(false); },
                                                       .placement = Placement::Below,
                                                       .open = opensOn(TriggerEvent::OnPrimaryPress),
                                                       .padding = Insets::symmetric(12, 4)},
                                    .tooltip = Tooltip{.title = "Tt.AddPrimitive"}}});
}

void addAddSection(const ActionAvailability& actions) {
    gui().add(Detail{.label = "ActionsMenu.AddHeader"});
    const auto row = gui().add(Row{.hugV = true});
    addCommand(SvgIcon::Morvane, {Signal::NewLayer}, actions.canAdd, "Tt.AddForm");
    // With the feature switched off the button is left out altogether, not shown disabled.
    if (feature::primLayer.get()) addPrimitiveButton();
    addCommand(SvgIcon::CameraMovie, {Signal::AddCameraNode}, actions.canAdd, "Action.AddCamera.Tooltip");
    addCommand(SvgIcon::ToolStampAdd, {Signal::MakeStamp}, actions.canMakeStamp, "Action.MakeStamp.Tooltip");
}

void addActionsSection(const ActionAvailability& actions) {
    gui().add(Detail{.label = "ActionsMenu.ActionsHeader"});
    const auto row = gui().add(Row{.hugV = true});
    const auto commands = gui().add(Row{.hugV = true});
    addCommand(SvgIcon::Duplicate, {Signal::Duplicate}, actions.canDuplicate, "Tt.CopyUnique");
    addCommand(SvgIcon::Flip, {Signal::Flip}, actions.canFlip, "Tt.ActionFlip");
    // Enabled without asking ActionAvailability, unlike its two neighbours.
    addCommand(SvgIcon::Delete, {Signal::Delete}, true, "Tt.ActionDelete");
}

void addGroupingSection(const ActionAvailability& actions, const EditorFeedback& feedback) {
    gui().add(Detail{.label = "ActionsMenu.Grouping.Header"});
    const auto row = gui().add(Row{.hugV = true});
    addCommand(SvgIcon::GroupAction, {Signal::Group}, actions.canGroup, "Tt.ActionGroup");
    // The preview is raised on each pass in which the pointer is over the button, without a click.
    // It has to follow the Group button directly, since lastHovered looks at the last child.
    if (lastHovered()) raise(Signal::PreviewGroup);
    // A link cannot be ungrouped; the tooltip says so when that is what stands in the way.
    std::optional<Tooltip> linkInTheWay;
    if (feedback.selectedLinkCount > 0) linkInTheWay = Tooltip{.title = "Action.Ungroup.DisabledTooltip"};
    // With no link selected `linkInTheWay` is empty, and a disabled button falls back to its
    // normal tooltip. With one link selected the tooltip explains the link instead.
    addCommand(SvgIcon::UngroupAction, {Signal::Ungroup}, actions.canUngroup, "Tt.ActionUngroup", linkInTheWay);
    addCommand(SvgIcon::Merge, {Signal::Merge}, actions.canMerge, "Tt.ActionMerge");
    if (lastHovered()) raise(Signal::PreviewMerge);
}

void addLinkingSection(const ActionAvailability& actions, const EditorFeedback& feedback) {
    gui().add(Detail{.label = "ActionsMenu.Linking.Header"});
    const auto row = gui().add(Row{.hugV = true});
    std::optional<Tooltip> linkInTheWay;
    if (feedback.selectedLinkCount > 0) linkInTheWay = Tooltip{.title = "Action.MakeLink.DisabledTooltip"};
    // Shared by both link buttons. The caller passes `site`, since addCommand's default would name
    // the one line inside this lambda for both and give them equal ids.
    const auto linkCommand = [&](SvgIcon icon, LocString label, Signal signal, bool enabled, LocString tooltip,
                                 std::optional<Tooltip> disabled, std::source_location site) {
        // A click raises PingLinks on top of the command that the button itself carries as its
        // signal.
        if (addCommand(icon, {signal}, enabled, std::move(tooltip), std::move(disabled), std::move(label), site))
            raise(Signal::PingLinks);
        // Asked whether or not the button was clicked, and still about that button, as raising a
        // signal adds no child.
        if (lastHovered()) raise(Signal::ShowLinks);
    };
    linkCommand(SvgIcon::LinkGeneric, "Action.MakeLink", Signal::MakeLink, actions.canMakeLink,
                "Action.MakeLink.Tooltip", linkInTheWay, std::source_location::current());
    // The empty braces leave out a special disabled tooltip: a selected link is no obstacle to
    // unlinking.
    linkCommand(SvgIcon::LinkBreakAction, "Action.Unlink", Signal::Unlink, actions.canUnlink, "Action.Unlink.Tooltip",
                {}, std::source_location::current());
}

void addPageTabs() {
    // The order must match the enumerators of ActionsPage, since the index is cast to the page and
    // back. Swapping two rows here alone would make a tab open its neighbour's page.
    constexpr struct {
        SvgIcon icon;
        const char* tooltip;
    } kTabs[] = {{SvgIcon::SymmetryMirror, "Tt.PageSymmetry"},
                 {SvgIcon::VisibleOn, "Tt.PageVisibility"},
                 {SvgIcon::BooleanSubtract, "Tt.PageBooleans"},
                 {SvgIcon::ClipboardPaste, "Tt.PageClipboard"}};
    {
        // The block ends the tab group before the spacer is added, so the spacer comes after the
        // group and not within it.
        const auto tabs = gui().add(TabGroup{});
        for (int32_t index = 0; index < int32_t(std::size(kTabs)); ++index) {
            // `selected` is worked out before the click is known. With Symmetry (0) shown and
            // Booleans (2) clicked, tab 0 has already been drawn as selected and tab 2 is drawn
            // unselected in this pass; the strip catches up in the next one. The page below is
            // chosen after the strip and changes at once.
            if (gui().add(Tab{.icon = kTabs[index].icon,
                              .selected = index == int32_t(g_page),
                              .zone = {.id = ZoneGui::idOf() + uint64_t(index),
                                       .tooltip = Tooltip{.title = kTabs[index].tooltip}}}))
                g_page = ActionsPage(index);
        }
    }
    gui().add(Spacer{});
}

// What tells the symmetry column from the repetition column, so that addSymmetryColumn can draw
// either. It holds references, so the feedback and the edits must outlive the call it is passed
// to; it is built in the call itself and not kept.
struct SymmetryColumn {
    LocString header;
    const Repetition& summary;
    const RepetitionTriStates& states;
    const SymmetryEdits& edits;
    /// Whether the toggles can act at all.
    bool enabled;
    void (*axisPicker)(const GuiAccessibleState&, const RepetitionSummary&, bool label);
    struct Toggle {
        SvgIcon icon;
        LocString tooltip;
        // Raised while the toggle is hovered, and also used for the shortcut in its tooltip.
        Signal preview;
    } mirror, radial, kaleidoscope;
};

// Draws one column: a lone Clear button when the selected items disagree, otherwise three mode
// toggles, the radial count and the axis picker. Edits go through `column.edits`, which makes the
// same click functions serve both columns.
void addSymmetryColumn(const GuiAccessibleState& state, const SymmetryColumn& column) {
    Editor& editor = *state.editor;
    const auto col = gui().add(Col{.hugV = true});
    gui().add(Detail{.label = column.header});
    const bool mirrorOn = column.summary.mirrorEnable, radialOn = column.summary.radialEnable;
    // A local copy, because the numeric input below writes through a pointer and the summary is
    // const.
    int32_t count = column.summary.radialCount;
    // Differing counts matter only while radial is on. Items with counts 4 and 6 and radial off
    // everywhere are not mixed and keep their toggles.
    const bool mixed = column.states.mirrorEnable.isMixed() || column.states.radialEnable.isMixed() ||
                       (column.states.radialCount.isMixed() && radialOn);
    const SymmetryEdits& edits = column.edits;
    // No single toggle or count could stand for a mixed selection, so clearing the modes is all
    // that is offered until the items agree.
    if (mixed) {
        const auto clear = gui().add(Col{.hugV = true});
        if (gui().add(Button{.label = "Dialog.Clear", .variant = Button::Variant::Secondary}))
            clearSymmetryModes(editor, edits);
        return;
    }

    // Takes the site from the caller for the same reason as linkCommand: the three toggles share
    // this line and need distinct ids.
    const auto toggle = [&](const SymmetryColumn::Toggle& toggle, bool selected, std::source_location site) {
        // A column that cannot act lights none of its toggles, whatever the summary says.
        const bool clicked =
            gui().add(ActionButton{.icon = toggle.icon,
                                   .selected = column.enabled && selected,
                                   .zone = {.id = ZoneGui::idOf(site), .enabled = column.enabled}}
                          .setTooltip(Tooltip{.title = toggle.tooltip, .shortcut = SignalPayload{toggle.preview}}));
        if (lastHovered()) raise(toggle.preview);
        return clicked;
    };
    {
        const auto row = gui().add(Row{.hugV = true});
        // Two flags make four states, and at most one toggle is lit: mirror alone, radial alone,
        // or kaleidoscope for both. With mirror and radial both on, the first two are false and
        // only `both` is true; with both off, none is lit.
        const bool mirrorOnly = mirrorOn && !radialOn, radialOnly = radialOn && !mirrorOn, both = mirrorOn && radialOn;
        // The click functions receive the flags as they were before the click, and the ones that
        // involve radial copies also the current count.
        if (toggle(column.mirror, mirrorOnly, std::source_location::current()))
            clickMirrorMode(editor, edits, mirrorOn, radialOn);
        if (toggle(column.radial, radialOnly, std::source_location::current()))
            clickRadialMode(editor, edits, mirrorOn, radialOn, count);
        if (toggle(column.kaleidoscope, both, std::source_location::current()))
            clickKaleidoscopeMode(editor, edits, mirrorOn, radialOn, count);
    }
    // Remembers the value before the input can change it, as the comparison below is the only sign
    // of an edit.
    const int32_t shown = count;
    gui().add(NumericInput{
        .value = &count, .min = kLeastRadialCount, .max = kGreatestRadialCount, .zone = {.enabled = radialOn}});
    // Without the comparison the count would be set on every pass. Going from 6 to 8 sets it once,
    // with 8.
    if (count != shown) setSymmetryCount(editor, edits, count);
    column.axisPicker(state, {column.summary, column.states}, true);
}

// Places two columns side by side: one for the symmetry of the selected layers, one for the
// repetition.
void addSymmetryPage(const GuiAccessibleState& state, const EditorFeedback& feedback) {
    Editor& editor = *state.editor;
    const auto row = gui().add(Row{.alignH = Align::Divide, .alignV = Align::Start, .hugV = true});
    addSymmetryColumn(state, {.header = "ActionsMenu.Symmetry.Header",
                              .summary = feedback.selectedLayerSymmetry,
                              .states = feedback.selectedLayerSymmetryTri,
                              .edits = kBrushSymmetryEdits,
                              .enabled = editor.instanceCache().selectedLayerCount > 0,
                              .axisPicker = &_guiSymmetryAxisPicker,
                              .mirror = {SvgIcon::SymmetryMirror, "Tt.SymmetryMirror", Signal::ShowBrushMirror},
                              .radial = {SvgIcon::SymmetryRadial, "Tt.SymmetryRadial", Signal::ShowBrushRadial},
                              .kaleidoscope = {SvgIcon::SymmetryKaleidoscope, "Tt.SymmetryKaleidoscope",
                                               Signal::ShowBrushKaleidoscope}});
    gui().add(Divider{});
    // In this menu the kaleidoscope of repetition is undone under the name of the count's step.
    SymmetryEdits repetitionEdits = kRepetitionEdits;
    repetitionEdits.kaleidoscopeName = repetitionEdits.countName;
    addSymmetryColumn(state, {.header = "ActionsMenu.Repetition.Header",
                              .summary = feedback.selectedRepetition,
                              .states = feedback.selectedRepetitionTri,
                              .edits = repetitionEdits,
                              .enabled = true,
                              .axisPicker = &_guiRepetitionAxisPicker,
                              .mirror = {SvgIcon::CopyModeMirror, "Tt.RepetitionMirror", Signal::ShowNodeMirror},
                              .radial = {SvgIcon::CopyModeRadial, "Tt.RepetitionRadial", Signal::ShowNodeRadial},
                              .kaleidoscope = {SvgIcon::CopyModeKaleidoscope, "Tt.RepetitionKaleidoscope",
                                               Signal::ShowNodeKaleidoscope}});
}

void addVisibilityPage(const GuiAccessibleState& state) {
    gui().add(Detail{.label = "ActionsMenu.Visibility.Header"});
    {
        const auto row = gui().add(Row{.alignH = Align::Divide, .hugV = true});
        // Both commands are always enabled; the empty braces skip the disabled tooltip to reach
        // the label.
        addCommand(SvgIcon::VisibleOff, {Signal::Hide}, true, "Tt.ActionHide", {}, "ActionsMenu.Visibility.Hide");
        addCommand(SvgIcon::VisibleOn, {Signal::ShowAll}, true, "Tt.ActionShowAll", {},
                   "ActionsMenu.Visibility.ShowAll");
    }
    guiIsolateScopeSwitch(state);
    // Writes straight into the editor's field through the pointer; no signal is raised here.
    gui().add(Switch{.label = "Setting.ShowRefArt", .value = &state.editor->showRefArt});
}

void addBooleansPage(const Editor& editor, const EditorFeedback& feedback) {
    gui().add(Detail{.label = "ActionsMenu.Booleans.Header"});
    {
        // One layer is enough, but a single link in the selection blocks all four operations:
        // three layers and one link give false.
        const bool enabled = editor.instanceCache().selectedLayerCount >= 1 && feedback.selectedLinkCount == 0;
        const auto row = gui().add(Row{.hugV = true, .zone = {.enabled = enabled}});
        addCommand(SvgIcon::BooleanSubtract, {Signal::BooleanSubtract}, enabled, "Tt.ActionSubtract");
        addCommand(SvgIcon::BooleanIntersect, {Signal::BooleanIntersect}, enabled, "Tt.ActionIntersect");
        addCommand(SvgIcon::BooleanSplit, {Signal::BooleanSplit}, enabled, "Tt.ActionSplit");
        addCommand(SvgIcon::BooleanUnion, {Signal::BooleanUnion}, enabled, "Tt.ActionUnion");
    }
    // The preview switch and the Cancel and Apply buttons concern booleans that already exist, so
    // with none the page ends here.
    if (feedback.booleanInstances <= 0) return;
    // The switch needs a plain bool to point at. The setting is written back only when the switch
    // reports a change.
    bool livePreview = settings::experimentalLiveBoolPreview.get();
    if (gui().add(Switch{.label = "Boolean.LivePreview",
                         .value = &livePreview,
                         .stretchy = true,
                         .zone = {.tooltip = Tooltip{.title = "Tt.LiveBooleanPreview"}}}))
        settings::experimentalLiveBoolPreview.set(livePreview);
    const auto row = gui().add(Row{.hugV = true});
    // Named once so that each button's signal and its tooltip's shortcut cannot drift apart.
    const SignalPayload cancel{Signal::BooleanCancel}, apply{Signal::BooleanApply};
    gui().add(Button{.label = "ActionsMenu.Booleans.BooleanCancel",
                     .signal = cancel,
                     .zone = {.tooltip = Tooltip{.title = "Tt.ActionBooleanCancel", .shortcut = cancel}}});
    gui().add(Button{.label = "ActionsMenu.Booleans.BooleanApply",
                     .signal = apply,
                     .variant = Button::Variant::Accent,
                     .zone = {.tooltip = Tooltip{.title = "Tt.ActionBooleanApply", .shortcut = apply}}});
}

void addClipboardPage(const GuiAccessibleState& state) {
    const Coordinator* coordinator = state.coordinator;
    // The coordinator is optional; without one the clipboard state is asked for with no tool name.
    const ClipboardActionState clipboard = clipboardActionState(
        *state.editor, coordinator ? std::optional(coordinator->currentToolName()) : std::nullopt, state.mode);
    gui().add(Detail{.label = "ActionsMenu.Clipboard.Header"});
    {
        const auto row = gui().add(Row{.alignH = Align::Divide, .hugV = true});
        addCommand(SvgIcon::ClipboardCut, {Signal::Cut}, clipboard.canCut, "Menu.Edit.Cut");
        addCommand(SvgIcon::ClipboardCopy, {Signal::Copy}, clipboard.canCopy, "Menu.Edit.Copy");
    }
    // Any paste mode other than Unavailable enables the button. It stands below the row of Cut and
    // Copy, outside its block.
    addCommand(SvgIcon::ClipboardPaste, {Signal::Paste}, clipboard.pasteMode != PasteMode::Unavailable,
               "Menu.Edit.Paste");
}

} // namespace

ActionsPage actionsPage() {
    return g_page;
}

void guiActions(const GuiAccessibleState& state) {
    // Without an editor or an open document nothing is drawn, tabs included. The helpers below
    // rely on this check and dereference the editor freely.
    if (!state.editor || !state.editor->hasDocument()) return;
    Editor& editor = *state.editor;
    const EditorFeedback& feedback = editor.feedback();
    // While a stamp is being made in the background, no other is asked for.
    const bool makingStamps = state.coordinator && state.coordinator->toolShared().stampCache.isMakingStamps();
    const ActionAvailability actions = getActionAvailability(editor, makingStamps);

    // The two handles stay in scope to the end of the function, so all that follows lands in the
    // padded column inside the outer one.
    const auto outer = gui().add(Col{.hugV = true});
    const auto padded = gui().add(Col{.hugV = true, .zone = {.padding = Insets::all(12)}});
    addAddSection(actions);
    addActionsSection(actions);
    addGroupingSection(actions, feedback);
    addLinkingSection(actions, feedback);
    if (state.mode == AppMode::Model) {
        // The resolution controls are shown in model mode even when they cannot act, and are then
        // disabled; the conversion button below appears only when it applies.
        guiResolution(state, {.enabled = actions.showResolution});
        if (actions.showConvertToMorvane) guiConvertToMorvane(editor, {}, false, false);
    }
    // Must come before the switch, so that a tab clicked in this pass already decides which page
    // is drawn.
    addPageTabs();
    switch (g_page) {
        case ActionsPage::Symmetry: addSymmetryPage(state, feedback); break;
        case ActionsPage::Visibility: addVisibilityPage(state); break;
        case ActionsPage::Booleans: addBooleansPage(editor, feedback); break;
        case ActionsPage::Clipboard: addClipboardPage(state); break;
    }
}

} // namespace zq
