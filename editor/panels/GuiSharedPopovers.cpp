/*
 * Draws small popover buttons and their contents anew on each call, reacting at once to the
 * presses that adding a widget returns. Repetition and symmetry run through one set of functions
 * driven by two constant tables, which hold their icons, texts, undo names and `Editor` setters;
 * the public functions only pick the table. The button reads a summary from the editor's feedback
 * and hands it to a settings popover, or to a clearing question when the selection disagrees. A
 * pressed mode becomes a list of writes applied in one undo step. The primitive, link and
 * clipboard controls change no document themselves but pass signals on. `state.editor` may be null
 * and is tested before it is used.
 */
#include "editor/panels/GuiSharedPopovers.h"

#include "editor/document/records/PrimitiveDisplay.h"
#include "editor/editing/Editor.h"
#include "editor/editing/status/ActionAvailability.h"
#include "editor/tools/Coordinator.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/PopoverParts.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/NumericInput.h"

namespace zq {
namespace {

using namespace zgui;

/// The room around a popover's content, and between the popover and its button.
constexpr Insets kPopoverPadding = Insets::symmetric(12, 4);
constexpr Insets kPopoverMargin = Insets::all(8);
constexpr Insets kConfirmPadding = Insets::all(16);
/// The largest radial count that the count input takes either way. The editor keeps at least the node itself, so a
/// count below one stores one.
constexpr int32_t kMaxRadialCount = 100;

/// Small buttons that open their popovers above them in the bottom bar, larger ones below them in the menus.
Size buttonSize(bool compact) {
    return compact ? Size::Small : Size::Large;
}
Placement popoverPlacement(bool compact) {
    return compact ? Placement::Above : Placement::Below;
}

// `shortcut` is the signal whose shortcut goes with the title. Callers pass the same signal that
// the button raises, so the two must be changed together.
Tooltip tooltip(LocString title, Placement placement = Placement::Above,
                std::optional<SignalPayload> shortcut = std::nullopt) {
    return {.title = std::move(title), .shortcut = shortcut, .placement = placement};
}

/// A popover that a primary press on its button opens.
Popover popover(std::function<void()> content, Placement placement, Insets padding = kPopoverPadding,
                Insets margin = kPopoverMargin) {
    // Only the opening trigger is set here. `content` is stored rather than run, so closures given
    // to it must own, or outlive, whatever they read.
    return {.content = std::move(content),
            .placement = placement,
            .open = opensOn(TriggerEvent::OnPrimaryPress),
            .margin = margin,
            .padding = padding};
}

/// Whether the pointer is on the widget that was added last.
bool lastWidgetHovered() {
    // Ask directly after adding the widget: one more `add` in the same container makes `lastChild`
    // another widget, and the hover would be read from that one.
    return gui().flagsOf(gui().frame().lastChild).hovered;
}

/// Runs `edit` as one undo step, unless no step can start now, as while an interactive edit holds the document.
template <class Edit>
void inUndoStep(Editor& editor, const char* name, Edit&& edit) {
    // Both guards drop the edit silently, so a press during such a time has no effect and is not
    // kept for later. The group lives until `edit` returns, which puts all the writes of one press
    // inside the same step.
    if (!editor.canOpenXaGroup()) return;
    if (std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, name)) edit(*group);
}

// Empty without a coordinator, which is different from any real tool name.
std::optional<ToolName> activeTool(const GuiAccessibleState& state) {
    return state.coordinator ? std::optional(state.coordinator->currentToolName()) : std::nullopt;
}

// Repetition and symmetry

enum class RepetitionMode { None, Mirror, Radial, Kaleidoscope };

// The two flags together encode the mode: mirror alone is Mirror, radial alone is Radial, both are
// Kaleidoscope. The pair has to be tested first, since either single test would also match a
// kaleidoscope. The count and the axes play no part.
RepetitionMode modeOf(const Repetition& record) {
    if (record.mirrorEnable && record.radialEnable) return RepetitionMode::Kaleidoscope;
    if (record.radialEnable) return RepetitionMode::Radial;
    return record.mirrorEnable ? RepetitionMode::Mirror : RepetitionMode::None;
}

/// One of the three mode buttons: its look, its undo step and the preview that hovering it shows.
struct ModeButton {
    RepetitionMode mode;
    SvgIcon icon;
    const char* tooltip;
    const char* undoStep;
    Signal preview;
};

/// Everything in which the symmetry controls differ from the repetition controls.
struct RepetitionKind {
    // Chooses which feedback the kind reads: true for the layer symmetry and the count of selected
    // layers, false for the node repetition and the count of selected children.
    bool ofLayers;
    /// Mirror, radial and kaleidoscope.
    std::array<ModeButton, 3> modes;
    const char* tooltip;
    const char* disabledTooltip;
    const char* countStep;
    const char* clearHeader;
    const char* clearDescription;
    const char* clearAction;
    const char* clearStep;
    // The three setters below carry out a `ModeAssignment`, one field at a time. They take the
    // open group, so they can only be called from within an undo step.
    void (Editor::*setMirror)(XaGroupRef, bool);
    void (Editor::*setRadial)(XaGroupRef, bool);
    void (Editor::*setCount)(XaGroupRef, int32_t);
    // Replaces the whole record at once. The axis picker uses it, as the single-field setters
    // above offer no axis.
    void (Editor::*setRecord)(XaGroupRef, const Repetition&);
    /// The contents of the button's popover, when the selection agrees and when it does not.
    void (*settingsPopover)(const GuiAccessibleState&, const RepetitionSummary&);
    // The contents of the popover for a selection that disagrees. It takes no summary, because
    // clearing writes the same values whatever the nodes hold.
    void (*clearConfirm)(const GuiAccessibleState&);

