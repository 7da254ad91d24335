/*
 * Finds the display name for a signal and its payload. _actionStringFor first rejects signals
 * outside the known range, then searches three tables in turn: names that ignore the payload,
 * names picked by the payload, and dialogs, whose name is inserted into a phrase for the action.
 * What is left goes to a switch for names that need their own logic, and ends in a generic name.
 * The tables are constant and the lists are indexed directly by payload, so their order is part of
 * their meaning.
 */
#include "editor/panels/shortcuts/ShortcutActionNames.h"

#include <algorithm>
#include <span>

#include "editor/document/records/PrimitiveDisplay.h"
#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "ui/signals/Payloads.h"

namespace zq {
namespace {

using enum Signal;

// Used for two tables: in kFixedNames the text is the whole action name, in kDialogNames only the
// dialog's name, which dialogActionName puts into a phrase.
struct FixedName {
    Signal signal;
    const char* textId;
};

// Searched first, and the first match wins. A signal listed here never reaches the later tables or
// the switch, so one whose name depends on its payload must stay out.
constexpr FixedName kFixedNames[] = {
    {AddCameraNode, "Action.AddCamera"},
    {BooleanApply, "Action.Boolean.Apply"},
    {BooleanCancel, "Action.Boolean.Cancel"},
    {BooleanIntersect, "Action.Boolean.Interset"},
    {BooleanSplit, "Action.Boolean.Split"},
    {BooleanSubtract, "Action.Boolean.Substract"},
    {BooleanUnion, "Action.Boolean.Union"},
    {CameraFocusScope, "Action.Camera.FocusScope"},
    {CameraToggleOrthoPerspective, "Action.Camera.ToggleOrthoPerspective"},
    {CopyActiveCamera, "Action.Camera.CopyActive"},
    {ChangeToolBack, "Action.ChangeToolBack"},
    {SwitchToolPolarity, "Action.SwitchToolPolarity"},
    {ToolApply, "Action.ToolApply"},
    {ColorBucket, "Action.PaintBucket"},
    {ColorSample, "Action.EyeDropper"},
    {DepthSample, "Action.DepthSample"},
    {ConvertToMorvane, "Action.ConvertToMorvane"},
    {Copy, "Action.Edit.Copy"},
    {Cut, "Action.Edit.Cut"},
    {Paste, "Action.Edit.Paste"},
    {Delete, "Action.Edit.Delete"},
    {DeselectAll, "Action.Edit.DeselectAll"},
    {SelectAll, "Action.Edit.SelectAll"},
    {InvertSelection, "Action.Edit.InvertSelection"},
    {Undo, "Action.Edit.Undo"},
    {Redo, "Action.Redo.Cut"},
    {CycleGizmoSpace, "Action.CycleGizmoSpace"},
    {GizmoReset, "Action.GizmoReset.Label"},
    {GizmoToggle, "Action.GizmoToggle"},
    {Duplicate, "Action.Duplicate"},
    {Flip, "Action.Flip"},
    {Group, "Action.Group"},
    {Ungroup, "Action.Ungroup"},
    {Merge, "Action.Merge"},
    {NewLayer, "Action.NewLayer"},
    {Hide, "Action.Visibility.Hide"},
    {ShowAll, "Action.Visibility.ShowAll"},
    {ToggleHidden, "Action.ToggleHidden"},
    {ImportRefArt, "Action.Import.RefArt"},
    {ImportScene, "Action.Import.Scene"},
    {ImportStamps, "Action.Import.Stamps"},
    {MakeLink, "Action.MakeLink"},
    {Unlink, "Action.Unlink"},
    {PingLinks, "Action.PingLinks"},
    {MakeStamp, "Action.MakeStamp.Label"},
    {PreviewExportTopoDetail, "Action.ExportTopologyDetail"},
    {PreviewExportUVDetail, "Action.ExportUVDetail"},
    {PreviewGroup, "Action.Preview.Group"},
    {PreviewMerge, "Action.Preview.Merge"},
    {QuickSave, "Action.QuickSave"},
    {Quit, "Action.Quit"},
    {ScopeOut, "Action.ScopeOut"},
    {ShowBrushKaleidoscope, "Action.ShowSymmetry.Kaleidoscope"},
    {ShowBrushMirror, "Action.ShowSymmetry.Mirror"},
    {ShowBrushRadial, "Action.ShowSymmetry.Radial"},
    {ShowNodeKaleidoscope, "Action.Repetition.Kaleidoscope"},
    {ShowNodeMirror, "Action.Repetition.Mirror"},
    {ShowNodeRadial, "Action.Repetition.Radial"},
    {ShowCurrentResolution, "Action.ShowCurrentResolution"},
    {ToggleFullscreen, "Action.Fullscreen"},
    {ToggleMirrorSymmetry, "Action.Symmetry.Mirror"},
    {ToggleRadialSymmetry, "Action.Symmetry.Radial"},
    {TogglePauseVRWithFKey, "Action.TogglePauseVR"},
    {ToggleViewGrid, "Action.ToggleShowGrid"},
};

/// A command whose payload picks its name. Payloads past the list are logged and get the literal fallback.
struct NamesByPayload {
    Signal signal;
    // Indexed by the payload, so the entries must stand in the order of the values that the signal
    // carries. The span only refers to the list, which must outlive the row; the lists below are
    // constants at namespace scope.
    std::span<const char* const> textIds;
    /// With the payload as its argument.
    const char* warning;
    const char* fallback;
};

// Payload 0 is the front view and 6 the three-quarter view; 7 or -1 gets the warning and the
// fallback.
constexpr const char* kCameraViewNames[] = {
    "Action.SetCamera.Front", "Action.SetCamera.Left",   "Action.SetCamera.Back",         "Action.SetCamera.Right",
    "Action.SetCamera.Top",   "Action.SetCamera.Bottom", "Action.SetCamera.ThreeQuarters"};
constexpr const char* kGizmoSpaceNames[] = {"Action.SetGizmoSpace.Local", "Action.SetGizmoSpace.Parent",
                                            "Action.SetGizmoSpace.Global"};
constexpr const char* kAppModeNames[] = {"Action.ChangeAppMode.Model", "Action.ChangeAppMode.Render",
                                         "Action.ChangeAppMode.Export"};
// The size check below catches a tool added without a name, but not two names in the wrong order.
constexpr const char* kToolNames[] = {
    "Action.ChangeTool.Move",        "Action.ChangeTool.Morvanes",      "Action.ChangeTool.Erase",
    "Action.ChangeTool.ElasticWarp", "Action.ChangeTool.InelasticWarp", "Action.ChangeTool.Paint",
    "Action.ChangeTool.Smooth",      "Action.ChangeTool.Buildup",       "Action.ChangeTool.Crease",
    "Action.ChangeTool.Inflate",     "Action.ChangeTool.Split",         "Action.ChangeTool.Crop",
    "Action.ChangeTool.Flatten",     "Action.ChangeTool.Raise"};
// Payload 0 has an entry of its own, so the real scene commands start at 1 with New and end at 7
// with Revert.
constexpr const char* kSceneNames[] = {"@Do nothing",
                                       "Action.Scene.New",
                                       "Action.Scene.Open",
                                       "Action.Scene.OpenDirectly",
                                       "Action.Scene.PaletteSave",
                                       "Action.Scene.Save",
                                       "Action.Scene.SaveAs",
                                       "Action.Scene.Revert"};
constexpr const char* kPlacementNames[] = {"Action.SetPlacementMode.Free", "Action.SetPlacementMode.Gizmo",
                                           "Action.SetPlacementMode.Surface", "Action.SetPlacementMode.Guide"};
static_assert(std::size(kToolNames) == kToolNameCount);

// The valid range of a payload follows from the length of its list. Each warning needs exactly one
// placeholder, for the payload.
constexpr NamesByPayload kNamesByPayload[] = {
    {CameraSetView, kCameraViewNames, "Invalid camera view direction {}.", "@Set camera to dutch angle"},
    {ChangeGizmoSpace, kGizmoSpaceNames, "Invalid gizmo space {}.", "@Jump gizmo into hyperspace"},
    {ChangeMode, kAppModeNames, "Invalid app mode {}.", "@Switch to subjonctive"},
    {ChangeToolViaHotkey, kToolNames, "Invalid tool {}.", "@Hand-to-hand combat"},
    {Scene, kSceneNames, "Invalid scene event {}.", "@Get very angry in front of others"},
    {SetPlacementMode, kPlacementNames, "Invalid placement mode {}.", "@Drop into a wormhole"},
};

/// The dialogs that a shortcut can open or close, with their names.
constexpr FixedName kDialogNames[] = {
    {AboutMenu, "Dialog.About.Name"},
    {CrashReportMenu, "Dialog.CrashReport.Name"},
    {ImportMorvaneMenu, "Dialog.ImportMorvane.Name"},
    {ImportMenu, "Dialog.ImportMesh.Name"},
    {PreferencesMenu, "Dialog.Preferences.Name"},
    {WelcomeMenu, "Dialog.Welcome.Name"},
};
/// By DialogAction.
constexpr const char* kDialogActionNames[] = {"Dialog.Action.None_s", "Dialog.Action.Open_s", "Dialog.Action.Close_s",
                                              "Dialog.Action.Confirm_s", "Dialog.Action.Reset_s"};

// By ReorderCommand. Slot 0 holds the error text, so that payload 1 gives BringFront and 4 gives
// SendBack; payload 0 returns that text without a report.
constexpr const char* kReorderNames[] = {"Error.Internal", "Action.ReorderSelected.BringFront",
                                         "Action.ReorderSelected.Forward", "Action.ReorderSelected.Backward",
                                         "Action.ReorderSelected.SendBack"};

// Works for any row type with a `signal` member. Callers name the row type explicitly, because it
// cannot be deduced from an array passed as a span. The returned pointer refers to the table
// itself and is null when the signal is not listed.
template <class Row>
const Row* rowOf(std::span<const Row> table, Signal signal) {
    const auto found = std::ranges::find(table, signal, &Row::signal);
    return found == table.end() ? nullptr : &*found;
}

// The cast to unsigned turns a negative payload into a very large number, -1 into 4294967295, so a
// single comparison rejects both ends of the range.
bool isBeyond(int32_t payload, size_t count) {
    return static_cast<uint32_t>(payload) >= count;
}

// For the About dialog, payload 1 takes the Open phrase and inserts the dialog's localized name.
// Payload 5 is past the list, so it is logged and gives a ready-made text instead of a text id.
LocString dialogActionName(const char* dialogName, int32_t payload) {
    if (!isBeyond(payload, std::size(kDialogActionNames)))
        return LocString::format(kDialogActionNames[payload], LocString(dialogName));
    logWarning("Invalid payload value {} for dialog.", payload);
    return LocString::literal(fmt::format("Ponder about {}", LocString(dialogName)));
}

} // namespace

LocString _actionStringFor(SignalPayload pair) {
    const auto [signal, payload] = pair;
    // Only values outside the signal range end here. A signal within the range that has no name
    // goes on to the default of the switch.
    if (static_cast<size_t>(signal) >= zgui::kSignalCount) {
        static bool reported = false;
        // The flag is set as it is read, so only the first bad signal is reported in a run of the
        // program. Later ones return the empty string silently.
        if (!std::exchange(reported, true)) MORVANE_FAIL("_actionStringFor missing case {}", int32_t(signal));
        return {};
    }

    if (const FixedName* fixed = rowOf<FixedName>(kFixedNames, signal)) return fixed->textId;
    if (const NamesByPayload* named = rowOf<NamesByPayload>(kNamesByPayload, signal)) {
        if (!isBeyond(payload, named->textIds.size())) return named->textIds[payload];
        // The warning is picked at run time, so its format string is not checked at compile time,
        // and a placeholder without an argument makes fmt throw here. The finished text is passed
        // as an argument so that it is not parsed as a format again.
        logWarning("{}", fmt::format(fmt::runtime(named->warning), payload));
        return named->fallback;
    }
    // Comes after the payload lists, but the order between these tables does not matter as long as
    // no signal is in two of them.
    if (const FixedName* dialog = rowOf<FixedName>(kDialogNames, signal))
        return dialogActionName(dialog->textId, payload);

    switch (signal) {
        case ResolutionChange:
            // Only Decrease is tested, so any other payload reads as an increase. ScaleCursor
            // below follows the same rule.
            return payload == int32_t(StepDirection::Decrease) ? "Action.DecreaseResolution"
                                                               : "Action.IncreaseResolution";
        case ScaleCursor:
            return payload == int32_t(StepDirection::Decrease) ? "Action.ScaleCursor.Down" : "Action.ScaleCursor.Up";
        case ReorderSelected:
            if (isBeyond(payload, std::size(kReorderNames))) {
                // Unlike the tables' warnings, this passes the payload on as the enum type, and
                // the name shown is the same error text as in slot 0.
                reportInvalidEnumValue(ReorderCommand(payload));
                return "Error.Internal";
            }
            return kReorderNames[payload];
        // The payload is the primitive's class, and its display name is inserted into the phrase,
        // so a new class needs no entry in this file.
        case NewPrimitive: return LocString::format("Action.NewPrimitive_s", primClassDisplayName(PrimClass(payload)));
        // Catches every remaining signal in the range without logging, so a new signal that was
        // given no name shows up only by this generic text.
        default: return "Shortcut.BuiltIn";
    }
}

} // namespace zq
