/*
 * Builds the palette's quick-actions panel from the editor's current state each time
 * _guiSpatialQuickActions runs. That function works out once what can be done and hands the result
 * to one helper per section, so the sections agree with each other within a frame. Command buttons
 * only carry a signal, while the constraint toggles and the switches write straight to snap
 * options, a setting or the editor. Layout follows scope: a container is held in a local, and what
 * is added while that local lives goes inside it. Popover contents are closures with their own
 * copies of what they need, since the locals they were made from end with the call.
 */
#include <algorithm>

#include "editor/editing/Editor.h"
#include "editor/editing/status/ActionAvailability.h"
#include "editor/input/ShortcutManager.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/GuiIsolateScope.h"
#include "editor/panels/GuiResolution.h"
#include "editor/panels/GuiSharedPopovers.h"
#include "editor/panels/spatial/PaletteMenus.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/reflect/FeatureFlags.h"
#include "ui/units/FormatFloat.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/PopoverParts.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/NumericInput.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {

using namespace zgui;

namespace {

/// The palette's panel keeps its content this far from its edges.
constexpr Insets kPanelPadding = Insets::all(12);

/// A command of the palette: its icon, its signal and one tooltip whether it is enabled or not, unless a disabled one
/// says what stands in the way.
bool addCommand(SvgIcon icon, SignalPayload command, bool enabled, LocString tooltip,
                std::optional<Tooltip> disabledTooltip = {}, LocString label = {},
                std::source_location site = std::source_location::current()) {
    // The default argument for site is evaluated at the caller, so each written call gets a
    // location, and from it an id, of its own. Calls made in a loop would share one location and
    // need an explicit site.
    const Tooltip shown{.title = std::move(tooltip), .shortcut = command};
    // The tooltip's shortcut comes from the command itself, so the key shown and the signal sent
    // cannot drift apart. A caller's own disabledTooltip is used as it stands and shows a shortcut
    // only if the caller put one in.
    return gui().add(ActionButton{.icon = icon,
                                  .label = std::move(label),
                                  .zone = {.id = ZoneGui::idOf(site), .enabled = enabled, .size = Size::Large}}
                         .setSignal(command.signal, command.payload)
                         .setTooltips(shown, disabledTooltip.value_or(shown)));
}

// Answers for the child added last, so it has to be called straight after the button in question.
// With another add in between, it would report on that other element instead. A last child without
// a zone counts as not hovered.
bool lastHovered() {
    const ZoneResult& last = gui().frame().lastChild;
    return last.zone && last.inScope;
}

/// A button that opens a popover of its own under a primary press, with one tooltip whether it is enabled or not.
void addPopoverButton(SvgIcon icon, LocString tooltip, bool enabled, std::function<void()> content,
                      std::source_location site = std::source_location::current()) {
    // The button is a named local because its popover is adjusted after setPopover and before the
    // button is added.
    ActionButton button{.icon = icon, .zone = {.id = ZoneGui::idOf(site), .enabled = enabled, .size = Size::Large}};
    button.setPopover(std::move(content)).setTooltip(Tooltip{.title = std::move(tooltip)});
    // The popover is reached through a dereference here, so setPopover has to have filled it
    // first.
    button.zone.popover->placement = Placement::Below;
    // This button has no signal, which leaves the primary press free to open the popover. The
    // angle toggle leaves its popover's trigger alone, because there the primary press flips the
    // flag.
    button.zone.popover->open = opensOn(TriggerEvent::OnPrimaryPress);
    gui().add(button);
}

/// An option of a popover's list, with the key of its command as detail.
void addOption(LocString label, SvgIcon icon, SignalPayload command, bool enabled, std::optional<Tooltip> tooltip = {},
               std::source_location site = std::source_location::current()) {
    // Choosing the option sends the command and closes the popover around it, so the list does not
    // stay open over the scene.
    Option option{.icon = icon,
                  .label = std::move(label),
                  .detail = shortcutDisplayTextFor(command),
                  .signal = command,
                  .closePopup = true,
                  .zone = {.id = ZoneGui::idOf(site), .enabled = enabled, .size = Size::Large}};
    // Without a tooltip the zone is left untouched rather than given an empty one.
    if (tooltip) option.setTooltip(*tooltip);
    gui().add(option);
}

// Runs as the content of the popover that addAddSection attaches, and works on the copy of the
// availability captured there. Each entry is greyed by its own flag, so the list can open with one
// of the two disabled.
void _guiSpatialAddContextMenu(const ActionAvailability& actions) {
    const auto column = gui().add(Col{});
    addOption("Action.AddCamera.Label", SvgIcon::CameraMovie, {Signal::AddCameraNode}, actions.canAdd);
    addOption("Action.MakeStamp.Label", SvgIcon::ToolStamp, {Signal::MakeStamp}, actions.canMakeStamp,
              Tooltip{.title = "Action.MakeStamp.Tooltip"});
}

void addAddSection(const GuiAccessibleState& state, const ActionAvailability& actions) {
    // The topmost header goes without rules; the sections below it pass true and are set off by a
    // line on both sides.
    _guiMenuHeader("ActionsMenu.AddHeader", false);
    const auto row = gui().add(Row{.alignH = Align::Justify, .hugV = true});
    addCommand(SvgIcon::Morvane, {Signal::NewLayer}, actions.canAdd, "Tt.AddForm");
    // The row holds three buttons with this feature on and two with it off.
    if (feature::primLayer.get()) _guiAddPrimPopoverButton(state, false);
    // One usable entry is enough to enable the button: with canAdd false and canMakeStamp true it
    // still opens, and only the camera entry is disabled. The closure copies actions, which refers
    // to a local of _guiSpatialQuickActions.
    addPopoverButton(SvgIcon::AddCircle, "ActionsMenu.AddContextMenuHeader", actions.canAdd || actions.canMakeStamp,
                     [actions] { _guiSpatialAddContextMenu(actions); });
}

void addActionsSection(const ActionAvailability& actions) {
    _guiMenuHeader("ActionsMenu.ActionsHeader", true);
    const auto outer = gui().add(Row{.hugV = true});
    const auto row = gui().add(Row{.alignH = Align::Divide, .hugV = true});
    addCommand(SvgIcon::Duplicate, {Signal::Duplicate}, actions.canDuplicate, "Tt.CopyUnique");
    addCommand(SvgIcon::Flip, {Signal::Flip}, actions.canFlip, "Tt.ActionFlip");
    addCommand(SvgIcon::Merge, {Signal::Merge}, actions.canMerge, "Tt.ActionMerge");
    // The merge is previewed for as long as the pointer rests on it.
    if (lastHovered()) raise(Signal::PreviewMerge);
    // Delete is enabled whatever the availability says; no flag of actions is consulted for it.
    addCommand(SvgIcon::Delete, {Signal::Delete}, true, "Tt.ActionDelete");
}

// The two conditions are tested separately, so the row can hold the resolution control, the
// conversion button or both.
void addResolutionSection(const GuiAccessibleState& state, const ActionAvailability& actions) {
    _guiMenuHeader("ActionsMenu.Resolution.Header", true);
    const auto row = gui().add(Row{.alignH = Align::Justify, .hugV = true});
    // The section's header names the row, whose buttons stand quiet on the panel.
    if (actions.showResolution)
        guiResolution(state, {.size = Size::Large, .compactTooltip = false, .quiet = true, .noHeader = true});
    // The editor is dereferenced without a test here and in other sections; the early return in
    // _guiSpatialQuickActions is what makes that valid.
    if (actions.showConvertToMorvane) guiConvertToMorvane(*state.editor, Size::Large, true, true);
}

void addGroupingSection(const GuiAccessibleState& state, const ActionAvailability& actions,
                        const EditorFeedback& feedback) {
    _guiMenuHeader("ActionsMenu.GroupingAndLinking.Header", true);
    const auto row = gui().add(Row{.alignH = Align::Divide, .hugV = true});
    addCommand(SvgIcon::GroupAction, {Signal::Group}, actions.canGroup, "Tt.ActionGroup");
    if (lastHovered()) raise(Signal::PreviewGroup);
    // A link cannot be ungrouped; the tooltip says so when that is what stands in the way.
    std::optional<Tooltip> linkInTheWay;
    // With no link selected this stays empty and addCommand falls back to the ordinary tooltip.
    // With one or more it is handed over even if ungrouping is possible, which does no harm, as it
    // is only the text for the disabled state.
    if (feedback.selectedLinkCount > 0) linkInTheWay = Tooltip{.title = "Action.Ungroup.DisabledTooltip"};
    addCommand(SvgIcon::UngroupAction, {Signal::Ungroup}, actions.canUngroup, "Tt.ActionUngroup", linkInTheWay);
    _guiLinksButton(state, false);
}

/// A toggle of a constraint: its flag is its selected mark, and a click turns it over in the same frame.
bool addConstraintToggle(SvgIcon icon, LocString tooltip, bool& flag, std::optional<Popover> popover = {},
                         std::source_location site = std::source_location::current()) {
    // The button is built from the flag before the click is known, so a click changes the stored
    // option now and the selected mark when the button is next built.
    const bool clicked = gui().add(ActionButton{.icon = icon,
                                                .selected = flag,
                                                .zone = {.id = ZoneGui::idOf(site),
                                                         .size = Size::Large,
                                                         .popover = std::move(popover),
                                                         .tooltip = Tooltip{.title = std::move(tooltip)}}});
    if (clicked) flag = !flag;
    // Reports the click, not the new state. A caller that wants to know whether the flag was just
    // switched on has to test the flag as well.
    return clicked;
}

void addConstraintsSection(const GuiAccessibleState& state, const FormatAngle& angleFormat) {
    _guiMenuHeader("ActionMenu.Constraints.Header", true);
    const auto row = gui().add(Row{.alignH = Align::Divide, .hugV = true});
    // This has to stay a reference: the toggles flip the flags through it, and on a copy each
    // click would be lost.
    Coordinator::SnapOptions& options = snapOptionsOf(state);
    addConstraintToggle(SvgIcon::ConstraintGrid, "Tt.ConstraintGrid", options.gridSnapOn);
    // A secondary click opens the step of the angle; a primary one toggles it.
    addConstraintToggle(SvgIcon::ConstraintAngle, "Tt.ConstraintAngle", options.rotationSnapOn,
                        Popover{.content = [state, angleFormat] { _guiSpatialAngleAmplitude(state, angleFormat); }});
    // Line and plane lock exclude each other. The test holds only when this click switched the
    // line lock on; switching it off leaves the plane lock as it was, so both may be off.
    if (addConstraintToggle(SvgIcon::GuideLinear, "Tt.ConstraintLine", options.lineLockOn) && options.lineLockOn)
        options.planeLockOn = false;
    // The same rule the other way round: with the line lock on, a click here sets planeLockOn to
    // true and then clears lineLockOn. The line button has already been added by then, so it loses
    // its mark at the next build.
    if (addConstraintToggle(SvgIcon::GuidePlanar, "Tt.ConstraintPlane", options.planeLockOn) && options.planeLockOn)
        options.lineLockOn = false;
}

// Content of the booleans popover. It works on a copy of the state, but the copy points to the
// same editor, so the counts are read afresh each time the content is built.
void _guiSpatialBooleans(const GuiAccessibleState& state) {
    const Editor& editor = *state.editor;
    const EditorFeedback& feedback = editor.feedback();
    const auto column = gui().add(Col{.spacing = 8});
    _guiPopoverHeader("ActionsMenu.Booleans.Tooltip", true);
    {
        // At least one layer and no link at all: three selected layers enable the row, three
        // layers and one link disable it.
        const bool enabled = editor.instanceCache().selectedLayerCount >= 1 && feedback.selectedLinkCount == 0;
        const auto row = gui().add(Row{.hugV = true, .zone = {.enabled = enabled}});
        // The site is a parameter because the lambda's body is a single place in the source.
        // Taking current() inside it would give all four buttons the same id.
        const auto add = [&](SvgIcon icon, Signal signal, LocString tooltip, std::source_location site) {
            gui().add(ActionButton{.icon = icon, .zone = {.id = ZoneGui::idOf(site), .enabled = enabled}}
                          .setSignal(signal)
                          .setTooltip(Tooltip{.title = tooltip}));
        };
        add(SvgIcon::BooleanSubtract, Signal::BooleanSubtract, "Tt.ActionSubtract", std::source_location::current());
        add(SvgIcon::BooleanIntersect, Signal::BooleanIntersect, "Tt.ActionIntersect", std::source_location::current());
        add(SvgIcon::BooleanSplit, Signal::BooleanSplit, "Tt.ActionSplit", std::source_location::current());
        add(SvgIcon::BooleanUnion, Signal::BooleanUnion, "Tt.ActionUnion", std::source_location::current());
    }
    // The switch and the Cancel and Apply buttons below exist only while there are boolean
    // instances; otherwise the popover ends after the four operations.
    if (feedback.booleanInstances <= 0) return;
    // The switch edits a bool through a pointer, whereas the setting is reached by get and set.
    // The local bridges the two and is written back only when the switch reports a change.
    bool livePreview = settings::experimentalLiveBoolPreview.get();
    if (gui().add(Switch{.label = "Boolean.LivePreview",
                         .value = &livePreview,
                         .zone = {.tooltip = Tooltip{.title = "Tt.LiveBooleanPreview"}}}))
        settings::experimentalLiveBoolPreview.set(livePreview);
    const auto row = gui().add(Row{.hugV = true});
    gui().add(Button{.label = "ActionsMenu.Booleans.BooleanCancel",
                     .zone = {.size = Size::Small, .tooltip = Tooltip{.title = "Tt.ActionBooleanCancel"}}}
                  .setSignal(Signal::BooleanCancel));
    gui().add(Button{.label = "ActionsMenu.Booleans.BooleanApply",
                     .variant = Button::Variant::Accent,
                     .zone = {.size = Size::Small, .tooltip = Tooltip{.title = "Tt.ActionBooleanApply"}}}
                  .setSignal(Signal::BooleanApply));
}

void _guiSpatialVisibility(const GuiAccessibleState& state) {
    const auto column = gui().add(Col{.spacing = 8});
    _guiPopoverHeader("ActionsMenu.Visibility.Tooltip", true);
    // The empty braces stand for the disabled tooltip, which has to be passed to reach the label
    // after it.
    addCommand(SvgIcon::VisibleOff, {Signal::Hide}, true, "Tt.ActionHide", {}, "ActionsMenu.Visibility.Hide");
    addCommand(SvgIcon::VisibleOn, {Signal::ShowAll}, true, "Tt.ActionShowAll", {}, "ActionsMenu.Visibility.ShowAll");
    guiIsolateScopeSwitch(state);
    // The switch writes into the editor through the pointer, with no signal in between.
    gui().add(Switch{.label = "Setting.ShowRefArt", .value = &state.editor->showRefArt, .stretchy = true});
}

void addMiscSection(const GuiAccessibleState& state) {
    _guiMenuHeader("Palette.MiscActions.Header", true);
    const auto row = gui().add(Row{.alignH = Align::Divide, .hugV = true});
    _guiClipboardButton(state, false);
    // The closure copies state instead of referring to the caller's object, so it does not depend
    // on how long that object lives.
    addPopoverButton(SvgIcon::BooleanSubtract, "ActionsMenu.Booleans.Tooltip", true,
                     [state] { _guiSpatialBooleans(state); });
    addPopoverButton(SvgIcon::VisibleOff, "ActionsMenu.Visibility.Tooltip", true,
                     [state] { _guiSpatialVisibility(state); });
}

} // namespace