    // `None` has no button, so the array is shifted by one against the enum: Mirror is 1 and finds
    // index 0, Kaleidoscope is 3 and finds index 2. Never pass `None`: 0 - 1 wraps to a huge
    // unsigned index outside the array. The order of `modes` must follow the enum.
    const ModeButton& button(RepetitionMode mode) const { return modes[size_t(mode) - 1]; }
    /// Of the button, the count input and, for symmetry, the mode buttons.
    bool enabled(const EditorFeedback& feedback) const {
        return ofLayers ? feedback.selectedLayerCount >= 1 : feedback.selectedChildCount > 0;
    }
    RepetitionSummary summary(const EditorFeedback& feedback) const {
        return ofLayers ? RepetitionSummary::ofSymmetry(feedback) : RepetitionSummary::ofRepetition(feedback);
    }
};

// The popover pointers lead to public functions that pass this same table back into the shared
// code, so table and wrappers must name each other consistently. `modes` is indexed by position,
// not searched by its `mode` field, so its entries may not be reordered.
const RepetitionKind kRepetition{
    .ofLayers = false,
    .modes = {{
        {RepetitionMode::Mirror, SvgIcon::CopyModeMirror, "Tt.RepetitionMirror", "SetMirrorRepetition",
         Signal::ShowNodeMirror},
        {RepetitionMode::Radial, SvgIcon::CopyModeRadial, "Tt.RepetitionRadial", "SetRadialRepetition",
         Signal::ShowNodeRadial},
        {RepetitionMode::Kaleidoscope, SvgIcon::CopyModeKaleidoscope, "Tt.RepetitionKaleidoscope",
         "SetKaleidoRepetition", Signal::ShowNodeKaleidoscope},
    }},
    .tooltip = "ActionsMenu.Repetition.Tooltip",
    .disabledTooltip = "ActionsMenu.Repetition.TooltipDisabled",
    .countStep = "SetKaliedoRepetition",
    .clearHeader = "ActionsMenu.RepetitionClearHeader.Text",
    .clearDescription = "ActionsMenu.RepetitionClearDescription.Text",
    .clearAction = "ActionsMenu.RepetitionClear.Action",
    .clearStep = "ClearRepetitions",
    .setMirror = &Editor::setMirrorOnSelection,
    .setRadial = &Editor::setRadialOnSelection,
    .setCount = &Editor::setRadialCountOnSelection,
    .setRecord = &Editor::setRepetitionOnSelection,
    .settingsPopover = &_guiRepetitionPopover,
    .clearConfirm = &_guiClearRepetitionsConfirm,
};

// Differs from the table above in its texts, icons, previews and layer setters, and in `ofLayers`,
// which also makes the button itself a switch and lets the popover disable its mode buttons.
const RepetitionKind kSymmetry{
    .ofLayers = true,
    .modes = {{
        {RepetitionMode::Mirror, SvgIcon::SymmetryMirror, "Tt.SymmetryMirror", "SetMirrorSymmetry",
         Signal::ShowBrushMirror},
        {RepetitionMode::Radial, SvgIcon::SymmetryRadial, "Tt.SymmetryRadial", "SetRadialSymmetry",
         Signal::ShowBrushRadial},
        {RepetitionMode::Kaleidoscope, SvgIcon::SymmetryKaleidoscope, "Tt.SymmetryKaleidoscope", "SetKaleidoSymmetry",
         Signal::ShowBrushKaleidoscope},
    }},
    .tooltip = "ActionsMenu.Symmetry.Tooltip",
    .disabledTooltip = "ActionsMenu.Symmetry.TooltipDisabled",
    .countStep = "SetKaliedoSymmetry",
    .clearHeader = "ActionsMenu.SymmetryClearHeader.Text",
    .clearDescription = "ActionsMenu.SymmetryClearDescription.Text",
    .clearAction = "ActionsMenu.SymmetryClear.Action",
    .clearStep = "ClearSymmetries",
    .setMirror = &Editor::setLayerMirrorOnSelection,
    .setRadial = &Editor::setLayerRadialOnSelection,
    .setCount = &Editor::setLayerRadialCountOnSelection,
    .setRecord = &Editor::setLayerSymmetryOnSelection,
    .settingsPopover = &_guiSymmetryPopover,
    .clearConfirm = &_guiClearSymmetriesConfirm,
};

/// The new flags and count of a mode button, written in the order that they are listed.
struct ModeAssignment {
    enum class Field { Mirror, Radial, Count };
    // One integer type serves flags and count alike: a flag is stored as 0 or 1 and turned back
    // into a bool when it is written. The position in the array is the order of the setter calls.
    std::array<std::pair<Field, int32_t>, 3> writes;
};

/// Pressing the current mode turns repetition off; another mode switches to it. Kaleidoscope needs a count to mirror.
ModeAssignment assignmentOf(RepetitionMode pressed, const RepetitionSummary& summary) {
    using enum ModeAssignment::Field;
    // The summary is read before anything is written, so `mode` and `count` are the state at the
    // press. With a kaleidoscope of count 6, pressing Mirror gives mirror on, radial off, count 0,
    // while pressing Radial gives radial on, count 6, mirror off.
    const RepetitionMode mode = modeOf(summary.record);
    const int32_t count = summary.record.radialCount;
    switch (pressed) {
        // Mirror alone uses no count, so it is reset to 0 whether the mode goes on or off.
        case RepetitionMode::Mirror: return {{{{Mirror, mode != pressed}, {Radial, false}, {Count, 0}}}};
        case RepetitionMode::Radial:
            return {{{{Radial, mode != pressed}, {Count, mode == pressed ? 0 : count}, {Mirror, false}}}};
        // With count 6 and no mode, this writes radial on, mirror on, count 6. With count 0 the
        // mirror flag stays off, so the flags then read as Radial, not Kaleidoscope. Pressing it
        // again turns both flags off but writes the count back, unlike the Radial button, which
        // writes 0.
        default: return {{{{Radial, mode != pressed}, {Mirror, mode != pressed && count != 0}, {Count, count}}}};
    }
}

// Calls the setters of `kind` in the listed order. It opens no undo step of its own: the caller
// supplies the group, so the three writes are undone together.
void write(const RepetitionKind& kind, Editor& editor, XaGroupRef group, const ModeAssignment& assignment) {
    for (const auto& [field, value] : assignment.writes) {
        switch (field) {
            case ModeAssignment::Field::Mirror: (editor.*kind.setMirror)(group, value != 0); break;
            case ModeAssignment::Field::Radial: (editor.*kind.setRadial)(group, value != 0); break;
            case ModeAssignment::Field::Count: (editor.*kind.setCount)(group, value); break;
        }
    }
}

/// Mirror and radial off, and the count cleared.
constexpr ModeAssignment kClearAll{{{{ModeAssignment::Field::Mirror, false},
                                     {ModeAssignment::Field::Radial, false},
                                     {ModeAssignment::Field::Count, 0}}}};

// Shows one axis and edits that one only. It can be drawn without an editor, in which case a press
// changes nothing.
void guiAxisPicker(const RepetitionKind& kind, const GuiAccessibleState& state, const RepetitionSummary& summary,
                   bool label) {
    const RepetitionMode mode = modeOf(summary.record);
    // Only pure Mirror shows the mirror axis; a kaleidoscope shows and edits the radial one. With
    // mirror axis 0 and radial axis 2, Mirror selects X and Kaleidoscope selects Z.
    const int32_t shownAxis = mode == RepetitionMode::Mirror ? summary.record.mirrorAxis : summary.record.radialAxis;
    const auto column = gui().add(Col{.spacing = 6});
    if (label) _guiCaption("Label.Axis");
    // Starting from the shown axis makes "nothing pressed" and "the selected axis pressed" look
    // the same below, so neither leaves an empty undo step.
    int32_t axis = shownAxis;
    bool hovered = false;
    {
        // The row lives to the end of this block. With no mode on there is no axis to choose, so
        // its buttons are disabled.
        const auto row =
            gui().add(Row{.alignH = Align::Divide, .compact = true, .zone = {.enabled = mode != RepetitionMode::None}});
        const LocString names[] = {"@X", "@Y", "@Z"};
        for (int32_t candidate = 0; candidate < 3; ++candidate) {
            // All three buttons come from this one expression, so the candidate is added to the id
            // to tell them apart.
            if (gui().add(ActionButton{.label = names[candidate],
                                       .selected = shownAxis == candidate,
                                       .stretchy = true,
                                       .zone = {.id = ZoneGui::idOf() + uint64_t(candidate)}}))
                axis = candidate;
            hovered |= lastWidgetHovered();
        }
    }
    // The test for `None` also protects the lookup, as `button` has no entry for it. The preview
    // is that of the current mode, whichever axis is hovered.
    if (hovered && mode != RepetitionMode::None) raise(kind.button(mode).preview);
    if (axis == shownAxis || !state.editor) return;
    inUndoStep(*state.editor, "SetSymmetryAxis", [&](EditorXaGroup& group) {
        // Starts from a copy of the summary because the setter takes a full record: flags, count
        // and the other axis are written back as the summary had them. The summary should
        // therefore come from a selection that agrees.
        Repetition record = summary.record;
        (mode == RepetitionMode::Mirror ? record.mirrorAxis : record.radialAxis) = axis;
        (state.editor->*kind.setRecord)(group, record);
    });
}

// Every control here works from the `summary` it was given, while the enabled state is read from
// the current feedback. The mode buttons, the count and the axis each open their own undo step.
void guiSettingsPopover(const RepetitionKind& kind, const GuiAccessibleState& state, const RepetitionSummary& summary) {
    if (!state.editor) return;
    Editor& editor = *state.editor;
    const EditorFeedback& feedback = editor.feedback();
    // Always true for repetition, whose mode buttons stay usable while the popover is open. For
    // symmetry it turns false once no layer is selected, which also removes the highlight of the
    // current mode.
    const bool enabled = !kind.ofLayers || kind.enabled(feedback);
    const RepetitionMode mode = modeOf(summary.record);

    const auto column = gui().add(Col{.spacing = 8});
    _guiPopoverHeader(kind.tooltip, true);
    {
        const auto row = gui().add(Row{});
        for (const ModeButton& button : kind.modes) {
            // The result is kept so that the hover below can be asked about this button before the
            // press is handled.
            const bool pressed = gui().add(ActionButton{
                .icon = button.icon,
                .selected = mode == button.mode && enabled,
                .quiet = true,
                .stretchy = true,
                .zone = {.id = ZoneGui::idOf() + uint64_t(button.mode),
                         .enabled = enabled}}.setTooltip(tooltip(button.tooltip)));
            if (lastWidgetHovered()) raise(button.preview);
            if (pressed)
                inUndoStep(editor, button.undoStep, [&](EditorXaGroup& group) {
                    // The assignment is worked out from the summary, so pressing the highlighted
                    // mode switches it off and any other replaces it.
                    write(kind, editor, group, assignmentOf(button.mode, summary));
                });
        }
    }
    _guiCaption("Label.RadialCount");
    // The input edits this local copy through its pointer; the document changes only through the
    // setter below.
    int32_t count = summary.record.radialCount;
    // `add` must stand left of `&&`: it draws the input and updates `count` before the comparison.
    // Going from 6 to 8 makes one step that sets 8, and an input that ends on the old count makes
    // none. Without radial the input is disabled, so a plain mirror offers no count.
    if (gui().add(NumericInput{.value = &count,
                               .min = -kMaxRadialCount,
                               .max = kMaxRadialCount,
                               .step = 1,
                               .zone = {.enabled = summary.record.radialEnable && enabled}}) &&
        count != summary.record.radialCount)
        inUndoStep(editor, kind.countStep, [&](EditorXaGroup& group) { (editor.*kind.setCount)(group, count); });
    guiAxisPicker(kind, state, summary, true);
    gui().add(Spacer{});
}

// Writes nothing unless the second button is pressed; the first one only closes the popover.
void guiClearConfirm(const RepetitionKind& kind, const GuiAccessibleState& state) {
    const auto column = gui().add(Col{.spacing = 6, .alignV = Align::Start});
    gui().add(Heading{.label = kind.clearHeader, .stretchy = true, .zone = {.size = Size::XXSmall}});
    gui().add(Body{
        .label = kind.clearDescription, .stretchy = true, .zone = {.size = Size::XSmall, .overflow = Overflow::Wrap}});
    gui().add(Spacer{.size = 4});
    const auto row = gui().add(Row{.spacing = 10, .alignH = Align::End});
    gui().add(Button{.label = "Dialog.Cancel",
                     .variant = Button::Variant::Secondary,
                     .style = Button::Style::Outline,
                     .closePopup = true,
                     .zone = {.size = Size::Small}});
    // The button comes before the test of `state.editor` so that it is drawn even without an
    // editor. In the other order it would vanish from the row.
    if (gui().add(Button{.label = kind.clearAction,
                         .variant = Button::Variant::Primary,
                         .style = Button::Style::Outline,
                         .stretchy = true,
                         .closePopup = true,
                         .zone = {.size = Size::Small}}) &&
        state.editor)
        inUndoStep(*state.editor, kind.clearStep,
                   [&](EditorXaGroup& group) { write(kind, *state.editor, group, kClearAll); });
}

// The shared body of the repetition and symmetry buttons. Disagreement is settled first, since a
// single mode, icon or assignment can only be taken from a summary that holds for the whole
// selection.
void guiRepetitionKindButton(const RepetitionKind& kind, const GuiAccessibleState& state) {
    if (!state.editor) return;
    Editor& editor = *state.editor;
    const EditorFeedback& feedback = editor.feedback();
    const RepetitionSummary summary = kind.summary(feedback);

    if (summary.isMixed()) {
        // The mirror icon stands in for all modes here, without a highlight. The closure copies
        // `state` because it may run after this function has returned; `kind` can be held by
        // reference since both tables live as long as the program.
        gui().add(ActionButton{.icon = kind.modes[0].icon,
                               .quiet = true,
                               .stretchy = true,
                               .zone = {.size = Size::Small,
                                        .popover = popover([&kind, state] { kind.clearConfirm(state); },
                                                           Placement::Above, kConfirmPadding),
                                        .tooltip = tooltip(kind.tooltip)}});
        return;
    }
    const RepetitionMode mode = modeOf(summary.record);
    // `None` borrows the mirror icon, and the test keeps it away from `button`, which cannot take
    // it.
    const SvgIcon icon = mode == RepetitionMode::None ? kind.modes[0].icon : kind.button(mode).icon;
    // The popover receives a copy of the summary, so its controls start from the same values that
    // chose this icon.
    const bool activated = gui().add(ActionButton{
        .icon = icon,
        .selected = mode != RepetitionMode::None && feedback.selectedChildCount > 0,
        .quiet = true,
        .stretchy = true,
        .zone = {
            .enabled = kind.enabled(feedback),
            .size = Size::Small,
            .popover = popover([&kind, state, summary] { kind.settingsPopover(state, summary); }, Placement::Above),
            .tooltip = tooltip(kind.tooltip),
            .disabledTooltip = tooltip(kind.disabledTooltip)}});
    // The symmetry button itself switches symmetry off, or mirror symmetry on when there is none.
    if (!activated || !kind.ofLayers) return;
    // The step is named after the mode being switched on or off, so clearing a radial symmetry is
    // recorded under the name of the radial button.
    const char* step =
        mode == RepetitionMode::None ? kind.button(RepetitionMode::Mirror).undoStep : kind.button(mode).undoStep;
    inUndoStep(editor, step, [&](EditorXaGroup& group) {
        // The same summary decides the name and the writes, so they cannot disagree. Starting from
        // `None`, the assignment is mirror on, radial off, count 0.
        if (mode == RepetitionMode::None)
            write(kind, editor, group, assignmentOf(RepetitionMode::Mirror, summary));
        else
            write(kind, editor, group, kClearAll);
    });
}

} // namespace

