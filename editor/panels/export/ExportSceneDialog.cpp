#include "editor/panels/export/ExportSceneDialog.h"

#include <algorithm>
#include <array>

#include "editor/editing/Editor.h"
#include "editor/export/ExportEstimates.h"
#include "editor/panels/export/AssetExportPaths.h"
#include "editor/panels/export/ExportPresets.h"
#include "editor/settings/ExchangeSettings.h"
#include "editor/settings/ExportDefaults.h"
#include "editor/tools/Coordinator.h"
#include "engine/core/Log.h"
#include "engine/core/Translations.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "exchange/payload/ExportProgressTracker.h"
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
using meshio::AxisConvention;
using meshio::ExportOptions;
using meshio::ExportTopology;
using meshio::FileFormat;

constexpr float kDialogWidth = 400, kHeaderWidth = 272, kSectionPadding = 16, kButtonMargin = 12;

constexpr std::array kFormats{FileFormat::fbx, FileFormat::glb,  FileFormat::gltf, FileFormat::obj, FileFormat::stl,
                              FileFormat::usd, FileFormat::usda, FileFormat::usdz, FileFormat::vdb};
const LocString kFormatLabels[] = {"@FBX", "@GLB", "@GLTF", "@OBJ", "@STL", "@USD", "@USDA", "@USDZ", "@VDB"};
static_assert(std::size(kFormatLabels) == kFormats.size());

const LocString kUpLabels[] = {"Export.UpChoice1", "Export.UpChoice2"};
const LocString kTopologyLabels[] = {"Export.MeshOutput.Output.Triangles", "Export.MeshOutput.Output.Quads",
                                     "Export.MeshOutput.Output.RawTriangles"};

bool g_dialogOpen = false;

void sectionHeader(LocString title) {
    const auto row = gui().add(Row{.alignV = Align::Center, .zone = {.padding = Insets::symmetric(0, 8)}});
    gui().add(Heading{.label = std::move(title), .zone = {.size = Size::XSmall}});
}

void addPresetsSection(ExportOptions& options) {
    sectionHeader("Export.Presets");
    const std::vector<ExportPreset>& presets = exportPresets();
    std::vector<LocString> labels;
    for (const ExportPreset& preset : presets)
        labels.push_back(preset.label);
    const std::string& remembered = settings::exportSelectedPreset.get();
    const auto current =
        std::ranges::find_if(labels, [&](const LocString& label) { return label.text() == remembered; });
    auto index = int32_t(current != labels.end() ? current - labels.begin() : 0);
    const auto row = gui().add(Row{.spacing = 8, .alignV = Align::Center});
    if (gui().add(Picker{.value = &index, .labels = labels, .stretchy = true}) && index >= 0 &&
        size_t(index) < labels.size() && remembered != labels[size_t(index)].text())
        settings::exportSelectedPreset.set(labels[size_t(index)].text());
    // With no preset there is nothing to apply.
    const bool any = !presets.empty();
    if (gui().add(Button{.label = "Export.Presets.Apply",
                         .variant = Button::Variant::Secondary,
                         .zone = {.enabled = any, .size = Size::Small}}) &&
        any) {
        const size_t chosen = std::min(size_t(std::max(index, 0)), presets.size() - 1);
        if (const Result applied = applyExportPreset(presets[chosen], options); !applied)
            showToast(ToastVariant::Negative, applied.error());
    }
}

