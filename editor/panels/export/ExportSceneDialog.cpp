#include "editor/panels/export/ExportSceneDialog.h"
#include "editor/panels/export/GuiExportUtilities.h"

#include <algorithm>
#include <array>

#include "editor/editing/Editor.h"
#include "editor/export/ExportEstimates.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/export/AssetExportPaths.h"
#include "editor/panels/export/ExportEstimateRows.h"
#include "editor/panels/export/ExportPresets.h"
#include "editor/panels/export/ExportQueue.h"
#include "editor/panels/export/ExportSettingsView.h"
#include "editor/settings/ExchangeSettings.h"
#include "editor/settings/ExportDefaults.h"
#include "engine/core/Clock.h"
#include "engine/core/Translations.h"
#include "engine/window/dialogs/NativeDialogs.h"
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

constexpr float kDialogWidth = 400, kButtonMargin = 12;
constexpr double kConfirmRefreshSeconds = 0.1;

constexpr std::array kFormats{FileFormat::fbx, FileFormat::glb,  FileFormat::gltf, FileFormat::obj, FileFormat::stl,
                              FileFormat::usd, FileFormat::usda, FileFormat::usdz, FileFormat::vdb};

bool g_dialogOpen = false;

/// Asks for the destination and starts the export with the default options. The options stay in force for the rest
/// of the run; the dialog keeps them out of the stored settings, so the next start begins from those again.
void requestExport(const GuiAccessibleState& state) {
    ExportOptions& options = meshio::exportDefaults();
    const FileFormat format = options.fileFormat.value_or(FileFormat::usd);
    // The name proposed is the user's to change, so it is in the user's language; what the export writes is the
    // file chosen.
    const Path chosen = nativeExportFileDialog(meshio::formatKind(format), meshio::formatExtensions(format),
                                               shownSceneName(state.editor), exportStartFolder());
    options.path = chosen.isValid() ? chosen : Path();
    settings::lastExportedDir.set(chosen.isValid() ? chosen.parent().toString() : std::string());
    if (!chosen.isValid() || !state.editor) {
        showToast(ToastVariant::Negative, "Export.InvalidPath");
        return;
    }
    // Through the queue, so that the document holds still while it is written.
    enqueueSceneExport(state);
}

} // namespace

/// Where the save dialog starts: the folder last exported to while it still exists, else the user's export folder.
Path exportStartFolder() {
    return resolveExportFolder(settings::lastExportedDir.get());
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

ExportSceneDialog& ExportSceneDialog::instance() {
    static ExportSceneDialog dialog;
    return dialog;
}

ExportSceneDialog::ExportSceneDialog()
    : HostedDialog({.signal = Signal::ExportMenu, .dialogOption = true, .framed = true}) {}

void ExportSceneDialog::onOpen() {
    g_dialogOpen = true;
    // The dialog shows the options that the docked asset panel would: that panel gives way to it.
    if (GuiCore* core = GuiCore::updating()) core->setSupportMenu(AppMode::Export, SupportMenu::None);
}

void ExportSceneDialog::onClose() {
    g_dialogOpen = false;
    // The asset panel comes back, where assets are offered at all.
    if (GuiCore* core = GuiCore::updating(); core && isSupportMenuAllowed(SupportMenu::Asset, AppMode::Export))
        core->setSupportMenu(AppMode::Export, SupportMenu::Asset);
}

void ExportSceneDialog::gui() {
    {
        const auto outer = zgui::gui().add(Col{.spacing = 0, .hugV = true, .zone = {.width = kDialogWidth}});
        const auto inner = zgui::gui().add(Col{.spacing = 0, .hugV = true});
        ExportSettingsView view{.title = "Label.SupportExport", .sceneName = shownSceneName(state().editor)};
        view.draw(state());
        const auto rule = zgui::gui().add(Col{.hugV = true, .zone = {.padding = Insets::symmetric(12, 0)}});
        zgui::gui().add(Divider{});
    }
    const auto buttons = zgui::gui().add(
        Row{.spacing = 10, .alignH = Align::End, .hugV = true, .zone = {.margin = Insets::all(kButtonMargin)}});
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
    // The label follows the selection within a tenth of a second, without counting the scene in every frame.
    static struct {
        LocString label;
        bool enabled = false;
        std::optional<Clock::time_point> updated;
    } button;
    ExportOptions& options = meshio::exportDefaults();
    const bool generating = generateExportEstimates(state);
    if (!button.updated || (Clock::secondsSince(*button.updated) > kConfirmRefreshSeconds && !generating)) {
        const exporter::ExportPolygonCounts counts =
            exporter::countExportPolygons(state.editor->instanceCache(), options);
        const bool volume = options.fileFormat == FileFormat::vdb;
        const bool selection = counts.selectedTriangles > 0 || counts.selectedMeshes > 0;
        options.content = selection ? meshio::Content::Selection : meshio::Content::AllLayers;
        button.label = selection ? "Export.ConfirmSceneSelected" : "Export.ConfirmAll";
        button.enabled = selection ? !volume || counts.selectedTriangles > 0
                                   : (volume ? counts.triangles > 0 : counts.triangles > 0 || counts.meshes > 0);
        button.updated = Clock::now();
    }
    zgui::gui().add(Button{.label = button.label,
                           .signal = SignalPayload{Signal::ExportMenu, DialogAction::Open},
                           .stretchy = true,
                           .zone = {.enabled = button.enabled, .size = Size::Medium}});
}

namespace {
const DialogRegistration kRegistration{DialogSlot::ExportScene, ExportSceneDialog::instance()};
}

} // namespace zq
