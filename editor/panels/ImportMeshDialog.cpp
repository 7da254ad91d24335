// File > Import Mesh…: the dialog that picks a mesh or scene file and the choices of its import, and the background
// job that turns the file into Model nodes in one undo step.

#include "editor/panels/ImportMeshDialog.h"

#include "editor/document/stores/ModelImport.h"
#include "editor/editing/Editor.h"
#include "editor/panels/DialogHost.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/ExchangeSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/commands/ProgressTasks.h"
#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/window/dialogs/NativeDialogs.h"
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

const LocString kUnitLabels[] = {"Export.Units.Auto",           "Export.Units.Millimeters", "Export.Units.Centimeters",
                                 "Export.Units.Meters.Default", "Export.Units.Kilometers",  "Export.Units.Inches",
                                 "Export.Units.Feet",           "Export.Units.Yards",       "Export.Units.Miles"};
const LocString kUpLabels[] = {"Export.UpChoice0", "Export.UpChoice1", "Export.UpChoice2"};
const LocString kEncodingLabels[] = {"Setting.ColorEncoding.Linear", "Setting.ColorEncoding.SRGB"};
constexpr meshio::ColorEncoding kEncodings[] = {meshio::ColorEncoding::Linear, meshio::ColorEncoding::SRGB};
const LocString kColorSourceLabels[] = {"Setting.ColorSource.Auto", "Setting.ColorSource.None",
                                        "Setting.ColorSource.VertexOrMesh", "Setting.ColorSource.TextureOrMaterial"};

constexpr float kSpacing = 8, kMargin = 20, kRowSpacing = 48;

ImportOptions& dialogOptions() {
    static ImportOptions options;
    return options;
}

/// The state that travels from the start of an import to its end. Its group commits when it goes.
struct MeshImportTask {
    GuiAccessibleState state;
    ImportOptions options;
    std::shared_ptr<meshio::ImportProgressTracker> tracker;
    std::shared_ptr<Promise<morvane::Unit>> progressTask;
    std::optional<EditorXaGroup> group;
};

void finishMeshImport(MeshImportTask& task, const Result& result) {
    if (!result && !result.isAborted()) logWarning("Import of {} failed: {}", task.options.path, result.error());
    task.progressTask->setValue();
    task.tracker->finish();
    toastResult(result, "File.ToastMeshLoadOk", "File.ToastMeshLoadCanceled");
}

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
    if (Coordinator* coordinator = task.state.coordinator; coordinator && coordinator->isAvailable(ToolType::Move))
        coordinator->setTool(ToolType::Move);
    editor.selectNode(task.group, {node});
    raise(Signal::CameraFocusScope, 0);
}

void startMeshImport(const GuiAccessibleState& state, const ImportOptions& options) {
    if (!state.editor) return;
    MeshImportTask task{.state = state, .options = options};
    task.group = EditorXaGroup::open(*state.editor, "Load Mesh Node");
    if (!MORVANE_VERIFY(task.group, "How did this dialog get opened while there was other pending work?")) return;
    task.tracker = std::make_shared<meshio::ImportProgressTracker>(options);
    task.tracker->setCancellable(Cancellable());
    task.progressTask = std::make_shared<Promise<morvane::Unit>>(
        state.coordinator ? state.coordinator->addProgressTask(task.tracker, "File.ImportProgress", kShowProgressAtOnce)
                          : Promise<morvane::Unit>());
    while (state.editor->isScopeInCsg())
        if (!state.editor->scopeOut(task.group)) break;

    auto shared = std::make_shared<MeshImportTask>(std::move(task));
    importModelsAsync(asyncExecutor(), options, shared->tracker)
        .via(mainThreadExecutor())
        .thenTry([shared](Try<ImportedModels>&& imported) {
            // The task goes on the main thread, so that its group closes there.
            MeshImportTask task = std::move(*shared);
            if (imported.hasException()) {
                const std::string text = describeException(imported.exception());
                logSevere("Un-observed exception in future {}: {}", "Import to model", text);
                finishMeshImport(task, Result::internalErrorFmt("{}", text));
                return;
            }
            onMeshImportedToModels(task, std::move(imported).value());
        });
    raise(Signal::ImportMenu, DialogAction::Close);
}

void addFileButton(ImportOptions& options) {
    const auto row = gui().add(Row{.spacing = kRowSpacing});
    const LocString label = options.path.isValid()
                                ? LocString(LocId::format("Zq.File_s", " " + options.path.filename()))
                                : LocString("Import.File.InUse.None");
    if (gui().add(ActionButton{.icon = SvgIcon::FolderOpen, .label = label})) options.path = nativeOpenMeshDialog();
}