void addFormatSection(ExportOptions& options) {
    sectionHeader("Export.Format.Header");
    const FileFormat format = options.fileFormat.value_or(FileFormat::usd);
    const auto found = std::ranges::find(kFormats, format);
    auto index = int32_t(found != kFormats.end() ? found - kFormats.begin()
                                                 : std::ranges::find(kFormats, FileFormat::usd) - kFormats.begin());
    if (gui().add(Picker{.label = "Export.Format.Type",
                         .value = &index,
                         .labels = kFormatLabels,
                         .justify = true,
                         .labelStyle = Picker::LabelStyle::Side}) &&
        index >= 0 && index < int32_t(kFormats.size()))
        options.fileFormat = kFormats[size_t(index)];

    const std::optional<AxisConvention> fixed = fixedAxisOf(options.fileFormat.value_or(FileFormat::usd));
    const AxisConvention shownAxis =
        fixed ? *fixed : options.axisConvention.value_or(AxisConvention::ForceZUp_XRight_YForward);
    auto up = int32_t(shownAxis == AxisConvention::ForceYUp_XRight_mZForward ? 0 : 1);
    if (gui().add(Picker{.label = "Export.UpLabel",
                         .value = &up,
                         .labels = kUpLabels,
                         .justify = true,
                         .labelStyle = Picker::LabelStyle::Side,
                         .zone = {.enabled = !fixed}}) &&
        !fixed && (up == 0 || up == 1))
        options.axisConvention =
            up == 0 ? AxisConvention::ForceYUp_XRight_mZForward : AxisConvention::ForceZUp_XRight_YForward;
}

void addTopologySection(ExportOptions& options) {
    sectionHeader("Export.Topology.Header");
    const bool volume = options.fileFormat == FileFormat::vdb;
    auto topology = int32_t(options.topology.value_or(ExportTopology::Triangles));
    if (gui().add(Picker{.label = "Export.MeshOutput.Output",
                         .value = &topology,
                         .labels = kTopologyLabels,
                         .justify = true,
                         .labelStyle = Picker::LabelStyle::Side,
                         .zone = {.enabled = !volume}}) &&
        !volume && topology >= 0 && topology < int32_t(std::size(kTopologyLabels)))
        options.topology = ExportTopology(topology);
}

/// Asks for the destination and starts the export with the default options.
void requestExport(const GuiAccessibleState& state) {
    ExportOptions& options = meshio::exportDefaults();
    const FileFormat format = options.fileFormat.value_or(FileFormat::usd);
    const Path chosen =
        nativeExportFileDialog(meshio::extensionForFormat(format), exportSceneName(state.editor), exportStartFolder());
    options.path = chosen.isValid() ? chosen : Path();
    settings::lastExportedDir.set(chosen.isValid() ? chosen.parent().toString() : std::string());
    if (!chosen.isValid() || !state.editor) {
        showToast(ToastVariant::Negative, "Export.InvalidPath");
        return;
    }
    // The choices outlive the run: the next start offers them again.
    meshio::storeExportDefaultsToSettings();
    startSceneExport(*state.editor, state.coordinator, options);
}

} // namespace

/// Where the save dialog starts: the folder last exported to while it still exists, else the user's export folder.
Path exportStartFolder() {
    const std::string last = settings::lastExportedDir.get();
    if (!last.empty()) {
        const Path folder = Path::external(last);
        if (folder.isValid() && folder.exists()) return folder;
    }
    return Path(PathRoot::UserAssetsDirectory, "Exports");
}

std::span<const FileFormat> offeredExportFormats() {
    return kFormats;
}

std::optional<AxisConvention> fixedAxisOf(FileFormat format) {
    switch (format) {
        case FileFormat::glb:
        case FileFormat::gltf:
        case FileFormat::obj: return AxisConvention::ForceYUp_XRight_mZForward;
        case FileFormat::stl: return AxisConvention::ForceZUp_XRight_YForward;
        default: return std::nullopt;
    }
}