// Adding primitives

void _guiAddPrimPopoverButton(const GuiAccessibleState&, bool compact) {
    gui().add(ActionButton{.icon = SvgIcon::PrimitiveGroup,
                           .quiet = true,
                           .stretchy = true,
                           .zone = {.size = buttonSize(compact),
                                    .popover = popover([] { guiAddPrimPopover(true); }, popoverPlacement(compact)),
                                    .tooltip = tooltip("Tt.AddPrimitive")}});
}

// `closable` is only passed to the header. The buttons of the grid close the popover on their own
// when pressed.
void guiAddPrimPopover(bool closable) {
    constexpr int kColumns = 3;
    const auto column = gui().add(Col{.spacing = 8});
    _guiPopoverHeader("Action.AddPrimitivePopover.Title", closable);
    {
        const auto grid = gui().add(Table{.columns = kColumns});
        for (const PrimClass primClass : kAddPrimClasses)
            _guiAddPrimButton(primClass);
    }
    gui().add(Spacer{});
}

void _guiAddPrimButton(PrimClass primClass) {
    // One payload serves the button and its tooltip, so the shortcut shown belongs to this very
    // class and not to `NewPrimitive` in general.
    const SignalPayload command{Signal::NewPrimitive, primClass};
    gui().add(ActionButton{.icon = primClassIcon(primClass),
                           .signal = command,
                           .quiet = true,
                           .closePopup = true,
                           .zone = {.id = ZoneGui::idOf() + uint64_t(primClass),
                                    .size = Size::Large,
                                    .tooltip = tooltip(primClassDisplayName(primClass), Placement::Above, command)}});
}

