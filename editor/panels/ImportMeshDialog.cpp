// File > Import Mesh…: the dialog that picks a mesh or scene file and the choices of its import, and the background
// job that turns the file into Model nodes in one undo step.

#include "editor/panels/ImportMeshDialog.h"

#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/document/stores/ModelImport.h"
#include "editor/editing/Editor.h"
#include "editor/editing/EditorHooks.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "editor/panels/DialogHost.h"
#include "editor/panels/ImportWarnings.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/ExchangeSettings.h"
#include "editor/settings/ExportDefaults.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/commands/ProgressTasks.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/mesh/Mesh.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "exchange/meshio/UsdImport.h"
#include "exchange/options/ImportEvent.h"
#include "sculpt/convert/SculptFromMesh.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/PanelHeader.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/Feedback.h"
#include "ui/widgets/value/NumericInput.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {
namespace {

using namespace zgui;
using meshio::ImportOptions;

// The picker's index is cast straight to `meshio::Unit`, so the labels must keep the order of that
// enum. The same holds for the up axis labels and `meshio::AxisConvention`, and for the colour
// source labels and `meshio::ColorFormat`.
const LocString kUnitLabels[] = {"Export.Units.Auto",           "Export.Units.Millimeters", "Export.Units.Centimeters",
                                 "Export.Units.Meters.Default", "Export.Units.Kilometers",  "Export.Units.Inches",
                                 "Export.Units.Feet",           "Export.Units.Yards",       "Export.Units.Miles"};
const LocString kUpLabels[] = {"Export.UpChoice0", "Export.UpChoice1", "Export.UpChoice2"};
const LocString kEncodingLabels[] = {"Setting.ColorEncoding.Linear", "Setting.ColorEncoding.SRGB"};
// Runs parallel to `kEncodingLabels`: the picker's index selects from both.
constexpr meshio::ColorEncoding kEncodings[] = {meshio::ColorEncoding::Linear, meshio::ColorEncoding::SRGB};
const LocString kColorSourceLabels[] = {"Setting.ColorSource.Auto", "Setting.ColorSource.None",
                                        "Setting.ColorSource.VertexOrMesh", "Setting.ColorSource.TextureOrMaterial"};

constexpr float kSpacing = 8, kMargin = 20, kRowSpacing = 48;
/// The resolutions that a conversion offers, in voxels across the model.
constexpr int32_t kMinimumVoxels = 32, kMaximumVoxels = 2048;

/// What the dialog keeps from one opening to the next for the rest of the run.
struct ImportDialogState {
    /// Read from the settings at first use, and again after a restart.
    std::optional<ImportOptions> options;
    /// Set while the unit reads "As in the file" only because the chosen file states its unit: the unit that the user
    /// chose, which the settings keep, then waits for a file that states none.
    bool unitFollowsFile = false;
};

// Created at first use and kept for the rest of the run; `restartImportDialog` resets it in place.
ImportDialogState& dialogState() {
    static ImportDialogState state;
    return state;
}

bool& unitFollowsFile() {
    return dialogState().unitFollowsFile;
}

/// A file that states its unit comes in at its own size unless the user picks another unit for it.
void takeUnitFromFile(ImportOptions& options) {
    if (options.path.isValid() && meshio::fileStatesItsUnit(options.path)) {
        options.unit = meshio::Unit::Auto;
        unitFollowsFile() = true;
    } else if (std::exchange(unitFollowsFile(), false)) {
        // The flag tells that Auto came from the previous file, so the user's own unit comes back
        // from the settings, where `storeToSettings` kept it. With inches chosen, a file that
        // states its unit switches to Auto, and a next file that states none returns to inches.
        // Without the flag, the unit in the options is the user's and stays.
        options.unit = meshio::Unit(settings::importUnit.get());
    }
}

/// The state that travels from the start of an import to its end. Its group commits when it goes.
struct MeshImportTask {
    GuiAccessibleState state;
    ImportOptions options;
    // Shared with the background import, which reports its progress, its warnings and the files
    // left out through it.
    std::shared_ptr<meshio::ImportProgressTracker> tracker;
    // Fulfilled once, by `finishMeshImport`, to end the task that the coordinator shows.
    std::shared_ptr<Promise<morvane::Unit>> progressTask;
    // Holds every edit of the import as one undo step. It has to go on the main thread, so the
    // continuations move the task into a local there.
    std::optional<EditorXaGroup> group;
    /// Sent at the start; sent again with the outcome and the time taken at the end.
    morvane::analytics::Event event{"", "", "", ""};
};

/// One toast for all that a file that came in lost on the way, the files that it names outside its folder first.
LocId importWarning(const std::string& file, const std::vector<std::string>& leftOut,
                    const std::vector<LocId>& warnings) {
    std::vector<std::string> clauses;
    // The files left out make a single clause, joined by commas, and each warning makes its own,
    // joined by semicolons: two files and one warning read as "a.png, b.png" within the first
    // clause, then "; " and the warning.
    if (!leftOut.empty())
        clauses.push_back(LocId::format("File.ImportLeftOut_s", fmt::format("{}", fmt::join(leftOut, ", "))).text());
    for (const LocId& warning : warnings)
        clauses.push_back(warning.text());
    return LocId::format("File.ToastMeshLoadWarned_ss", file, fmt::format("{}", fmt::join(clauses, "; ")));
}

// The common end of an import, whether it succeeded, failed or was cancelled. Each path calls it
// once, since the promise takes one value. It does not close the undo group, so the caller can
// still select the new node within the same step.
void finishMeshImport(MeshImportTask& task, const Result& result) {
    // A cancelled import is an unsuccessful result too, but it is the user's doing, so it is
    // neither logged nor reported as an error.
    if (!result && !result.isAborted()) logWarning("Import of {} failed: {}", task.options.path, result.error());
    morvane::analytics::endAnalyticsEvent(task.event, result);
    task.progressTask->setValue();
    task.tracker->finish();
    // A failure names the file, since the error may not.
    const std::vector<std::string> leftOut = task.tracker->leftOut();
    const std::vector<LocId> warnings = task.tracker->warnings();
    // The notice of an earlier import goes first, whatever the outcome of this one, so that it is
    // not taken for a notice about the new file.
    withdrawImportWarning();
    if (!result && !result.isAborted()) {
        reportShownError(result.error());
        showToast(ToastVariant::Negative,
                  LocId::format("File.ToastMeshLoadFailed_ss", task.options.path.filename(), result.error().text()));
    } else if (result && !warnings.empty())
        showImportWarning(importWarning(task.options.path.filename(), leftOut, warnings));
    else if (result && !leftOut.empty())
        showImportWarning(LocId::format("File.ToastMeshLoadLeftOut_ss", task.options.path.filename(),
                                        fmt::format("{}", fmt::join(leftOut, ", "))));
    else
        toastResult(result, "File.ToastMeshLoadOk", "File.ToastMeshLoadCanceled");
}

// Ends an import whose models stay models. Runs on the main thread, with a task that the caller
// lets go right afterwards, which commits the group with the node, its name and the selection in
// it.
void onMeshImportedToModels(MeshImportTask& task, ImportedModels imported) {
    if (!imported) {
        finishMeshImport(task, imported.error());
        return;
    }
    Editor& editor = *task.state.editor;
    const NodeRef node = editor.addModels(task.group, Pose::identity(), std::move(imported).value());
    if (!node) {
        finishMeshImport(task, Result::internalError("Cannot add the models here"));
        return;
    }
    editor.graph().setName(node, LocId::format("Zq.Name_s", task.options.path.stem()));
    finishMeshImport(task, Result::success());
    if (Coordinator* coordinator = task.state.coordinator; coordinator && coordinator->toolAvailable(ToolName::Move))
        coordinator->setTool(ToolName::Move);
    // Done with the import's group, so that undoing the import undoes this selection as well.
    editor.selectNode(task.group, {node});
    raise(Signal::CameraFocusScope, 0);
}

/// The models that an import added, and their new layers.
struct MorvaneConversion {
    // A model and the layer made for it. The form is empty where the model could not be converted.
    struct Entry {
        NodeRef node;
        FormHandle form;
    };
    // The node that `addModels` returned: the model itself for a single one, the parent of the
    // models for two or more. It is what gets selected at the end, or deleted after a cancel.
    NodeRef imported;
    std::vector<Entry> entries;
};

// Runs on the main thread when every conversion has ended. `filled[i]` is the outcome of
// `entries[i]`, so both lists must have the same length and order.
void onMeshesConvertedToMorvane(MeshImportTask& task, MorvaneConversion& conversion,
                                const std::vector<Try<bool>>& filled) {
    Editor& editor = *task.state.editor;
    bool refused = false;
    for (size_t i = 0; i < conversion.entries.size(); ++i) {
        // The exception is tested first, because `value()` would throw it again. Both an exception
        // and a plain false count as a refusal.
        const bool converted = !filled[i].hasException() && filled[i].value();
        // A model that could not be converted stays a model.
        if (converted)
            editor.convertNodeToLayer(*task.group, conversion.entries[i].node, std::move(conversion.entries[i].form));
        refused |= !converted;
    }
    // Asked after the loop, so some models may be layers by now; they go together with the
    // imported node.
    if (task.tracker->isCancelled()) {
        // The imported node goes again within the import's step. Throwing the step away instead would take with it
        // every edit that joined it while the conversion ran, and deleting the selection would take what the user had
        // selected.
        const NodeRef imported = conversion.imported;
        deleteNodesIf(editor.graph(), *task.group, [imported](NodeRef node) { return node.isSameHandle(imported); });
        finishMeshImport(task, Result::aborted());
        return;
    }
    finishMeshImport(task, Result::success());
    // Refused models do not make the import fail: it is reported as a success, with one further
    // toast however many were refused.
    if (refused) editor.hooks().showNegativeToast("Edit.MeshToSdfFail");
    if (Coordinator* coordinator = task.state.coordinator; coordinator && coordinator->toolAvailable(ToolName::Move))
        coordinator->setTool(ToolName::Move);
    editor.selectNode(*task.group, {conversion.imported});
    raise(Signal::CameraFocusScope, 0);
}

// Adds the models to the scene first and then converts each in the background. The shared task is
// kept by the last continuation, so the undo group stays open until the conversions have ended.
void onMeshImportedForMorvane(std::shared_ptr<MeshImportTask> shared, ImportedModels imported) {
    MeshImportTask& task = *shared;
    if (!imported) {
        finishMeshImport(task, imported.error());
        return;
    }
    Editor& editor = *task.state.editor;
    // Counted before the models are moved away below, since the count decides where the nodes to
    // convert are found.
    const size_t modelCount = imported->size();
    MorvaneConversion conversion;
    conversion.imported = editor.addModels(task.group, Pose::identity(), std::move(imported).value());
    if (!conversion.imported) {
        finishMeshImport(task, Result::internalError("Cannot add the models here"));
        return;
    }
    NodeGraph& graph = editor.graph();
    graph.setName(conversion.imported, LocId::format("Zq.Name_s", task.options.path.stem()));
    std::vector<NodeRef> nodes = {conversion.imported};
    // Two or more models lie as children under the imported node; a single model is the imported
    // node itself.
    if (modelCount >= 2) nodes = graph.children(conversion.imported).toVector();

    auto progress = std::make_shared<ComposedProgressTracker>();
    task.tracker->StagedProgressTracker::beginStage(int(meshio::ImportStage::ConvertToMorvane), progress);
    std::vector<Future<bool>> filled;
    for (const NodeRef node : nodes) {
        const ModelHandle& model = graph.getModel(graph.checkNormalNode(node));
        const auto child = progress->createChild(1);
        // A model without a surface has no resolution to be converted at.
        if (!model || !model->mesh || !isConvertibleModel(model->mesh->data())) {
            // An outcome that is already false, with an empty form, keeps the two lists in step.
            // Skipping the model instead would pair every later outcome with the wrong node.
            filled.push_back(makeFuture(false));
            conversion.entries.push_back({node, {}});
            continue;
        }
        // Voxels for each unit of length, from the longest side of this model's bounds. The
        // density is half the number in the dialog: 256 voxels keep a density of 128, and a model
        // 4 units long gets 128 / 4 = 32. Each model is measured by itself, so the models of one
        // file can get different resolutions.
        const float resolution = task.options.subdivideDensity / maxComponent(model->mesh->bounds().size());
        PendingForm pending =
            FormBigData::instance().createFromModel(editor.sculptLayers(), *model.get(), resolution, child);
        // The form exists at once, while its content is still being made; the future tells when it
        // is filled and whether that worked. The layer is put in place of the model only after
        // that.
        filled.push_back(std::move(pending.filled));
        conversion.entries.push_back({node, std::move(pending.form)});
    }
    // Waits for all the conversions and keeps each outcome apart, so one that throws does not hide
    // the others. The continuation is moved to the main thread because it edits the scene.
    auto converted =
        collectAll(std::move(filled))
            .via(mainThreadExecutor())
            .thenTry([shared, conversion = std::move(conversion)](Try<std::vector<Try<bool>>>&& outcomes) mutable {
                // Moved into a local so that the group commits when this continuation returns, on
                // the main thread, and not when the last owner of the shared task happens to let
                // go.
                MeshImportTask task = std::move(*shared);
                // This is a failure of the waiting as a whole. An exception of a single conversion
                // sits inside `outcomes.value()` and is handled model by model.
                if (outcomes.hasException()) {
                    const std::string text = describeException(outcomes.exception());
                    logSevere("Un-observed exception in future {}: {}", "Import to morvane", text);
                    finishMeshImport(task, Result::internalErrorFmt("{}", text));
                    return;
                }
                onMeshesConvertedToMorvane(task, conversion, outcomes.value());
            });
    reportUnobservedException(std::move(converted), "Import to morvane");
}

// Opens the undo group, sets up progress and sends the file to the background; the rest happens in
// the continuation. The dialog is closed only once the import is under way, so the early returns
// leave it open.
void startMeshImport(const GuiAccessibleState& state, const ImportOptions& options) {
    if (!state.editor) return;
    MeshImportTask task{.state = state, .options = options, .event = meshio::makeImportStartEvent(options)};
    // Opened before the background work starts, so that leaving the CSG scope, adding the models
    // and converting them all fall into one undo step. It is refused while other work is pending,
    // and then nothing has been started that would need undoing.
    task.group = EditorXaGroup::open(*state.editor, "Load Mesh Node");
    if (!MORVANE_VERIFY(task.group, "How did this dialog get opened while there was other pending work?")) return;
    task.tracker = std::make_shared<meshio::ImportProgressTracker>(options);
    task.tracker->setCancellable(Cancellable());
    // Without a coordinator no progress is shown, but a plain promise stands in, so that
    // `finishMeshImport` can fulfil it without asking.
    task.progressTask = std::make_shared<Promise<morvane::Unit>>(
        state.coordinator
            ? state.coordinator->_addProgressTask(task.tracker, "File.ImportProgress", kShowProgressAtOnce)
            : Promise<morvane::Unit>());
    // The models are not added inside a CSG tree: the scope moves up one level at a time until it
    // is outside, however deep it began. The loop also ends when the editor refuses to move up,
    // since it would otherwise never stop.
    while (state.editor->isScopeInCsg())
        if (!state.editor->scopeOut(task.group)) break;

    // From here on the task is reached only through `shared`, because the local one has been moved
    // from.
    auto shared = std::make_shared<MeshImportTask>(std::move(task));
    // Reading the file runs on the background executor, and the continuation returns to the main
    // thread, where the scene may be edited. The continuation holds the shared task, which keeps
    // the group and the tracker alive while the file is read.
    auto modelsAdded = importModelsAsync(asyncExecutor(), options, shared->tracker)
                           .via(mainThreadExecutor())
                           .thenTry([shared](Try<ImportedModels>&& imported) {
                               // This catches what was thrown during the import. An error that the
                               // importer returned arrives inside the value and is handled by the
                               // functions called below.
                               if (imported.hasException()) {
                                   MeshImportTask task = std::move(*shared);
                                   const std::string text = describeException(imported.exception());
                                   logSevere("Un-observed exception in future {}: {}", "Import to model", text);
                                   finishMeshImport(task, Result::internalErrorFmt("{}", text));
                                   return;
                               }
                               if (shared->options.asMorvane) {
                                   // The task lives on until the conversions end, so that its group holds them too.
                                   onMeshImportedForMorvane(shared, std::move(imported).value());
                                   return;
                               }
                               // The task goes on the main thread, so that its group closes there.
                               MeshImportTask task = std::move(*shared);
                               onMeshImportedToModels(task, std::move(imported).value());
                           });
    // What escapes the continuations is reported, not lost with a future that nobody waits for.
    reportUnobservedException(std::move(modelsAdded), options.asMorvane ? "Import to morvane" : "Import to model");
    // The import goes on without the dialog; the options were copied into the task, so reopening
    // the dialog and changing them does not affect it.
    raise(Signal::ImportMenu, DialogAction::Close);
}

void addFileButton(ImportOptions& options) {
    const auto row = gui().add(Row{.spacing = kRowSpacing});
    const LocString label = options.path.isValid()
                                ? LocString(LocId::format("Zq.File_s", " " + options.path.filename()))
                                : LocString("Import.File.InUse.None");
    if (gui().add(ActionButton{.icon = SvgIcon::FolderOpen, .label = label})) {
        // The path is replaced by whatever the file dialog gave, and the unit is settled right
        // after it, because it depends on the file.
        options.path = nativeOpenMeshDialog(meshio::importableMeshExtensions());
        takeUnitFromFile(options);
    }
}

void addAxisAndUnit(ImportOptions& options) {
    const auto row = gui().add(Row{.spacing = kRowSpacing});
    auto unit = int32_t(options.unit);
    if (gui().add(Picker{.label = "Export.UnitScale", .value = &unit, .labels = kUnitLabels}) && unit >= 0 &&
        unit < int32_t(std::size(kUnitLabels))) {
        // A unit picked by hand is the user's choice even when the file states one, so the flag is
        // cleared and `storeToSettings` will keep this unit.
        options.unit = meshio::Unit(unit);
        unitFollowsFile() = false;
    }

    const meshio::FileFormat format = meshio::formatFromExtension(options.path.extension());
    const std::optional<meshio::AxisConvention> forced = meshio::forcedImportAxisConvention(format);
    // Some formats fix their up axis. It is written into the options in each frame, so the picker
    // shows the axis that the import will use, and the picker is disabled so that it cannot be
    // changed.
    if (forced) options.axisConvention = *forced;
    auto axis = int32_t(options.axisConvention);
    if (gui().add(
            Picker{.label = "Export.UpLabel", .value = &axis, .labels = kUpLabels, .zone = {.enabled = !forced}}) &&
        !forced && axis >= 0 && axis < int32_t(std::size(kUpLabels)))
        options.axisConvention = meshio::AxisConvention(axis);
}

void addColorChoices(ImportOptions& options) {
    const auto row = gui().add(Row{.spacing = kRowSpacing});
    // Any encoding other than sRGB is shown as linear, and the write below stores it as linear, so
    // the options hold one of the two after a single frame.
    auto encoding = int32_t(options.expectedColorEncoding == meshio::ColorEncoding::SRGB ? 1 : 0);
    gui().add(Picker{.label = "Setting.ColorEncodingImport", .value = &encoding, .labels = kEncodingLabels});
    options.expectedColorEncoding = kEncodings[encoding == 1 ? 1 : 0];

    auto source = int32_t(options.colorSource);
    if (gui().add(Picker{.label = "Setting.ColorSourceImport", .value = &source, .labels = kColorSourceLabels}) &&
        source >= 0 && source < int32_t(std::size(kColorSourceLabels)))
        options.colorSource = meshio::ColorFormat(source);
}

// Draws one of three sets of fields and clears the options that its set does not offer, so that an
// earlier choice, or one from the settings, does not act unseen. Plain iterations belong to the
// import as models, and adaptive subdivision to the conversion.
void addSubdivision(ImportOptions& options) {
    if (!feature::importAsMorvane.get()) {
        const auto row = gui().add(Row{});
        gui().add(
            NumericInput{.label = "Setting.Subdivisions", .value = &options.subdivideIterations, .min = 0, .max = 4});
        gui().add(Spacer{.size = 100});
        options.asMorvane = false;
        options.subdivideAdaptive = false;
        return;
    }
    // A conversion subdivides adaptively, to its resolution, or not at all.
    options.subdivideIterations = 0;
    gui().add(Checkbox{.label = "Setting.ConvertToMorvane", .value = &options.asMorvane});
    if (!options.asMorvane) {
        options.subdivideAdaptive = false;
        return;
    }
    gui().add(Checkbox{.label = "Setting.Subdivision", .value = &options.subdivideAdaptive});
    // The field shows voxels across the model's longest side, twice the density that the import keeps.
    int32_t voxels = int32_t(options.subdivideDensity * 2);
    // The field edits a whole number, while the option keeps the half as a float, so an odd number
    // survives the way back: 33 is stored as 16.5 and shown as 33 again.
    gui().add(NumericInput{.label = "ActionsMenu.ConvertToMorvaneResolution",
                           .value = &voxels,
                           .min = kMinimumVoxels,
                           .max = kMaximumVoxels});
    // Clamped again here, so that a value from the settings is brought into range as well: 5000
    // becomes 2048 and is kept as 1024, and 10 becomes 32 and is kept as 16.
    options.subdivideDensity = float(std::clamp(voxels, kMinimumVoxels, kMaximumVoxels)) * 0.5f;
}

// The buttons only raise signals. `applyImportMeshDialogAction` carries out Confirm and Reset when
// it finds them as the payload of `Signal::ImportMenu`.
void addButtons(const ImportOptions& options) {
    const auto row = gui().add(Row{.alignH = Align::End});
    gui().add(Button{.label = "Dialog.Reset",
                     .signal = SignalPayload{Signal::ImportMenu, DialogAction::Reset},
                     .variant = Button::Variant::Secondary,
                     .style = Button::Style::Outline});
    gui().add(Button{.label = "Dialog.Cancel",
                     .signal = SignalPayload{Signal::ImportMenu, DialogAction::Close},
                     .variant = Button::Variant::Secondary,
                     .style = Button::Style::Outline});
    // Disabled until a file is chosen, since `startMeshImport` expects a valid path.
    gui().add(Button{.label = "Import.Confirm",
                     .signal = SignalPayload{Signal::ImportMenu, DialogAction::Confirm},
                     .variant = Button::Variant::Accent,
                     .zone = {.enabled = options.path.isValid()}});
}

/// The unit that a file stated is the file's, not a choice of the user's, and the settings keep the user's.
void storeToSettings(ImportOptions options) {
    // The options come by value, so putting the user's unit back here leaves Auto in the dialog
    // and in the import.
    if (unitFollowsFile()) options.unit = meshio::Unit(settings::importUnit.get());
    meshio::storeImportOptionsToSettings(options);
}

// The widgets edit the kept options in place, so no choice waits for Confirm. Actions are applied
// last, which lets Confirm import the options as this frame left them.
void guiImportMeshDialog(const GuiAccessibleState& state, Signal) {
    ImportOptions& options = importDialogOptions();
    // Taken anew in each frame, so the fallback follows the colour picked last and is not a choice
    // of this dialog.
    const color3 picked = settings::lastPickedSrgb.get();
    options.fallbackColor = {picked.r, picked.g, picked.b};
    {
        const auto outer = gui().add(Col{.spacing = kSpacing, .zone = {.padding = Insets::all(kMargin)}});
        {
            const auto header = gui().add(Col{});
            {
                const auto title = gui().add(Row{});
                gui().add(Heading{.label = "Import.Header"});
                gui().add(Icon{.icon = SvgIcon::Blank});
            }
            gui().add(Divider{});
        }
        addFileButton(options);
        gui().add(Divider{});
        addAxisAndUnit(options);
        // The checkbox asks the opposite of what the option says, so the value is turned round
        // before and after it.
        bool split = !options.merge;
        gui().add(Checkbox{.label = "Import.Options.SplitSubmesh", .value = &split});
        options.merge = !split;
        addColorChoices(options);
        gui().add(Divider{});
        addSubdivision(options);
        // Follows from the conversion choice and is set in each frame after `addSubdivision`,
        // which may have changed that choice. Only an import that keeps its models asks for the
        // snapshot.
        options.keepUsdSnapshot = !options.asMorvane;
        gui().add(Divider{});
        addButtons(options);
    }
    // Stored in each frame, so the choices outlast a Cancel. It runs before the actions, so the
    // defaults that a Reset brings are stored when the dialog is next drawn.
    storeToSettings(options);
    applyImportMeshDialogAction(state, options);
}

// Constructed during static initialization, which puts the drawing function in the dialog's slot
// before anything is shown.
const DialogRegistration kRegistration{DialogSlot::Import, guiImportMeshDialog};

} // namespace

ImportOptions& importDialogOptions() {
    // Filled from the settings at the first call and then kept, so later changes of the settings
    // by others are not seen until `restartImportDialog`. That call also destroys the object this
    // function refers to, so a reference must not be held across it.
    std::optional<ImportOptions>& options = dialogState().options;
    if (!options) meshio::loadImportOptionsFromSettings(options.emplace());
    return *options;
}

void restartImportDialog() {
    dialogState() = {};
}

void applyImportMeshDialogAction(const GuiAccessibleState& state, meshio::ImportOptions& options) {
    // Empty when the signal was not raised, and an empty optional equals neither action. Other
    // actions, such as Close, pass through without effect here.
    const std::optional<int32_t> payload = g_signals.payload(Signal::ImportMenu);
    if (payload == int32_t(DialogAction::Confirm))
        startMeshImport(state, options);
    else if (payload == int32_t(DialogAction::Reset)) {
        // This clears the chosen file too. The flag has to go with it, or the next
        // `storeToSettings` would keep the old unit in the settings in place of the default.
        options = ImportOptions();
        unitFollowsFile() = false;
    }
}

} // namespace zq
