// File > Import Volume…: the dialog that picks a VDB file with its unit and up axis, and the job on the sculpt thread
// that turns its level sets into a new group of layers in one undo step.

#include "editor/panels/ImportVolumeDialog.h"

#include "editor/editing/Editor.h"
#include "editor/editing/status/ActionAvailability.h"
#include "editor/panels/DialogHost.h"
#include "editor/panels/ImportWarnings.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/commands/ProgressTasks.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "exchange/options/ImportEvent.h"
#include "exchange/volumes/VdbImport.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/PanelHeader.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/Feedback.h"
#include "ui/widgets/value/Pickers.h"

namespace zq {
namespace {

using namespace zgui;
using meshio::ImportMorvaneOptions;
using ImportedVolumes = ResultOf<std::vector<volumeio::SculptStateAndInstances>>;

/// The units from millimetres on: a volume file says nothing of its unit, so there is no automatic entry.
const LocString kUnitLabels[] = {"Export.Units.Millimeters", "Export.Units.Centimeters", "Export.Units.Meters.Default",
                                 "Export.Units.Kilometers",  "Export.Units.Inches",      "Export.Units.Feet",
                                 "Export.Units.Yards",       "Export.Units.Miles"};
const LocString kUpLabels[] = {"Export.UpChoice1", "Export.UpChoice2"};
/// The first choice of each picker is the enumeration's value 1.
constexpr int32_t kFirstChoice = 1;

constexpr float kSpacing = 16, kMargin = 40, kRowSpacing = 48;
/// The payload of the file button, beside those of `DialogAction`.
constexpr int32_t kChooseFile = 101;

ImportMorvaneOptions& dialogOptions() {
    static ImportMorvaneOptions options = initialVolumeImportOptions();
    return options;
}

/// What travels from Confirm to the end of the import. Its group commits when it goes.
struct VolumeImportTask {
    GuiAccessibleState state;
    std::shared_ptr<meshio::ImportProgressTracker> tracker;
    std::shared_ptr<Promise<morvane::Unit>> progressTask;
    std::optional<EditorXaGroup> group;
    /// Sent at the start; sent again with the outcome and the time taken at the end.
    morvane::analytics::Event event{"", "", "", ""};
    /// The new group's name: the file's, without its extension.
    std::string name;
};

/// A success with `notices` shows them with it, until the user closes them: the import changed or left out something.
void onVdbImported(VolumeImportTask& task, ImportedVolumes imported, const std::vector<LocId>& notices = {}) {
    if (imported && imported->empty()) {
        logSevere("[Import Morvane] Did not extract any sculpt data from vdb");
        imported = LocId("File.ToastMorvaneLoadFailed");
    }
    // A CSG tree holds only primitives: the layers have no place in one.
    if (imported && !scopeTakesSceneNodes(*task.state.editor))
        imported = Result::internalError("Cannot add the volume here");
    if (imported) {
        Editor& editor = *task.state.editor;
        std::vector<SculptVolumeInstances> items;
        for (volumeio::SculptStateAndInstances& volume : *imported)
            items.push_back({.state = std::move(volume.state),
                             .poses = std::move(volume.instances),
                             .name = std::move(volume.name)});
        const NodeRef group = editor.addGroup(*task.group, Pose::identity(), items, editor.getActiveMaterial());
        if (group) editor.graph().setName(group, LocId::format("Zq.Name_s", task.name));
        if (Coordinator* coordinator = task.state.coordinator;
            coordinator && coordinator->toolAvailable(ToolName::Move))
            coordinator->setTool(ToolName::Move);
        if (group) editor.selectNode(*task.group, {group});
    } else {
        logSevere("[Import Morvane] Failed to load vdb: {}", imported.error().text());
    }
    const Result outcome = imported ? Result::success() : Result(imported.error());
    morvane::analytics::endAnalyticsEvent(task.event, outcome);
    task.progressTask->setValue();
    withdrawImportWarning();
    if (!outcome || notices.empty()) {
        toastResult(outcome, "File.ToastMorvaneLoadOk", "File.ToastMorvaneLoadCanceled");
        return;
    }
    LocId told("File.ToastMorvaneLoadOk");
    for (const LocId& notice : notices) {
        logWarning("[Import Morvane] {}", notice.text());
        told.concat(notice, "\n");
    }
    showImportWarning(told, ToastLength::UntilDismissed);
}

/// Reads the file into sculpt states, on the sculpt thread. `notices` collects what the import changed or left out.
ImportedVolumes importVdbJob(SculptLayerManager& layers, const std::shared_ptr<meshio::ImportProgressTracker>& tracker,
                             const ImportMorvaneOptions& options, std::vector<LocId>& notices) {
    return volumeio::importVdb(options, tracker, layers, &notices);
}

void startVolumeImport(const GuiAccessibleState& state, const ImportMorvaneOptions& options) {
    if (!state.editor) return;
    VolumeImportTask task{
        .state = state, .event = meshio::makeMorvaneImportStartEvent(options.path), .name = options.path.stem()};
    task.group = EditorXaGroup::open(*state.editor, "Import Morvane", TransactionFlag::Exclusive);
    if (!MORVANE_VERIFY(task.group, "How did this operation start while there was other pending work?")) return;
    task.tracker = std::make_shared<meshio::ImportProgressTracker>(options);
    task.tracker->setCancellable(Cancellable());
    task.progressTask = std::make_shared<Promise<morvane::Unit>>(
        state.coordinator
            ? state.coordinator->_addProgressTask(task.tracker, "File.ImportProgress", kShowProgressAtOnce)
            : Promise<morvane::Unit>());

    SculptLayerManager& layers = state.editor->sculptLayers();
    auto shared = std::make_shared<VolumeImportTask>(std::move(task));
    // Written by the job, read once it is done.
    auto notices = std::make_shared<std::vector<LocId>>();
    via(layers.executor(), [&layers, tracker = shared->tracker, options,
                            notices] { return importVdbJob(layers, tracker, options, *notices); })
        .via(mainThreadExecutor())
        .thenTry([shared, notices](Try<ImportedVolumes>&& imported) {
            // The task goes on the main thread, so that its group closes there.
            VolumeImportTask task = std::move(*shared);
            if (imported.hasException()) {
                onVdbImported(task, Result::internalErrorFmt("{}", describeException(imported.exception())));
                return;
            }
            onVdbImported(task, std::move(imported).value(), *notices);
        });
    raise(Signal::ImportMorvaneMenu, DialogAction::Close);
}

void addFileButton(const ImportMorvaneOptions& options) {
    const auto row = gui().add(Row{.spacing = kRowSpacing});
    const LocString label = options.path.isValid()
                                ? LocString(LocId::format("Zq.File_s", " " + options.path.filename()))
                                : LocString("Import.File.InUse.None");
    gui().add(ActionButton{.label = label, .signal = SignalPayload{Signal::ImportMorvaneMenu, kChooseFile}});
}

void addUnitAndAxis(ImportMorvaneOptions& options) {
    const auto row = gui().add(Row{.spacing = kRowSpacing});
    auto unit = int32_t(options.unit) - kFirstChoice;
    if (gui().add(Picker{.label = "Export.UnitScale", .value = &unit, .labels = kUnitLabels}) && unit >= 0 &&
        unit < int32_t(std::size(kUnitLabels)))
        options.unit = meshio::Unit(unit + kFirstChoice);
    auto axis = int32_t(options.axisConvention) - kFirstChoice;
    if (gui().add(Picker{.label = "Export.UpLabel", .value = &axis, .labels = kUpLabels}) && axis >= 0 &&
        axis < int32_t(std::size(kUpLabels)))
        options.axisConvention = meshio::AxisConvention(axis + kFirstChoice);
}

void addButtons(const ImportMorvaneOptions& options) {
    const auto column = gui().add(Col{.spacing = kSpacing});
    gui().add(Divider{});
    const auto row = gui().add(Row{.alignH = Align::End});
    gui().add(Button{.label = "Dialog.Reset",
                     .signal = SignalPayload{Signal::ImportMorvaneMenu, DialogAction::Reset},
                     .variant = Button::Variant::Secondary,
                     .style = Button::Style::Outline});
    gui().add(Button{.label = "Dialog.Cancel",
                     .signal = SignalPayload{Signal::ImportMorvaneMenu, DialogAction::Close},
                     .variant = Button::Variant::Secondary,
                     .style = Button::Style::Outline});
    gui().add(Button{.label = "Import.Confirm",
                     .signal = SignalPayload{Signal::ImportMorvaneMenu, DialogAction::Confirm},
                     .variant = Button::Variant::Accent,
                     .zone = {.enabled = options.path.isValid()}});
}

void guiImportMorvaneDialog(const GuiAccessibleState& state, Signal) {
    ImportMorvaneOptions& options = dialogOptions();
    const color3 picked = settings::lastPickedSrgb.get();
    options.fallbackColor = {picked.r, picked.g, picked.b};
    {
        const auto outer = gui().add(Col{.spacing = kSpacing, .zone = {.padding = Insets::all(kMargin)}});
        {
            const auto header = gui().add(Col{});
            {
                const auto title = gui().add(Row{});
                gui().add(Heading{.label = "ImportMorvane.Header"});
                gui().add(Icon{.icon = SvgIcon::Blank});
            }
            gui().add(Divider{});
        }
        addFileButton(options);
        gui().add(Divider{});
        addUnitAndAxis(options);
        addButtons(options);
    }
    applyImportMorvaneDialogAction(state, options);
}

const DialogRegistration kRegistration{DialogSlot::ImportMorvane, guiImportMorvaneDialog};

} // namespace

ImportMorvaneOptions initialVolumeImportOptions() {
    return {.path = Path(),
            .axisConvention = meshio::AxisConvention::ForceYUp_XRight_mZForward,
            .unit = meshio::Unit::Meters,
            .fallbackColor = meshio::kDefaultFallbackColor};
}

void applyImportMorvaneDialogAction(const GuiAccessibleState& state, ImportMorvaneOptions& options) {
    const std::optional<int32_t> payload = g_signals.payload(Signal::ImportMorvaneMenu);
    if (payload == kChooseFile)
        options.path = nativeOpenFileDialog({"vdb"});
    else if (payload == int32_t(DialogAction::Confirm))
        startVolumeImport(state, options);
    else if (payload == int32_t(DialogAction::Reset))
        options = initialVolumeImportOptions();
}

} // namespace zq