// Gives callers a reference they can write through in either case. Without a coordinator they get
// a placeholder that is set back to defaults on each call, so what is written to it does not carry
// over to the next call.
Coordinator::SnapOptions& snapOptionsOf(const GuiAccessibleState& state) {
    // Static because a reference to it is returned and has to stay valid after the function ends.
    static Coordinator::SnapOptions unread;
    if (!state.coordinator) return unread = {};
    return state.coordinator->snapOptions();
}

void _guiMenuHeader(LocString title, bool rules) {
    const auto row = gui().add(Row{.spacing = 3, .hugV = true});
    // The column centres the line against the label's height. It ends with the lambda, so the
    // label and the second rule land in the row and not inside the column.
    const auto rule = [rules] {
        if (!rules) return;
        const auto column = gui().add(Col{.alignV = Align::Center});
        gui().add(Divider{.orientation = Orient::Horizontal});
    };
    rule();
    gui().add(Detail{
        .label = std::move(title), .color = StateTokens::all(ColorToken::gray_600), .zone = {.size = Size::Small}});
    rule();
}

// Turns steps per turn into the angle of one step: 24 gives 15 degrees, 16 gives 22.5 and 7 gives
// 51.4 after rounding to one decimal. Counts below 1 are treated as 1, so 0 shows 360 degrees
// instead of dividing by zero.
LocString FormatAngle::format(float divisions) const {
    return formatNumberWithUnit(360.0f / std::max(divisions, 1.0f), zgui::Unit::Degree,
                                {.maxDecimals = 1, .exactDecimals = false});
}

