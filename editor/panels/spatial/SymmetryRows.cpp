/*
 * Draws two rows of mode buttons, one for brush symmetry and one for repetition, with the same
 * code fed by a constant table for each row. The table supplies the selection's summary, the
 * enabling test, the popovers, the icons and the edits to apply. A draw takes one summary from the
 * editor's feedback: a selection that disagrees gets a single button with the clearing popover,
 * otherwise there are three toggles and a settings popover. Clicks hand the summary's flags to the
 * shared click functions.
 */
#include "editor/editing/Editor.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/GuiSharedPopovers.h"
#include "editor/panels/SymmetryEdits.h"
#include "editor/panels/spatial/PaletteMenus.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/PopoverParts.h"
#include "ui/widgets/value/NumericInput.h"

namespace zq {

using namespace zgui;

namespace {

/// Radial counts the field accepts; a negative one turns the copies the other way.
constexpr int32_t kLeastRadialCount = -100, kGreatestRadialCount = 100;

// Declared ahead because the tables below take the addresses of the two settings functions, whose
// bodies in turn name the tables.
struct SymmetryRowKind;
void guiRowSettings(const SymmetryRowKind& kind, const GuiAccessibleState& state, const RepetitionSummary& summary);
void _guiSymmSettings(const GuiAccessibleState& state, const RepetitionSummary& summary);
void _guiRepsSettings(const GuiAccessibleState& state, const RepetitionSummary& summary);

/// What makes the symmetry row and the repetition row differ.
struct SymmetryRowKind {
    const SymmetryEdits& edits;
    RepetitionSummary (*summary)(const EditorFeedback&);
    /// The toggles act on something of the selection.
    bool (*enabled)(const Editor&);
    void (*clearPanel)(const GuiAccessibleState&);
    void (*axisPicker)(const GuiAccessibleState&, const RepetitionSummary&, bool label);
    /// The content of the settings popover.
    void (*settings)(const GuiAccessibleState&, const RepetitionSummary&);
    struct Mode {
        SvgIcon icon;
        LocString tooltip;
        Signal preview;
    } mirror, radial, kaleidoscope;
    LocString disabledTooltip;
    LocString settingsTooltip;
};

// Popover contents hold a reference to this table and may run after the row's function has
// returned, so the table needs static storage. Its function pointers are called unchecked, so none
// may be left out.
const SymmetryRowKind kSymmetryRow{
    .edits = kBrushSymmetryEdits,
    .summary = &RepetitionSummary::ofSelectedSymmetry,
    .enabled = [](const Editor& editor) { return editor.instanceCache().selectedLayerCount >= 1; },
    .clearPanel = &_guiClearSymmetriesConfirm,
    .axisPicker = &_guiSymmetryAxisPicker,
    .settings = &_guiSymmSettings,
    .mirror = {SvgIcon::SymmetryMirror, "Tt.SymmetryMirror", Signal::ShowBrushMirror},
    .radial = {SvgIcon::SymmetryRadial, "Tt.SymmetryRadial", Signal::ShowBrushRadial},
    .kaleidoscope = {SvgIcon::SymmetryKaleidoscope, "Tt.SymmetryKaleidoscope", Signal::ShowBrushKaleidoscope},
    .disabledTooltip = "ActionsMenu.Symmetry.TooltipDisabled",
    .settingsTooltip = "ActionsMenu.SymmetrySettings.Tooltip"};

const SymmetryRowKind kRepetitionRow{
    .edits = kRepetitionEdits,
    .summary = &RepetitionSummary::ofRepetition,
    .enabled = [](const Editor& editor) { return editor.feedback().selectedChildCount > 0; },
    .clearPanel = &_guiClearRepetitionsConfirm,
    .axisPicker = &_guiRepetitionAxisPicker,
    .settings = &_guiRepsSettings,
    .mirror = {SvgIcon::CopyModeMirror, "Tt.RepetitionMirror", Signal::ShowNodeMirror},
    .radial = {SvgIcon::CopyModeRadial, "Tt.RepetitionRadial", Signal::ShowNodeRadial},
    .kaleidoscope = {SvgIcon::CopyModeKaleidoscope, "Tt.RepetitionKaleidoscope", Signal::ShowNodeKaleidoscope},
    .disabledTooltip = "ActionsMenu.Repetition.TooltipDisabled",
    .settingsTooltip = "ActionsMenu.RepetitionSettings.Tooltip"};

/// The row only offers to clear when the selection disagrees on a mode or, with radial copies, on their count; an axis
/// that differs leaves the modes to choose, and the settings show the axis of the last node seen.
bool rowIsMixed(const RepetitionSummary& summary) {
    const RepetitionTriStates& agreement = summary.agreement;
    // The count matters only once both modes agree, so the record's radial flag then speaks for
    // the whole selection. Counts of 6 and 8 make the row mixed while radial is on; with radial
    // off the same difference is ignored.
    return agreement.mirrorEnable.isMixed() || agreement.radialEnable.isMixed() ||
           (summary.record.radialEnable && agreement.radialCount.isMixed());
}

void guiRowSettings(const SymmetryRowKind& kind, const GuiAccessibleState& state, const RepetitionSummary& summary) {
    if (!state.editor) return;
    const auto column = gui().add(Col{.spacing = 8});
    _guiPopoverHeader(kind.settingsTooltip, true);
    _guiCaption("Label.RadialCount");
    int32_t count = summary.record.radialCount;
    gui().add(NumericInput{.value = &count,
                           .min = kLeastRadialCount,
                           .max = kGreatestRadialCount,
                           .step = 1,
                           .zone = {.enabled = summary.record.radialEnable}});
    // The field wrote to a local copy, so the record still holds the old count to compare with. A
    // 6 stepped to 7 is sent as an edit, while an untouched 6 sends nothing; without the test each
    // draw of the popover would set the count again.
    if (count != summary.record.radialCount) setSymmetryCount(*state.editor, kind.edits, count);
    kind.axisPicker(state, summary, false);
    gui().add(Spacer{});
}

void _guiSymmSettings(const GuiAccessibleState& state, const RepetitionSummary& summary) {
    guiRowSettings(kSymmetryRow, state, summary);
}

void _guiRepsSettings(const GuiAccessibleState& state, const RepetitionSummary& summary) {
    guiRowSettings(kRepetitionRow, state, summary);
}

void guiSymmetryRow(const SymmetryRowKind& kind, const GuiAccessibleState& state, Size size) {
    if (!state.editor) return;
    Editor& editor = *state.editor;
    const RepetitionSummary summary = kind.summary(editor.feedback());
    // A mixed selection returns early: it gets neither toggles nor settings, and `kind.enabled` is
    // not consulted for it.
    if (rowIsMixed(summary)) {
        gui().add(ActionButton{.icon = kind.mirror.icon,
                               .label = "Label.MixedSettings",
                               .zone = {.size = size,
                                        .popover = Popover{.content = [&kind, state] { kind.clearPanel(state); },
                                                           .placement = Placement::Below,
                                                           .open = opensOn(TriggerEvent::OnPrimaryPress),
                                                           .padding = Insets::all(16)}}});
        return;
    }
    // The two flags light at most one button: mirror alone, radial alone, or kaleidoscope when
    // both are on. They are copied before any click is handled, so an edit made by one toggle does
    // not alter what the later ones show in this draw.
    const bool mirrorOn = summary.record.mirrorEnable, radialOn = summary.record.radialEnable;
    const int32_t count = summary.record.radialCount;
    const bool enabled = kind.enabled(editor);
    // The three toggles are added by one statement, so an id taken from that place would be the
    // same for all of them. Each caller passes its own source location instead, which keeps the
    // ids apart.
    const auto toggle = [&](const SymmetryRowKind::Mode& mode, bool selected, std::source_location site) {
        const bool clicked =
            gui().add(ActionButton{.icon = mode.icon,
                                   .selected = enabled && selected,
                                   .zone = {.id = ZoneGui::idOf(site),
                                            .enabled = enabled,
                                            .size = size,
                                            .tooltip = Tooltip{.title = mode.tooltip},
                                            .disabledTooltip = Tooltip{.title = kind.disabledTooltip}}});
        // This refers to the button just added, so it must be read before anything else is added;
        // the click is therefore held in a variable until the preview has been raised.
        const ZoneResult& last = gui().frame().lastChild;
        if (last.zone && last.inScope) raise(mode.preview);
        return clicked;
    };

    const auto row = gui().add(Row{.hugV = true});
    if (toggle(kind.mirror, mirrorOn && !radialOn, std::source_location::current()))
        clickMirrorMode(editor, kind.edits, mirrorOn, radialOn);
    if (toggle(kind.radial, radialOn && !mirrorOn, std::source_location::current()))
        clickRadialMode(editor, kind.edits, mirrorOn, radialOn, count);
    if (toggle(kind.kaleidoscope, mirrorOn && radialOn, std::source_location::current()))
        clickKaleidoscopeMode(editor, kind.edits, mirrorOn, radialOn, count);
    // The summary is captured by copy because the local ends with this call, while the popover's
    // content may run later. The settings thus compare their count with the one this draw saw.
    gui().add(
        ActionButton{.icon = SvgIcon::MoreHorizontal,
                     .zone = {.enabled = enabled,
                              .size = size,
                              .popover = Popover{.content = [&kind, state, summary] { kind.settings(state, summary); },
                                                 .placement = Placement::Below,
                                                 .open = opensOn(TriggerEvent::OnPrimaryPress),
                                                 .padding = Insets::symmetric(12, 4)},
                              .tooltip = Tooltip{.title = kind.settingsTooltip},
                              .disabledTooltip = Tooltip{.title = kind.disabledTooltip}}});
}

} // namespace

void _guiSymmRow(const GuiAccessibleState& state, Size size) {
    guiSymmetryRow(kSymmetryRow, state, size);
}

void _guiRepsRow(const GuiAccessibleState& state, Size size) {
    guiSymmetryRow(kRepetitionRow, state, size);
}

} // namespace zq