// Repetition and symmetry

RepetitionSummary RepetitionSummary::ofRepetition(const EditorFeedback& feedback) {
    return {feedback.selectedRepetition, feedback.selectedRepetitionTri};
}

RepetitionSummary RepetitionSummary::ofSymmetry(const EditorFeedback& feedback) {
    return {feedback.layerSymmetry, feedback.layerSymmetryTri};
}

RepetitionSummary RepetitionSummary::ofSelectedSymmetry(const EditorFeedback& feedback) {
    return {feedback.selectedLayerSymmetry, feedback.selectedLayerSymmetryTri};
}

// Disagreement counts only where it can be seen. Counts of 3 and 5 on two nodes are ignored while
// both have radial off, and make the selection mixed once both have it on. A differing flag always
// does, since the nodes then have different modes.
bool RepetitionSummary::isMixed() const {
    return agreement.mirrorEnable.isMixed() || agreement.radialEnable.isMixed() ||
           (record.radialEnable && (agreement.radialCount.isMixed() || agreement.radialAxis.isMixed())) ||
           (record.mirrorEnable && agreement.mirrorAxis.isMixed());
}

void _guiRepetitionButton(const GuiAccessibleState& state, bool) {
    guiRepetitionKindButton(kRepetition, state);
}

void _guiSymmetryButton(const GuiAccessibleState& state, bool) {
    guiRepetitionKindButton(kSymmetry, state);
}