void addAxisAndUnit(ImportOptions& options) {
    const auto row = gui().add(Row{.spacing = kRowSpacing});
    auto unit = int32_t(options.unit);
    if (gui().add(Picker{.label = "Export.UnitScale", .value = &unit, .labels = kUnitLabels}) && unit >= 0 &&
        unit < int32_t(std::size(kUnitLabels)))
        options.unit = meshio::Unit(unit);

    const meshio::FileFormat format = meshio::formatFromExtension(options.path.extension());
    const std::optional<meshio::AxisConvention> forced = meshio::forcedImportAxisConvention(format);
    if (forced) options.axisConvention = *forced;
    auto axis = int32_t(options.axisConvention);
    if (gui().add(
            Picker{.label = "Export.UpLabel", .value = &axis, .labels = kUpLabels, .zone = {.enabled = !forced}}) &&
        !forced && axis >= 0 && axis < int32_t(std::size(kUpLabels)))
        options.axisConvention = meshio::AxisConvention(axis);
}

void addColorChoices(ImportOptions& options) {
    const auto row = gui().add(Row{.spacing = kRowSpacing});
    auto encoding = int32_t(options.expectedColorEncoding == meshio::ColorEncoding::SRGB ? 1 : 0);
    gui().add(Picker{.label = "Setting.ColorEncodingImport", .value = &encoding, .labels = kEncodingLabels});
    options.expectedColorEncoding = kEncodings[encoding == 1 ? 1 : 0];

    auto source = int32_t(options.colorSource);
    if (gui().add(Picker{.label = "Setting.ColorSourceImport", .value = &source, .labels = kColorSourceLabels}) &&
        source >= 0 && source < int32_t(std::size(kColorSourceLabels)))
        options.colorSource = meshio::ColorFormat(source);
}

void addSubdivision(ImportOptions& options) {
    // Importing as a sculpt layer is not offered, so only the subdivision of the mesh itself is.
    const auto row = gui().add(Row{});
    gui().add(NumericInput{.label = "Setting.Subdivisions", .value = &options.subdivideIterations, .min = 0, .max = 4});
    gui().add(Spacer{.size = 100});
    options.asMorvane = false;
    options.subdivideAdaptive = false;
}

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
    gui().add(Button{.label = "Import.Confirm",
                     .signal = SignalPayload{Signal::ImportMenu, DialogAction::Confirm},
                     .variant = Button::Variant::Accent,
                     .zone = {.enabled = options.path.isValid()}});
}

void loadFromSettings(ImportOptions& options) {
    options.axisConvention = meshio::AxisConvention(settings::importAxisConvention.get());
    options.unit = meshio::Unit(settings::importUnit.get());
    options.merge = settings::importMerge.get();
    options.colorSource = meshio::ColorFormat(settings::importColorSource.get());
    options.expectedColorEncoding = meshio::ColorEncoding(settings::importExpectedColorEncoding.get());
    options.subdivideAdaptive = settings::importSubdivideAdaptive.get();
    options.subdivideIterations = settings::importSubdivideIterations.get();
    options.subdivideDensity = settings::importSubdivideDensity.get();
    options.asMorvane = settings::importAsMorvane.get();
}

template <class T, class U>
void storeIfChanged(UserProperty<T>& setting, const U& value) {
    if (setting.get() != T(value)) setting.set(T(value));
}

void storeToSettings(const ImportOptions& options) {
    storeIfChanged(settings::importAxisConvention, int(options.axisConvention));
    storeIfChanged(settings::importUnit, int(options.unit));
    storeIfChanged(settings::importMerge, options.merge);
    storeIfChanged(settings::importColorSource, int(options.colorSource));
    storeIfChanged(settings::importExpectedColorEncoding, int(options.expectedColorEncoding));
    storeIfChanged(settings::importSubdivideAdaptive, options.subdivideAdaptive);
    storeIfChanged(settings::importSubdivideIterations, options.subdivideIterations);
    storeIfChanged(settings::importSubdivideDensity, options.subdivideDensity);
    storeIfChanged(settings::importAsMorvane, options.asMorvane);
}

void guiImportMeshDialog(const GuiAccessibleState& state, Signal) {
    static bool settingsLoaded = false;
    ImportOptions& options = dialogOptions();
    if (!std::exchange(settingsLoaded, true)) loadFromSettings(options);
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
        bool split = !options.merge;
        gui().add(Checkbox{.label = "Import.Options.SplitSubmesh", .value = &split});
        options.merge = !split;
        addColorChoices(options);
        gui().add(Divider{});
        addSubdivision(options);
        options.keepUsdSnapshot = !options.asMorvane;
        gui().add(Divider{});
        addButtons(options);
    }
    storeToSettings(options);
    applyImportMeshDialogAction(state, options);
}

const DialogRegistration kRegistration{DialogSlot::Import, guiImportMeshDialog};

} // namespace

void applyImportMeshDialogAction(const GuiAccessibleState& state, meshio::ImportOptions& options) {
    const std::optional<int32_t> payload = g_signals.payload(Signal::ImportMenu);
    if (payload == int32_t(DialogAction::Confirm))
        startMeshImport(state, options);
    else if (payload == int32_t(DialogAction::Reset))
        options = ImportOptions();
}

} // namespace zq
