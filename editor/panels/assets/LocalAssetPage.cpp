// The asset-library panel's local page: the selection saved as an asset of the local library.

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "editor/document/instances/FramingCamera.h"
#include "editor/editing/Editor.h"
#include "editor/editing/selection/SelectionBounds.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/assets/GuiAssetLibrary.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/AssetEncoding.h"
#include "editor/tools/Coordinator.h"
#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/core/async/Try.h"
#include "engine/math/ViewCamera.h"
#include "engine/render/SceneGraph.h"
#include "exchange/payload/ExportProgressTracker.h"
#include "sculpt/render/RaytraceSceneView.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/Feedback.h"
#include "ui/widgets/text/TextInput.h"

namespace zq {

using namespace zgui;

namespace {

constexpr float kFieldSpacing = 4, kFieldWidth = 48;
constexpr uint32_t kThumbnailSize = 512, kThumbnailSamples = 64;
constexpr const char* kWhitespace = " \t\n\r\f\v";

/// True when the text was committed or cleared in this frame. While the headset shows the scene, where the field could
/// not be typed into, the text is emptied and nothing is drawn.
bool guiLocalAssetTextField(const GuiAccessibleState& state, bool& editing, std::string& value, LocString placeholder) {
    if (state.headsetViewLive) {
        editing = false;
        return !std::exchange(value, std::string()).empty();
    }
    const auto row = gui().add(Row{.spacing = kFieldSpacing});
    const TextInputResult field =
        gui().add(TextInput{.bind = &value,
                            .placeholder = placeholder,
                            .horizontal = Align::Start,
                            .compact = true,
                            .zone = {.size = Size::Small, .width = kFieldWidth, .overflow = Overflow::Clip}});
    bool committed = false;
    if (field.editing) {
        editing = true;
    } else if (editing) {
        const size_t first = value.find_first_not_of(kWhitespace);
        value = first == std::string::npos ? std::string()
                                           : value.substr(first, value.find_last_not_of(kWhitespace) - first + 1);
        committed = true;
        editing = false;
    }
    bool cleared = false;
    if (gui().add(ActionButton{
            .icon = SvgIcon::PanelClose, .quiet = true, .zone = {.enabled = !value.empty(), .size = Size::Small}})) {
        value.clear();
        cleared = true;
    }
    return committed || cleared;
}

/// The thumbnail of a saved asset: a ray-traced still of 512 x 512 pixels and 64 samples from the three-quarter view of
/// stills, framed on the selection from a little nearer than where its bounding sphere would just fill the height, in
/// the editor's own light and background, written as the asset's PNG. Cancelling the save stops the still.
shape_search::ThumbnailRenderer selectionThumbnail(Editor& editor, const morvane::Cancellable& cancellable) {
    return [&editor, cancellable](const morvane::Path& png) {
        // Only what is saved: the layers around the selection stay out of its picture.
        editor.flushSculptUpdates({}, true);
        const InferredBounds bounds =
            computeInferredBounds(editor.graph(), editor.instanceCache(), editor.scopePath(), false);
        constexpr float kAspect = 1, kMargin = 0.8f;
        RaytraceSnapshotRequest request{.frame = SceneGraph::instance() ? SceneGraph::instance()->renderSettings()
                                                                        : RenderFrameInfo()};
        request.frame.snapshot = true;
        request.frame.camera = makeFramingCamera(kAspect, bounds, kMargin);
        request.snapshot = {.path = png,
                            .subFolder = {},
                            .sampleCount = kThumbnailSamples,
                            .width = kThumbnailSize,
                            .height = kThumbnailSize,
                            .invertDepth = false,
                            .writeRender = true,
                            .writeAlbedo = false,
                            .writeDepth = false,
                            .writeNormal = false,
                            .writeHdr = false,
                            .alpha = false,
                            .png = true};
        auto progress = std::make_shared<RaytraceStillProgress>();
        cancellable.subscribe([progress](const morvane::Unit&) { progress->cancel = true; });
        if (cancellable.isCancelled()) progress->cancel = true;
        // A few rows a frame, so that the window goes on while the still is traced.
        return editor.renderRaytraceImage(std::move(request), std::move(progress));
    };
}

LocalAssetThumbnailMaker::Make& currentThumbnailMaker() {
    static LocalAssetThumbnailMaker::Make maker = selectionThumbnail;
    return maker;
}

} // namespace

LocalAssetThumbnailMaker::Override::Override(Make make)
    : m_previous(std::exchange(currentThumbnailMaker(), std::move(make))) {}

LocalAssetThumbnailMaker::Override::~Override() {
    currentThumbnailMaker() = std::move(m_previous);
}

shape_search::ThumbnailRenderer LocalAssetThumbnailMaker::make(Editor& editor,
                                                               const morvane::Cancellable& cancellable) {
    return currentThumbnailMaker()(editor, cancellable);
}

void guiLocalAssetLibrary(const GuiAccessibleState& state) {
    // What the user typed stays for the whole run: after a save, and while the panel is closed.
    static std::string s_assetName;
    static bool s_editingName = false;
    static std::string s_assetCategory;
    static bool s_editingCategory = false;

    shape_search::ShapeSearchEngine& engine = shape_search::ShapeSearchEngine::instance();
    {
        const auto row = gui().add(Row{});
        gui().add(Body{.label = "ShapeSearch.LocalAssetName", .zone = {.size = Size::Small}});
        guiLocalAssetTextField(state, s_editingName, s_assetName, "ShapeSearch.LocalAssetNameEmpty");
    }
    {
        const auto row = gui().add(Row{});
        gui().add(Body{.label = "ShapeSearch.LocalAssetCategory", .zone = {.size = Size::Small}});
        guiLocalAssetTextField(state, s_editingCategory, s_assetCategory, {});
    }
    // An exclusive step, such as an export, holds the document; an ordinary one leaves it to be saved as it shows.
    const bool enabled = state.editor && !state.editor->isExclusiveGroupOpen() && !s_assetName.empty() &&
                         engine.state != shape_search::EngineState::Busy;
    if (gui().add(
            Button{.label = "ShapeSearch.AddToLocalLibraryButton", .zone = {.enabled = enabled, .size = Size::Small}}))
        saveSelectionAsLocalAsset(state, s_assetName, s_assetCategory);
}

void saveSelectionAsLocalAsset(const GuiAccessibleState& state, std::string_view name, std::string_view category) {
    if (!state.editor) return;
    const morvane::Cancellable cancellable;
    saveSelectionAsLocalAsset(state, name, category, LocalAssetThumbnailMaker::make(*state.editor, cancellable),
                              cancellable);
}

void saveSelectionAsLocalAsset(const GuiAccessibleState& state, std::string_view name, std::string_view category,
                               const shape_search::ThumbnailRenderer& thumbnail,
                               const morvane::Cancellable& cancellable) {
    if (!state.editor) return;
    shape_search::ShapeSearchEngine& engine = shape_search::ShapeSearchEngine::instance();
    const morvane::Path asset = shape_search::localAssetPath(shape_search::assetLibraryRoot(), name, category);
    auto tracker = std::make_shared<meshio::ExportProgressTracker>(
        shape_search::localAssetExportOptions(asset, shape_search::QueryEncoding{}));
    tracker->setCancellable(cancellable);
    auto progress = std::make_shared<morvane::Promise<morvane::Unit>>(
        state.coordinator ? state.coordinator->_addProgressTask(tracker, "ShapeSearch.LocalAssetExportProgress", -1.0)
                          : morvane::Promise<morvane::Unit>());
    // Until the save has ended, no interaction starts: a stroke or an edit would change what is being saved.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    if (g_arbiter) g_arbiter->blockAllUntil([ended] { return ended->load(); });
    engine.exportLocalAsset(name, category, *state.editor, thumbnail, tracker)
        .via(morvane::mainThreadExecutor())
        .thenTry([progress, ended](morvane::Try<morvane::ResultOf<std::string>>&& outcome) {
            ended->store(true);
            // A save whose work threw has ended as well, and failed.
            const morvane::ResultOf<std::string> saved =
                outcome.hasException()
                    ? morvane::ResultOf<std::string>(morvane::Result::internalErrorFmt(
                          "[ShapeSearch] Failed to export asset: {}", morvane::describeException(outcome.exception())))
                    : std::move(outcome).value();
            if (saved.ok())
                showToast(ToastVariant::Informative, "ShapeSearch.LocalAssetExportSuccess");
            else if (saved.isAborted())
                showToast(ToastVariant::Neutral, "ShapeSearch.LocalAssetExportCanceled");
            else
                toastResultError(saved.error());
            progress->setValue();
        });
}

} // namespace zq