void _guiRepetitionPopover(const GuiAccessibleState& state, const RepetitionSummary& summary) {
    guiSettingsPopover(kRepetition, state, summary);
}

void _guiSymmetryPopover(const GuiAccessibleState& state, const RepetitionSummary& summary) {
    guiSettingsPopover(kSymmetry, state, summary);
}

void _guiClearRepetitionsConfirm(const GuiAccessibleState& state) {
    guiClearConfirm(kRepetition, state);
}

void _guiClearSymmetriesConfirm(const GuiAccessibleState& state) {
    guiClearConfirm(kSymmetry, state);
}

void _guiRepetitionAxisPicker(const GuiAccessibleState& state, const RepetitionSummary& summary, bool label) {
    guiAxisPicker(kRepetition, state, summary, label);
}

void _guiSymmetryAxisPicker(const GuiAccessibleState& state, const RepetitionSummary& summary, bool label) {
    guiAxisPicker(kSymmetry, state, summary, label);
}

// Links and the clipboard

void _guiLinksButton(const GuiAccessibleState& state, bool compact) {
    if (!state.editor) return;
    // Taken once for the button and copied into the popover's closure, so the buttons inside are
    // enabled by the same answer as the one that opened them.
    const ActionAvailability available = getActionAvailability(*state.editor, false);
    gui().add(ActionButton{
        .icon = SvgIcon::LinkGeneric,
        .selected = available.canUnlink,
        .quiet = true,
        .stretchy = true,
        .zone = {.enabled = available.canMakeLink || available.canUnlink,
                 .size = buttonSize(compact),
                 .popover = popover(
                     [state, available] { _guiLinksPopover(state, available.canMakeLink, available.canUnlink); },
                     popoverPlacement(compact)),
                 .tooltip = tooltip("ActionsMenu.Linking.Tooltip"),
                 .disabledTooltip = tooltip("ActionsMenu.Linking.Tooltip")}});
}