Future<Result> startSceneExport(Editor& editor, Coordinator* coordinator, const ExportOptions& options) {
    auto tracker = std::make_shared<meshio::ExportProgressTracker>(options);
    auto done = std::make_shared<Promise<Unit>>(
        coordinator ? coordinator->addProgressTask(tracker, "File.ExportProgress", kShowProgressAtOnce)
                    : Promise<Unit>());
    const bool selection = options.content == meshio::Content::Selection;
    return editor.exportScene(options, tracker)
        .via(mainThreadExecutor())
        .thenTry([done, tracker, selection](Try<Result>&& outcome) {
            const Result result = outcome.hasException()
                                      ? Result::internalErrorFmt("{}", describeException(outcome.exception()))
                                      : std::move(outcome).value();
            if (!result && !result.isAborted()) logWarning("Export failed: {}", result.error());
            toastResult(result, selection ? "Export.SelectionWasExported" : "File.ToastExportOk",
                        "File.ToastExportCanceled");
            done->setValue();
            return result;
        });
}

ExportSceneDialog& ExportSceneDialog::instance() {
    static ExportSceneDialog dialog;
    return dialog;
}

ExportSceneDialog::ExportSceneDialog() : HostedDialog({.signal = Signal::ExportMenu, .framed = true}) {}

void ExportSceneDialog::onOpen() {
    g_dialogOpen = true;
}

void ExportSceneDialog::onClose() {
    g_dialogOpen = false;
}

void ExportSceneDialog::gui() {
    static const bool loaded = [] {
        meshio::loadExportDefaultsFromSettings();
        return true;
    }();
    (void)loaded;
    ExportOptions& options = meshio::exportDefaults();
    {
        const auto outer = zgui::gui().add(Col{.spacing = 0, .zone = {.width = kDialogWidth}});
        guiPanelHeader("Label.SupportExport", SvgIcon::Export, false, kHeaderWidth);
        {
            const auto body =
                zgui::gui().add(Col{.spacing = 0, .zone = {.padding = Insets::symmetric(kSectionPadding, 8)}});
            addPresetsSection(options);
            zgui::gui().add(Spacer{.size = 8});
            addFormatSection(options);
            zgui::gui().add(Spacer{.size = 8});
            addTopologySection(options);
        }
        const auto rule = zgui::gui().add(Col{.zone = {.padding = Insets::symmetric(12, 0)}});
        zgui::gui().add(Divider{});
    }
    const auto buttons =
        zgui::gui().add(Row{.spacing = 10, .alignH = Align::End, .zone = {.margin = Insets::all(kButtonMargin)}});
    zgui::gui().add(Button{.label = "Dialog.Cancel",
                           .signal = SignalPayload{Signal::ExportMenu, DialogAction::Close},
                           .variant = Button::Variant::Secondary,
                           .stretchy = true});
    if (zgui::gui().add(Button{.label = "Setting.ExportMode",
                               .signal = SignalPayload{Signal::ExportMenu, DialogAction::Close},
                               .variant = Button::Variant::Accent,
                               .stretchy = true}))
        requestExport(state());
}

bool isExportSceneDialogOpen() {
    return g_dialogOpen;
}

void guiExportConfirmButton(const GuiAccessibleState& state) {
    if (g_dialogOpen || !state.editor) return;
    ExportOptions& options = meshio::exportDefaults();
    const exporter::ExportPolygonCounts counts = exporter::countExportPolygons(state.editor->instanceCache(), options);
    const bool volume = options.fileFormat == FileFormat::vdb;
    const bool selection = counts.selectedTriangles > 0 || counts.selectedModels > 0;
    options.content = selection ? meshio::Content::Selection : meshio::Content::AllLayers;
    const bool enabled = selection ? !volume || counts.selectedTriangles > 0
                                   : (volume ? counts.triangles > 0 : counts.triangles > 0 || counts.models > 0);
    zgui::gui().add(Button{.label = selection ? "Export.ConfirmSceneSelected" : "Export.ConfirmAll",
                           .signal = SignalPayload{Signal::ExportMenu, DialogAction::Open},
                           .stretchy = true,
                           .zone = {.enabled = enabled, .size = Size::Small}});
}

namespace {
const DialogRegistration kRegistration{DialogSlot::ExportScene, ExportSceneDialog::instance()};
}

} // namespace zq