void _guiSpatialAngleAmplitude(const GuiAccessibleState& state, const FormatAngle& formatter) {
    // The plus makes the steps larger, so the field walks the counts from many steps a turn to few.
    static const std::vector<double> choices(kAngleDivisions.begin(), kAngleDivisions.end());
    // The value is a position in the list, not a number of steps, which is why the maximum is the
    // list's size less one. The formatter is passed by address and has to outlive the input's use
    // of it.
    gui().add(NumericInput{.label = "Edit.ConstraintAngleAmplitude",
                           .value = &snapOptionsOf(state).rotationSnapSteps,
                           .max = double(kAngleDivisions.size() - 1),
                           .list = choices,
                           .formatter = &formatter});
}

// Does nothing without an editor holding a document. The sections rely on this check and do not
// repeat it.
void _guiSpatialQuickActions(const GuiAccessibleState& state) {
    if (!state.editor || !state.editor->hasDocument()) return;
    Editor& editor = *state.editor;
    const EditorFeedback& feedback = editor.feedback();
    // While a stamp is being made in the background, no other is asked for.
    const bool makingStamps = state.coordinator && state.coordinator->toolShared().stampCache.isMakingStamps();
    // Computed once per call, before anything is added, and passed on by reference. Without a
    // coordinator makingStamps is false, so stamps are then not held back on that account.
    const ActionAvailability actions = getActionAvailability(editor, makingStamps);

    const auto panel = gui().add(Panel{.zone = {.padding = kPanelPadding}});
    const auto column = gui().add(Col{});
    addAddSection(state, actions);
    addActionsSection(actions);
    addResolutionSection(state, actions);
    addGroupingSection(state, actions, feedback);
    _guiMenuHeader("ActionsMenu.Symmetry.Header", true);
    _guiSymmRow(state, Size::Large);
    _guiMenuHeader("ActionsMenu.Repetition.Header", true);
    _guiRepsRow(state, Size::Large);
    // Ends with this call. The angle popover captures a copy, and it is the copy's address that
    // reaches the numeric input.
    const FormatAngle angleFormat;
    addConstraintsSection(state, angleFormat);
    addMiscSection(state);
}

} // namespace zq