// `canLink` and `canUnlink` come from the caller, while the link count is read from the editor
// here. Without an editor it counts as no link selected.
void _guiLinksPopover(const GuiAccessibleState& state, bool canLink, bool canUnlink) {
    const bool anyLinkSelected = state.editor && state.editor->feedback().selectedLinkCount > 0;
    const auto column = gui().add(Col{});
    _guiPopoverHeader("ActionsMenu.Linking.Header", true);
    {
        const auto buttons = gui().add(Col{.alignH = Align::Divide});
        struct LinkButton {
            SvgIcon icon;
            const char* label;
            Signal signal;
            bool enabled;
            Tooltip tooltip;
            std::optional<Tooltip> disabledTooltip;
        };
        // Make link gets an explanation of its own for being disabled only when a link is already
        // selected. In the other cases the empty optional falls back to the normal tooltip further
        // down.
        const LinkButton links[] = {
            {SvgIcon::LinkGeneric, "Action.MakeLink", Signal::MakeLink, canLink,
             tooltip("Action.MakeLink.Tooltip", Placement::AtDwellPoint, Signal::MakeLink),
             anyLinkSelected
                 ? std::optional(tooltip("Action.MakeLink.DisabledTooltip", Placement::AtDwellPoint, Signal::MakeLink))
                 : std::nullopt},
            {SvgIcon::LinkBreakAction, "Action.Unlink", Signal::Unlink, canUnlink,
             tooltip("Action.Unlink.Tooltip", Placement::Above, Signal::Unlink), std::nullopt},
        };
        for (const LinkButton& link : links) {
            // The scene shows the links while the pointer is on either button, and flashes them on a press.
            if (gui().add(ActionButton{.icon = link.icon,
                                       .label = link.label,
                                       .signal = link.signal,
                                       .stretchy = true,
                                       .zone = {.id = ZoneGui::idOf() + uint64_t(link.signal),
                                                .enabled = link.enabled,
                                                .tooltip = link.tooltip,
                                                .disabledTooltip = link.disabledTooltip.value_or(link.tooltip)}}))
                raise(Signal::PingLinks);
            // Raised again on each drawing while the pointer stays, and simply not raised once it
            // leaves. It has to follow the button directly, before the next pass adds another
            // widget.
            if (lastWidgetHovered()) raise(Signal::ShowLinks);
        }
    }
    gui().add(Spacer{});
}

void _guiClipboardButton(const GuiAccessibleState& state, bool compact) {
    if (!state.editor) return;
    const ClipboardActionState clipboard = clipboardActionState(*state.editor, activeTool(state), state.mode);
    // One possible action is enough to enable the button; the popover then disables the others one
    // by one. The last argument of `popover` replaces the usual margin of 8 with a default
    // `Insets`.
    gui().add(ActionButton{
        .icon = SvgIcon::ClipboardPaste,
        .quiet = true,
        .stretchy = true,
        .zone = {.enabled = clipboard.pasteMode != PasteMode::Unavailable || clipboard.canCopy || clipboard.canCut,
                 .size = buttonSize(compact),
                 .popover =
                     popover([state] { _guiClipboardPopover(state); }, popoverPlacement(compact), kPopoverPadding, {}),
                 .tooltip = tooltip("ActionsMenu.Clipboard.Tooltip"),
                 .disabledTooltip = tooltip("ActionsMenu.Clipboard.Tooltip")}});
}

void _guiClipboardPopover(const GuiAccessibleState& state) {
    if (!state.editor) return;
    // Asked again instead of being captured by the button, so cut, copy and paste follow the
    // editor, tool and mode at the time the popover is drawn.
    const ClipboardActionState clipboard = clipboardActionState(*state.editor, activeTool(state), state.mode);
    // The signal serves as the action, as the shortcut in the tooltip and as the offset of the id,
    // which keeps the three buttons apart although one expression creates them.
    const auto clipboardButton = [](SvgIcon icon, Signal signal, bool enabled, const char* title) {
        gui().add(ActionButton{.icon = icon,
                               .signal = signal,
                               .stretchy = true,
                               .zone = {.id = ZoneGui::idOf() + uint64_t(signal), .enabled = enabled}}
                      .setTooltip(tooltip(title, Placement::AtDwellPoint, signal)));
    };
    const auto column = gui().add(Col{});
    _guiPopoverHeader("ActionsMenu.Clipboard.Tooltip", true);
    {
        const auto row = gui().add(Row{.alignH = Align::Divide});
        clipboardButton(SvgIcon::ClipboardCut, Signal::Cut, clipboard.canCut, "Menu.Edit.Cut");
        clipboardButton(SvgIcon::ClipboardCopy, Signal::Copy, clipboard.canCopy, "Menu.Edit.Copy");
    }
    // Added after the row's block has ended, so paste stands below cut and copy instead of beside
    // them.
    clipboardButton(SvgIcon::ClipboardPaste, Signal::Paste, clipboard.pasteMode != PasteMode::Unavailable,
                    "Menu.Edit.Paste");
    gui().add(Spacer{});
}

} // namespace zq
