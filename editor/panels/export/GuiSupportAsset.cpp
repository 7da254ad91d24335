/*
 * Draws the asset panel and starts what its buttons ask for: making assets, rendering their
 * thumbnails, and exporting them singly or through the queue. In each frame gui() lists the
 * document's assets anew, draws the grid or the guide and then the action area, and last answers
 * the overwrite prompt; onFrameEnd() then drives the queue. Controls edit copies of the assets and
 * mark them changed, and commitEntries() writes those back as an undo step. What outlives a frame
 * sits in panel() and in the thumbnail map, which a mutex guards.
 */
#include "editor/panels/export/GuiSupportAsset.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "editor/document/instances/FramingCamera.h"
#include "editor/document/records/AssetRecord.h"
#include "editor/editing/Editor.h"
#include "editor/editing/nodes/Assets.h"
#include "editor/editing/selection/SelectionBounds.h"
#include "editor/export/ExportEstimates.h"
#include "editor/input/InputBinder.h"
#include "editor/panels/assets/GuiAssetLibrary.h"
#include "editor/panels/export/AssetExportPaths.h"
#include "editor/panels/export/ExportOverwritePrompt.h"
#include "editor/panels/export/ExportQueue.h"
#include "editor/panels/export/ExportSceneDialog.h"
#include "editor/panels/export/GuiExportUtilities.h"
#include "editor/settings/ExchangeSettings.h"
#include "editor/settings/ExportDefaults.h"
#include "editor/tools/Coordinator.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Assert.h"
#include "engine/core/Clock.h"
#include "engine/core/InMemoryFile.h"
#include "engine/core/Log.h"
#include "engine/core/Translations.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/core/progress/Cancellable.h"
#include "engine/math/ViewCamera.h"
#include "engine/platform/NativeFileSystem.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/resource/ResMan.h"
#include "engine/resource/ResRef.h"
#include "engine/resource/TextureResourceTypes.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "exchange/payload/ExportProgressTracker.h"
#include "sculpt/render/RaytraceSceneView.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Indicators.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/Feedback.h"
#include "ui/widgets/text/TextInput.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {
namespace {

using namespace zgui;
using assets::AssetEntry;

constexpr float kSwatchSize = 74, kSwatchRounding = 16, kPlaceholderRounding = 15;
constexpr float kNameFieldWidth = 48, kOptionsWidth = 188;
constexpr int kGridColumns = 3;
constexpr uint32_t kThumbnailSize = 90, kThumbnailPasses = 32;
/// The camera comes this much nearer than where the content's bounding sphere would just fill the still: the content
/// itself, which lies inside its sphere, then fills most of it.
constexpr float kThumbnailMargin = 0.9f;
// The least time between two looks at one asset's thumbnail file, so that the file system is asked
// about twice a second and not in each frame.
constexpr int64_t kThumbnailCheckMilliseconds = 500;
// Zone ids of the grid: by the node's slot, apart for each kind of zone.
constexpr ZoneId kSwatchIds = ZoneId(1) << 40, kNameIds = ZoneId(2) << 40, kPlaceholderIds = ZoneId(3) << 40;

/// Of a thumbnail: none yet, being rendered, written, or not to be tried again.
enum class ThumbnailState { None, Rendering, Written, Failed };

// What the panel keeps between frames. The entries and the chosen nodes are replaced whenever
// gui() runs with a document, so pointers and references into them must not be held beyond the
// frame.
struct PanelState {
    // Working copies of the document's assets. An edit made here has to set `changed`, or
    // commitEntries() passes over it.
    std::vector<AssetEntry> entries;
    // The selected children of the current scope, which the create buttons and the single export
    // act on. It is not the set of assets marked for export: that mark is `isChosen` in each
    // asset's record.
    std::vector<NodeRef> chosen;
    int page = 0;
    /// Set when the Export mode is entered: every thumbnail is looked at again.
    bool reset = false;
    // A still was started in this frame. It holds back a second one even when the first completes
    // before its call returns and so no longer counts as rendering.
    bool renderStarted = false;
    // The export that _startExport() began last. It stays here after it ends, so having a value
    // does not mean that one is running: singleExportRunning() tells.
    std::optional<Future<Result>> singleExport;
};

// Made on first use and shared by the panel, its popovers and the export code, none of which pass
// it to each other.
PanelState& panel() {
    static PanelState state;
    return state;
}

/// The file is named by the asset node's slot, which a node of another scene can take; the state holds for the node
/// whose still it is.
struct Thumbnail {
    NodeRef node;
    ThumbnailState state = ThumbnailState::None;
};

// Guards g_thumbnails. It is not recursive: code that holds it must not call thumbnailState(),
// setThumbnailState() or anyThumbnailRendering(), which take it themselves.
std::mutex g_thumbnailMutex;
// Keyed by the stem of the screenshot path. A key that is absent means the same as
// ThumbnailState::None, so erasing an entry asks for a new still.
std::map<std::string, Thumbnail> g_thumbnails;

/// The options that the user copied from an asset to paste into another.
std::optional<meshio::ExportOptions> g_copiedSettings;
/// The asset whose name field had the focus last.
NodeRef g_nameFocus;

ThumbnailState thumbnailState(const AssetEntry& entry) {
    const std::lock_guard lock(g_thumbnailMutex);
    const auto found = g_thumbnails.find(entry.screenshotPath.stem());
    // An entry left by another node under the same file name counts as none. The picture on disk
    // is then not shown for this asset, and a still of its own is rendered.
    if (found == g_thumbnails.end() || !found->second.node.isSameHandle(entry.node)) return ThumbnailState::None;
    return found->second.state;
}

void setThumbnailState(const std::string& key, NodeRef node, ThumbnailState state) {
    const std::lock_guard lock(g_thumbnailMutex);
    // Replaces whatever the key held, so the node given last owns the file's state.
    g_thumbnails[key] = {node, state};
}

/// Stills render a few rows a frame, one after another.
bool anyThumbnailRendering() {
    const std::lock_guard lock(g_thumbnailMutex);
    return std::ranges::any_of(g_thumbnails,
                               [](const auto& entry) { return entry.second.state == ThumbnailState::Rendering; });
}

/// A still asked for while the ray tracer's programs are being made is refused, and a thumbnail that failed is not
/// tried again: none starts until they are made.
bool raytraceProgramsCompiling() {
    SculptSurfaceRenderer* renderer = SculptSurfaceRenderer::instance();
    // Without a renderer or a device nothing counts as compiling, and this check alone does not
    // hold a still back.
    return renderer && renderer->device() &&
           raytraceProgramsReadiness(*renderer->device()) == RaytraceReadiness::Compiling;
}

int64_t nowMilliseconds() {
    // Ticks are taken as nanoseconds: 1,500,000,000 of them give 1,500 milliseconds.
    return Clock::ticks() / 1'000'000;
}

/// Asked of the resource manager in every frame: it keeps the record of each path for as long as it lives, and a
/// reference kept past it would name a texture that no manager loads any more.
ResRef<Texture> thumbnailTexture(const Path& path) {
    ResMan* resources = ResMan::instance();
    return resources ? resources->getRef<Texture>(path) : ResRef<Texture>();
}

bool multiAssetMode() {
    return feature::multiAssetChoice.get();
}

/// Writes the entries that the panel changed back into the document, as one undo step.
bool commitEntries(Editor& editor, std::vector<AssetEntry>& entries) {
    if (editor.isExclusiveGroupOpen()) return false;
    // Looked at before the group is opened. The grid calls this in each frame it is drawn, and a
    // frame without edits must not leave an undo step.
    if (std::ranges::none_of(entries, &AssetEntry::changed)) return false;
    std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "Commit assetEntry changes to nodeGraph");
    if (!group) return false;
    group->checkpoint();
    for (AssetEntry& entry : entries)
        if (entry.changed) entry.commit(editor.graph());
    group->commit();
    return true;
}

/// Makes the node an asset, and forgets a thumbnail that an earlier asset of its slot left.
void createAsset(Editor& editor, NodeRef node) {
    const AssetEntry entry = assets::makeAsset(editor.graph(), node);
    const std::lock_guard lock(g_thumbnailMutex);
    g_thumbnails.erase(entry.screenshotPath.stem());
}

void groupAndCreateAsset(Editor& editor, const std::vector<NodeRef>& chosen) {
    raise(Signal::ChangeTool, 0);
    std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "Group and Create asset");
    if (!group || chosen.empty()) return;
    group->checkpoint();
    // The container takes the place of the first chosen node. That node's pose is local to its
    // parent, so the pose of the scope is applied first to bring it into scene space.
    const Pose pose = editor.sceneFromScope() * editor.graph().getLocalPose(chosen.front());
    const NodeRef container = editor.groupSelection(*group, pose);
    for (const NodeRef node : chosen)
        editor.graph().setSelected(node, false);
    // The selection passes from the members to their container, all within the same undo step, so
    // that the new asset is what the user has selected afterwards.
    editor.graph().setSelected(container, true);
    createAsset(editor, container);
    group->commit();
}

/// Starts the asset's thumbnail: a small still framed on it, which completes over the next frames.
void startThumbnailRender(Editor& editor, const AssetEntry& entry) {
    // The group is there to be rolled back. Scope and selection move to the asset just long enough
    // to measure it and hand the still over, and the user gets no undo step from it. If no group
    // can be had, the state stays None and a later frame tries again.
    std::optional<EditorXaGroup> group =
        EditorXaGroup::open(editor, "Will be canceled: screenshot", TransactionFlag::Exclusive);
    if (!group) return;
    const std::string key = entry.screenshotPath.stem();
    // A copy, since the next call moves the scope. It is what the scope is set back to at the end.
    const std::vector<ScopeElement> scope = editor.scopePath().elements;
    // The order matters from here on: the selection comes first, then the instance cache and the
    // pending sculpt updates follow it, and only then are the bounds taken. Measured earlier, they
    // would be those of the previous selection or of unfinished layers.
    selectNodeInScope(editor, *group, entry.node);
    editor.updateInstanceCache();
    editor.flushSculptUpdates();
    const InferredBounds bounds =
        computeInferredBounds(editor.graph(), editor.instanceCache(), editor.scopePath(), false);
    RaytraceSnapshotRequest request;
    request.frame.camera = makeFramingCamera(1, bounds, kThumbnailMargin);
    request.snapshot = {.path = entry.screenshotPath,
                        .sampleCount = kThumbnailPasses,
                        .width = kThumbnailSize,
                        .height = kThumbnailSize,
                        .writeAlbedo = false,
                        .writeDepth = false,
                        .writeNormal = false,
                        .writeHdr = false};
    // Set first: a still can complete before the call returns.
    logInfo("{} is starting a render.", key);
    setThumbnailState(key, entry.node, ThumbnailState::Rendering);
    // Traced a few rows a frame, so that the window goes on; the still keeps the instances of this moment.
    editor.renderRaytraceImage(std::move(request), std::make_shared<RaytraceStillProgress>())
        .via(mainThreadExecutor())
        .thenValue([key, node = entry.node](const Result& rendered) {
            // Runs on the main thread, perhaps many frames later. It works with its own copies of
            // the key and the node, because the entry that the still was started from has been
            // replaced by then.
            if (!rendered) {
                logWarning("{} could not render its thumbnail: {}", key, rendered.error());
                // Failed keeps the grid from starting the same still in each frame. It lasts until
                // the thumbnails are cleared or an asset is created under the same file name.
                setThumbnailState(key, node, ThumbnailState::Failed);
                return;
            }
            setThumbnailState(key, node, ThumbnailState::Written);
            logInfo("{} is done rendering.", key);
        });
    // The scope goes back and the instance cache is brought up to date again, so that the rest of
    // this frame draws what the user had open.
    editor.setScopePathFlagged(*group, scope);
    editor.updateInstanceCache();
    panel().renderStarted = true;
    group->rollback();
}

/// Reloads the thumbnail when its file was written again since it was read.
void checkThumbnailFile(AssetEntry& entry, const ResRef<Texture>& texture) {
    const int64_t now = nowMilliseconds();
    // An asset that was not looked at yet is checked at once. After that more than 500
    // milliseconds must have passed: with a check at 1000, a call at 1500 returns here and one at
    // 1501 goes on.
    if (entry.lastScreenshotCheck != AssetEntry::kNever &&
        now - entry.lastScreenshotCheck <= kThumbnailCheckMilliseconds)
        return;
    logInfo("Checking file for updates: {}", entry.screenshotPath);
    // Noted before the file is asked for, so that a file that is missing is also looked for only
    // at this interval.
    entry.lastScreenshotCheck = now;
    // To the millisecond: a still written again within the second that it was first written in is shown too.
    const std::optional<platform::FileStatus> status = platform::fileStatus(entry.screenshotPath.toString());
    if (!status) return;
    // The fine time is used where there is one. A zero there falls back to whole seconds: a
    // lastWriteTime of 12 becomes 12,000 milliseconds.
    const int64_t writtenMilliseconds =
        status->lastWriteNanoseconds != 0 ? status->lastWriteNanoseconds / 1'000'000 : status->lastWriteTime * 1000;
    // An equal time means that the file is the one already seen, so the texture is reloaded once
    // for each write and not at each check.
    if (writtenMilliseconds <= entry.screenshotTime) return;
    entry.screenshotTime = writtenMilliseconds;
    if (ResMan* resources = ResMan::instance(); resources && !texture.empty()) {
        resources->reload(texture.record());
        logInfo("Reloading: {}", entry.screenshotPath);
    }
}

void guiSwatchPopover(const GuiAccessibleState& state, NodeRef node);

// What happened to one swatch in this frame. Taking the focus in its name field counts as a press
// too, so that renaming an asset also selects it.
struct SwatchReturnState {
    bool pressed = false, nameChanged = false;
};

// Draws one asset as a picture with its name below. While no still is written, a button with an
// icon stands in for the picture, and drawing that button is also what gets the still started.
// Edits go into the entry and are left for the caller to commit.
SwatchReturnState _guiSwatch(const GuiAccessibleState& state, AssetEntry& entry, bool selected) {
    Editor& editor = *state.editor;
    SwatchReturnState result;
    const auto column = gui().add(Col{.spacing = 4, .alignH = Align::Center, .hugV = true});
    // Holds the node and not the entry: the list is rebuilt while the popover is open, and
    // guiSwatchPopover() looks the entry up again by its node.
    const Popover popover{.content = [state, node = entry.node] { guiSwatchPopover(state, node); }};
    // The kind of zone sits above the slot's bits, so the picture and the name field of slot 5 get
    // (1 << 40) | 5 and (2 << 40) | 5 and cannot be taken for each other.
    const ZoneId id = kSwatchIds | entry.node.index;
    if (thumbnailState(entry) == ThumbnailState::Written) {
        const ResRef<Texture> texture = thumbnailTexture(entry.screenshotPath);
        checkThumbnailFile(entry, texture);
        gui().add(zgui::Image{.picture = {.texture = texture.getMutable(), .keepAspect = true},
                              .selected = selected,
                              .rounding = kSwatchRounding,
                              .onClick = [&result] { result.pressed = true; },
                              .zone = {.id = id, .width = kSwatchSize, .height = kSwatchSize, .popover = popover}});
    } else {
        // Inside this branch `state` is the panel's own state and hides the parameter of that
        // name.
        PanelState& state = panel();
        const ThumbnailState thumbnail = thumbnailState(entry);
        // Only an asset without a still gets here with a chance to start one, and only one still
        // is under way at a time. The exclusive group must be available, since
        // startThumbnailRender() borrows the selection, and the sculpt queues must be empty, so
        // that the picture does not show half-updated layers. When one condition fails, the next
        // frame asks again.
        if (thumbnail != ThumbnailState::Rendering && thumbnail != ThumbnailState::Failed && !state.renderStarted &&
            !anyThumbnailRendering() && editor.canOpenXaGroup(true) && editor.sculptLayers().checkQueuesEmpty() &&
            !raytraceProgramsCompiling())
            startThumbnailRender(editor, entry);
        if (gui().add(ActionButton{.icon = SvgIcon::ShadedCube,
                                   .selected = selected,
                                   .quiet = true,
                                   .zone = {.id = id,
                                            .enabled = !editor.isExclusiveGroupOpen(),
                                            .size = Size::Large,
                                            .width = kSwatchSize,
                                            .height = kSwatchSize,
                                            .popover = popover}}))
            result.pressed = true;
    }
    const auto row = gui().add(Row{.spacing = 4, .hugV = true});
    // The field edits this copy. The entry keeps its old name until the field is closed, so typing
    // does not make an undo step for each letter.
    std::string name = entry.name;
    const TextInputResult field = gui().add(
        TextInput{.bind = &name,
                  .horizontal = Align::Center,
                  .stretchy = true,
                  .quiet = true,
                  .zone = {.id = kNameIds | entry.node.index, .size = Size::Small, .width = kNameFieldWidth}});
    // A press is reported once, when the focus comes from another asset's field. Reported in each
    // frame of editing, it would switch the asset's export choice on and off while the user types.
    if (field.editing && !g_nameFocus.isSameHandle(entry.node)) {
        result.pressed = true;
        g_nameFocus = entry.node;
    }
    // Closing the field with the same text changes nothing. An emptied field gives the translated
    // placeholder name, so that a rename cannot leave the asset with the text that was just
    // cleared.
    if (field.closed && field.text != entry.name) {
        entry.name = field.text.empty() ? std::string(wqt::lookup("UnnamedAsset")) : field.text;
        entry.nameEdited = 1;
        entry.changed = true;
        result.nameChanged = true;
    }
    return result;
}

// Null when the node is no longer an asset in the list. The pointer leads into the panel's entries
// and is good only until they are rebuilt.
AssetEntry* findEntry(NodeRef node) {
    for (AssetEntry& entry : panel().entries)
        if (entry.node.isSameHandle(node)) return &entry;
    return nullptr;
}

void sendAssetEvent(const char* subtype) {
    analytics::sendAnalyticsEvent(analytics::Event("EXPORT", "Asset", "success", subtype));
}

/// Saves the asset as an asset of the local library under its name. Only the save sees it selected: the selection
/// and scope go back as they were, with no undo step.
void sendToLocalLibrary(const GuiAccessibleState& state, const AssetEntry& entry) {
    Editor& editor = *state.editor;
    std::optional<EditorXaGroup> group =
        EditorXaGroup::open(editor, "Will be canceled: export to local library", TransactionFlag::Exclusive);
    if (!group) return;
    // The save works on what is selected, so the asset is selected and the instance cache
    // refreshed before it. Afterwards both are put back in the same order: the scope, then the
    // cache that depends on it.
    const std::vector<ScopeElement> scope = editor.scopePath().elements;
    selectNodeInScope(editor, *group, entry.node);
    editor.updateInstanceCache();
    saveSelectionAsLocalAsset(state, entry.name, {});
    editor.setScopePathFlagged(*group, scope);
    editor.updateInstanceCache();
    group->rollback();
}

void guiSwatchPopover(const GuiAccessibleState& state, NodeRef node) {
    // The asset can be deleted or its scene replaced while the popover is open, in which case
    // nothing is drawn.
    AssetEntry* entry = findEntry(node);
    if (!entry || !state.editor) return;
    Editor& editor = *state.editor;
    const auto outer = gui().add(Col{.spacing = 0, .hugH = true, .hugV = true});
    const auto inner =
        gui().add(Col{.spacing = 2, .hugH = true, .hugV = true, .zone = {.padding = Insets::sides(9, 4, 9, 4)}});
    gui().addTitle(Heading{.label = LocString::format("Zq.Name_s", entry->name)});
    const bool free = !editor.isExclusiveGroupOpen();
    // Offered only in the multi-asset mode. There a press on the swatch changes the export choice,
    // while in the other mode the press itself selects the node.
    if (multiAssetMode() &&
        gui().add(
            Option{.icon = SvgIcon::ToolSelect, .label = "Action.SelectAsset.InViewport", .zone = {.enabled = free}})) {
        if (std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "Select and Frame")) {
            selectNodeInScope(editor, *group, node);
            raise(Signal::CameraFocusScope, 0);
            group->commit();
        }
    }
    if (gui().add(Option{.icon = SvgIcon::ClipboardCopy, .label = "Action.CopySettings"})) {
        meshio::ExportOptions copied = entry->record->exportOptions;
        // The asset's own options are merged over the defaults, so the copy also carries what the
        // asset had left unset. Later changes to the defaults do not alter what is pasted.
        meshio::ExportOptions complete = meshio::exportDefaults();
        complete.mergeFrom(copied);
        g_copiedSettings = complete;
        sendAssetEvent("copy-settings");
    }
    if (gui().add(Option{.icon = SvgIcon::ClipboardPaste,
                         .label = "Action.PasteSettings",
                         .zone = {.enabled = g_copiedSettings.has_value() && free}}) &&
        g_copiedSettings) {
        // Replaces the target's options as a whole instead of merging into them. The change is
        // committed right here and does not wait for the grid.
        entry->record.write().exportOptions = *g_copiedSettings;
        entry->changed = true;
        sendAssetEvent("paste-settings");
        commitEntries(editor, panel().entries);
    }
    if (gui().add(Option{
            .icon = SvgIcon::Delete, .label = "Action.Delete", .zone = {.enabled = editor.canOpenXaGroup(true)}})) {
        std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "Remove asset");
        if (!MORVANE_VERIFY(group.has_value(), "Cannot make an undo group to remove an asset")) return;
        group->checkpoint();
        sendAssetEvent("delete-asset");
        // Clears the asset record of the node and leaves the node itself in the graph. The panel's
        // copy of the entry stays until the next frame's rebuild, so `entry` can still be read
        // below.
        editor.graph().setAssetRecord(node, {});
        group->commit();
    }
    if (localAssetLibraryAvailable() && gui().add(Option{.icon = SvgIcon::ShadedCube,
                                                         .label = "Action.SendTo.AssetLibrary",
                                                         .zone = {.enabled = editor.canOpenXaGroup(true)}}))
        sendToLocalLibrary(state, *entry);
}

void guiOptionsPopover(const GuiAccessibleState& state) {
    {
        const auto row = gui().add(Row{.alignH = Align::Justify, .hugV = true});
        gui().add(Heading{.label = "Label.SupportAssets.Options", .zone = {.size = Size::XXSmall}});
        gui().add(CloseButton{.closePopup = true, .zone = {.size = Size::XSmall}});
    }
    gui().add(Divider{});
    const auto column = gui().add(Col{.spacing = 2, .hugV = true, .zone = {.width = kOptionsWidth}});
    {
        const auto row = gui().add(Row{.alignH = Align::Justify, .hugV = true});
        bool tooltip = settings::exportEstimatorTooltip.get();
        if (gui().add(Checkbox{.label = "Setting.AssetDisplayPolycountOnHover", .value = &tooltip}))
            settings::exportEstimatorTooltip.set(tooltip);
    }
    // False without an editor too. Both options below test it again after the press, since
    // chooseAll() uses the editor without a check.
    const bool free = state.editor && !state.editor->isExclusiveGroupOpen();
    // Goes through the assets of all pages, not just the page shown. Only records that differ are
    // written, so choosing all when all are chosen already makes no undo step.
    const auto chooseAll = [&](bool chosen) {
        for (AssetEntry& entry : panel().entries)
            if (entry.record->isChosen != chosen) {
                entry.record.write().isChosen = chosen;
                entry.changed = true;
            }
        commitEntries(*state.editor, panel().entries);
    };
    if (gui().add(Option{.label = "Action.Edit.SelectAll", .zone = {.enabled = free}}) && free) chooseAll(true);
    if (gui().add(Option{.label = "Action.Edit.DeselectAll", .zone = {.enabled = free}}) && free) chooseAll(false);
}

void guiSwatchGrid(const GuiAccessibleState& state) {
    PanelState& panelState = panel();
    std::vector<AssetEntry>& entries = panelState.entries;
    const bool multi = multiAssetMode();
    {
        const auto table = gui().add(Table{.columns = kGridColumns, .spacing = 8});
        // The page counts from zero: page 2 starts at entry 2 * kAssetsPerPage. The loop runs over
        // a full page of slots, so the table keeps its height when the last page is partly filled.
        const int first = panelState.page * kAssetsPerPage;
        for (int index = first; index < first + kAssetsPerPage; ++index) {
            if (index >= int(entries.size())) {
                // An empty slot of the page.
                const auto slot = gui().add(Panel{
                    .color = ColorToken::gray_200,
                    .rounding = kPlaceholderRounding,
                    .hittable = false,
                    .zone = {.id = kPlaceholderIds | uint64_t(index), .width = kSwatchSize, .height = kSwatchSize}});
                continue;
            }
            AssetEntry& entry = entries[size_t(index)];
            // In the multi-asset mode the highlight shows the export choice stored in the
            // document; otherwise it shows the selection in the scope.
            const bool selected = multi ? entry.record->isChosen
                                        : std::ranges::find(panelState.chosen, entry.node) != panelState.chosen.end();
            if (!_guiSwatch(state, entry, selected).pressed) continue;
            if (multi) {
                // Read before the loop below, which clears this entry along with the others. With
                // A and B chosen, a plain press on C leaves C alone, and a plain press on A leaves
                // none, because A was chosen before. With the modifier held, a press on A drops A
                // and keeps B.
                const bool was = entry.record->isChosen;
                // Asked of the binder, whose modifier holds with the controllers too, and whose button, while they
                // are in use, is labelled for it.
                if (!inputBinder().isDown(NamedInput::CommandModifier))
                    for (AssetEntry& other : entries)
                        if (other.record->isChosen) {
                            other.record.write().isChosen = false;
                            other.changed = true;
                        }
                entry.record.write().isChosen = !was;
                entry.changed = true;
            } else if (std::optional<EditorXaGroup> group = EditorXaGroup::open(*state.editor, "Select or Frame")) {
                // A press on the asset whose scope is already open brings the camera to it; a
                // press on another asset selects that one.
                if (entry.node == state.editor->scopeNode())
                    raise(Signal::CameraFocusScope, 0);
                else
                    selectNodeInScope(*state.editor, *group, entry.node);
                group->commit();
            }
        }
    }
    // Comes after the whole grid is drawn, so that a press that clears several choices, and a
    // rename in the same frame, become one undo step.
    commitEntries(*state.editor, entries);
    // Rounds up: a single entry beyond a full page makes a second page, and no entries make zero
    // pages.
    const int pages = (int(entries.size()) + kAssetsPerPage - 1) / kAssetsPerPage;
    const auto row = gui().add(Row{.alignH = Align::Justify, .hugV = true});
    const auto arrows = gui().add(Row{.hugV = true});
    // The arrows are disabled at the first and the last page, which is what keeps a step from
    // leaving the range.
    if (gui().add(ActionButton{.icon = SvgIcon::ChevronLeft,
                               .quiet = true,
                               .stretchy = true,
                               .zone = {.enabled = panelState.page > 0, .size = Size::Small}}))
        --panelState.page;
    if (gui().add(ActionButton{.icon = SvgIcon::ChevronRight,
                               .quiet = true,
                               .stretchy = true,
                               .zone = {.enabled = panelState.page < pages - 1, .size = Size::Small}}))
        ++panelState.page;
}

void guiGuide() {
    gui().add(Heading{.label = "Label.AssetWorkflowGuide",
                      .stretchy = true,
                      .zone = {.size = Size::Medium, .overflow = Overflow::Wrap}});
    gui().add(Spacer{.size = 16});
    constexpr const char* kTitles[] = {"Label.AssetWorkflowGuideStep1", "Label.AssetWorkflowGuideStep2",
                                       "Label.AssetWorkflowGuideStep3"};
    constexpr const char* kTexts[] = {"Text.AssetWorkflowGuideStep1", "Text.AssetWorkflowGuideStep2",
                                      "Text.AssetWorkflowGuideStep3"};
    // Titles and texts are paired by their place in the two arrays, while the steps shown to the
    // user count from 1.
    for (int step = 0; step < 3; ++step) {
        if (step > 0) gui().add(Divider{});
        const auto block = gui().add(Col{.spacing = 4, .hugV = true});
        gui().add(Body{.label = LocString::format("Label.Step_si", step + 1),
                       .color = StateTokens::all(ColorToken::gray_700),
                       .zone = {.size = Size::Small}});
        gui().add(Heading{
            .label = kTitles[step], .stretchy = true, .zone = {.size = Size::XSmall, .overflow = Overflow::Wrap}});
        gui().add(
            Body{.label = kTexts[step], .stretchy = true, .zone = {.size = Size::XSmall, .overflow = Overflow::Wrap}});
    }
}

/// Exports one asset or the scene at once, outside the queue, asking for a file when the destination is not known.
void _startExport(const GuiAccessibleState& state, meshio::ExportOptions options, const std::string& name,
                  bool destinationKnown) {
    // When `destinationKnown` is true the caller must have filled in `options.path`, since it is
    // read below without a check.
    Editor& editor = *state.editor;
    // Opened before the file dialog and held until the export ends, so no other edit can take the
    // document in between.
    std::optional<EditorXaGroup> group =
        EditorXaGroup::open(editor, std::string(kExportGroupName), TransactionFlag::Exclusive);
    if (!MORVANE_VERIFY(group.has_value(), "Unexpected")) return;
    if (!destinationKnown) {
        // An unset format is treated as usd, which decides the kind of file and the extensions
        // that the dialog offers.
        const meshio::FileFormat format = options.fileFormat.value_or(meshio::FileFormat::usd);
        const Path chosen = nativeExportFileDialog(meshio::formatKind(format), meshio::formatExtensions(format), name,
                                                   exportStartFolder());
        // Leaves before the last folder is remembered or a progress task is made, so a dismissed
        // dialog has no trace in the settings.
        if (!chosen.isValid()) return;
        options.path = chosen;
    }
    settings::lastExportedDir.set(options.path->parent().toString());
    // Built after the path is settled, since it is given the options as they are at this point.
    auto tracker = std::make_shared<meshio::ExportProgressTracker>(options);
    tracker->setCancellable(Cancellable());
    // Settling this promise ends the progress task. Without a coordinator a plain promise stands
    // in, so that the code at the end of the export is the same in both cases.
    auto done = std::make_shared<Promise<Unit>>(
        state.coordinator ? state.coordinator->_addProgressTask(tracker, "File.ExportProgress", kShowProgressAtOnce)
                          : Promise<Unit>());
    // The group moves into the callback, which outlives this function. Left in the local variable,
    // it would end on return while the export was still running.
    auto held = std::make_shared<EditorXaGroup>(std::move(*group));
    // An exception that ends the chain is reported under the export's name, since nobody waits for the result.
    panel().singleExport = observeFuture(
        runExport(editor, options, tracker).thenValue([done, held, name, destinationKnown](Result result) {
            // Runs when the export has a result, whether it succeeded or not. It reports the
            // result first, then ends the progress task, and last commits the group, after which
            // the document can be edited again.
            toastResult(
                result,
                destinationKnown ? LocString::format("File.ToastExportOk_s", name) : LocString("File.ToastExportOk"),
                "File.ToastExportCanceled");
            done->setValue();
            held->commit();
            return result;
        }),
        "_startExport");
}

bool singleExportRunning() {
    const auto& running = panel().singleExport;
    // A future that is ready belongs to an export that has ended, so the buttons come back without
    // anyone clearing `singleExport`.
    return running && running->valid() && !running->isReady();
}

// The create button comes first, in both modes. Then the multi-asset mode shows one button that
// sends the chosen assets to the queue and returns, while the other mode shows a button for the
// selected asset, if there is one, and one for the selection or the whole scene.
void guiActionArea(const GuiAccessibleState& state) {
    Editor& editor = *state.editor;
    PanelState& panelState = panel();
    const std::vector<NodeRef>& chosen = panelState.chosen;
    const NodeGraph& graph = editor.graph();
    const auto actionButton = [](LocString label, bool enabled, Button::Variant variant = Button::Variant::Accent) {
        return gui().add(Button{.label = std::move(label),
                                .variant = variant,
                                .stretchy = true,
                                .zone = {.enabled = enabled, .size = Size::Medium}});
    };
    gui().add(Divider{});
    if (chosen.size() == 1 && !assets::isAsset(graph, chosen.front())) {
        // A node that can be an asset becomes one itself. One that cannot is put into a new group
        // that becomes the asset, if grouping is possible. In the remaining cases the button is
        // drawn disabled, so the layout does not jump as the selection changes.
        if (canBeAsset(graph, chosen.front())) {
            if (actionButton("Action.AssetCreate", true))
                if (std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "Create asset")) {
                    group->checkpoint();
                    createAsset(editor, chosen.front());
                    group->commit();
                }
        } else if (assets::canGroupIntoAsset(graph, chosen.front())) {
            if (actionButton("Action.AssetGroupAndCreate", true)) groupAndCreateAsset(editor, chosen);
        } else {
            actionButton("Action.AssetCreate", false);
        }
    } else if (chosen.size() > 1 &&
               std::ranges::all_of(chosen, [&](NodeRef node) { return assets::canGroupIntoAsset(graph, node); })) {
        if (actionButton("Action.AssetGroupAndCreate", true)) groupAndCreateAsset(editor, chosen);
    } else {
        actionButton("Action.AssetCreate", false);
    }

    const std::string scene = exportSceneName(&editor);
    if (multiAssetMode()) {
        gui().add(Divider{});
        // A busy queue blocks another batch, and so does an open group, since an export needs the
        // document to itself.
        const bool allowed = !ExportQueue::instance().isBusy() && editor.canOpenXaGroup(true);
        std::vector<Path> valid;
        int chosenCount = 0;
        bool invalid = false;
        for (const AssetEntry& entry : panelState.entries) {
            if (!entry.record->isChosen) continue;
            ++chosenCount;
            // The destination is worked out from the asset's folder, its name and the scene's
            // name, with an empty path when the asset has none stored. The same call is made again
            // when the assets are queued, so both must be given the same inputs.
            const Path path = assetOutputPath(entry.record->exportOptions.path.value_or(Path()), entry.name, scene);
            if (isValidExportPath(path)) {
                valid.push_back(path);
                continue;
            }
            // Shown for as long as the asset has no destination: the toaster keeps one toast of a text, and renews it.
            showToast(ToastVariant::Negative, "Export.InvalidAssetPath");
            // One asset without a destination blocks the whole batch. With three chosen and one
            // invalid, the label still counts three but the button is disabled.
            invalid = true;
        }
        const LocString label = chosenCount == 0   ? LocString("Export.NoAssetsChosen")
                                : chosenCount == 1 ? LocString("Export.OneAssetsChosen")
                                                   : LocString::format("Export.MultipleAssetsChosen_i", chosenCount);
        if (actionButton(label, !valid.empty() && !invalid && allowed)) {
            // Paths in memory are looked up among the in-memory files, the others on disk. The
            // count is handed to the prompt.
            const auto existing = std::ranges::count_if(valid, [](const Path& path) {
                return path.root() == PathRoot::InMemory ? InMemoryFile::exists(path) : path.isFile();
            });
            setExistingExportFileCount(int(existing));
            // The prompt opens only if files would be overwritten and the user wants to be asked.
            // Otherwise Confirm is raised directly, and reactToOverwritePrompt() handles it as if
            // the user had agreed.
            raise(Signal::ExportOverwriteMenu,
                  existing > 0 && settings::exportOverwriteAsk.get() ? DialogAction::Open : DialogAction::Confirm);
        }
        return;
    }

    // An export started from here runs outside the queue, so it is checked for on its own besides
    // the undo group.
    const bool idle = editor.canOpenXaGroup(true) && !singleExportRunning();
    if (chosen.size() == 1 && assets::isAsset(graph, chosen.front())) {
        if (const std::optional<AssetEntry> entry = assets::getAssetEntry(graph, chosen.front())) {
            meshio::ExportOptions options = entry->record->exportOptions;
            // Works on a copy: the resolved path goes to the export and is not stored in the
            // asset.
            options.path = assetOutputPath(options.path.value_or(Path()), entry->name, scene);
            if (actionButton("Export.ConfirmChosenAsset", idle && isValidExportPath(*options.path)))
                _startExport(state, options, entry->name, true);
        }
    }
    gui().add(Divider{});
    meshio::ExportOptions options = meshio::exportDefaults();
    const exporter::ExportPolygonCounts counts = exporter::countExportPolygons(editor.instanceCache(), options);
    // With something selected, only the selection is exported and counted; with nothing selected,
    // all layers are. The label of the button follows the same choice.
    const bool selection = counts.selectedTriangles > 0 || counts.selectedMeshes > 0;
    options.content = selection ? meshio::Content::Selection : meshio::Content::AllLayers;
    const uint64_t triangles = selection ? counts.selectedTriangles : counts.triangles;
    const uint64_t models = selection ? counts.selectedMeshes : counts.meshes;
    // For vdb only the triangles counted make the export worthwhile. With no triangles and two
    // meshes, usd enables the button and vdb does not.
    const bool something = options.fileFormat == meshio::FileFormat::vdb ? triangles > 0 : triangles + models > 0;
    if (actionButton(selection ? "Export.ConfirmSelected" : "Export.ConfirmAll", something && idle,
                     Button::Variant::Secondary))
        _startExport(state, options, scene, false);
}

/// The chosen assets go to the queue once the user has agreed to what happens to existing files.
void reactToOverwritePrompt(const GuiAccessibleState& state) {
    if (g_signals.payload<DialogAction>(Signal::ExportOverwriteMenu) != DialogAction::Confirm) return;
    // Listed from the document again rather than taken from the panel, so the queue gets the
    // choices and names that were committed.
    const assets::AssetList list = assets::listAssets(state.editor->graph());
    const std::string scene = exportSceneName(state.editor);
    std::vector<ExportQueueItem> items;
    std::vector<Path> paths;
    for (const AssetEntry& entry : list.entries) {
        if (!entry.record->isChosen) continue;
        ExportQueueItem& item = items.emplace_back(ExportQueueItem{.kind = ExportQueueItem::Kind::Asset,
                                                                   .node = entry.node,
                                                                   .name = entry.name,
                                                                   .options = entry.record->exportOptions});
        // Added in the same pass as the item, so that paths[i] belongs to items[i] in the loop
        // below. Skipping an asset has to skip both.
        paths.push_back(assetOutputPath(item.options.path.value_or(Path()), entry.name, scene));
    }
    // All paths are handed over together, before any item is queued, so the queue gets the
    // versioned names.
    if (settings::exportOverwriteMode.get() == 1) versionUpExportPaths(paths);
    for (size_t i = 0; i < items.size(); ++i) {
        if (!isValidExportPath(paths[i])) continue;
        items[i].options.path = paths[i];
        // The item is moved out here, so its path must be set before. An item without a valid path
        // is left behind and not queued.
        ExportQueue::instance().push(std::move(items[i]));
    }
    // Takes the place of Confirm, which would otherwise queue the same assets again in the next
    // frame.
    raise(Signal::ExportOverwriteMenu, DialogAction::Close);
}

// Constructed when the program starts, which ties this panel to its menu entry without other code
// naming the class.
const SupportPanelRegistration kRegistration{
    SupportMenu::Asset, []() -> std::unique_ptr<IGuiSupport> { return std::make_unique<GuiSupportAsset>(); }};

} // namespace

void clearAssetThumbnails() {
    // A render under way goes on; its picture is shown once it is written.
    const std::lock_guard lock(g_thumbnailMutex);
    // Entries being rendered stay. Without them anyThumbnailRendering() would report none, and the
    // grid could start a second still into the same file.
    std::erase_if(g_thumbnails, [](const auto& entry) { return entry.second.state != ThumbnailState::Rendering; });
}

// Returns true in the frame in which the close button is pressed, and leaves the closing to the
// caller. The options popover gets its own copy of `state`.
bool GuiSupportAsset::guiHeader(const GuiAccessibleState& state, LocString label, SvgIcon icon, bool closable,
                                float width) {
    bool closed = false;
    const auto column = zgui::gui().add(Col{.spacing = 0, .hugV = true, .zone = {.width = width}});
    {
        const auto row = zgui::gui().add(
            Row{.spacing = 0, .alignH = Align::Justify, .hugV = true, .zone = {.padding = Insets::all(8)}});
        {
            const auto title = zgui::gui().add(
                Row{.spacing = 10, .hugH = true, .hugV = true, .zone = {.padding = Insets::sides(4, 0, 4, 0)}});
            zgui::gui().add(Icon{.icon = icon});
            zgui::gui().add(Heading{.label = label, .zone = {.size = Size::XXSmall}});
        }
        const auto end = zgui::gui().add(Row{.spacing = 4, .alignH = Align::End, .hugV = true});
        zgui::gui().add(ActionButton{.icon = SvgIcon::MoreHorizontal,
                                     .quiet = true,
                                     .zone = {.size = Size::Small,
                                              .popover = Popover{.content = [state] { guiOptionsPopover(state); },
                                                                 .placement = Placement::BelowStart,
                                                                 .open = opensOn(TriggerEvent::OnPrimaryRelease)}}});
        zgui::gui().add(Message{.message = makeInfoMessage(label, "Label.SupportAssets.Tooltip", 192)});
        if (closable && zgui::gui().add(CloseButton{})) closed = true;
    }
    zgui::gui().add(Divider{});
    return closed;
}

void GuiSupportAsset::gui(const GuiAccessibleState& state) {
    PanelState& panelState = panel();
    // Emptied before the early return, so that no nodes of a closed document remain chosen.
    panelState.chosen.clear();
    if (panelState.reset) clearAssetThumbnails();
    if (!state.editor || !state.editor->hasDocument()) return;
    Editor& editor = *state.editor;

    // Rebuilt from the document in every frame, keeping what each asset's thumbnail checks learned.
    assets::AssetList list = assets::listAssets(editor.graph());
    for (AssetEntry& entry : list.entries)
        for (const AssetEntry& old : panelState.entries)
            // The last frame's entries may name the nodes of a scene that another has since replaced.
            if (old.node.isSameHandle(entry.node)) {
                // Entries fresh from the document know nothing of earlier file checks. Without
                // this the interval would not hold, and each frame would ask for the file and
                // reload its texture.
                entry.lastScreenshotCheck = old.lastScreenshotCheck;
                // After a reset the file's time is forgotten but the time of the last check is
                // kept, so the picture is compared anew at the next check that the interval
                // allows.
                entry.screenshotTime = panelState.reset ? AssetEntry::kNever : old.screenshotTime;
            }
    panelState.entries = std::move(list.entries);
    panelState.reset = false;
    // Cleared before the grid is drawn, which allows one new still in this frame.
    panelState.renderStarted = false;
    panelState.chosen = selectedChildrenOfScope(editor);

    {
        const auto outer = zgui::gui().add(Col{.spacing = 0, .hugV = true});
        const auto inner =
            zgui::gui().add(Col{.spacing = 8, .hugV = true, .zone = {.padding = Insets::sides(12, 0, 12, 0)}});
        zgui::gui().add(Spacer{.size = 4});
        if (!panelState.entries.empty()) {
            guiSwatchGrid(state);
            zgui::gui().add(Divider{});
            // The control edits this local copy, and the setting is written only in a frame in
            // which the control reports a change.
            Path folder = meshio::assetExportPath();
            if (guiAssetExportPath(folder)) settings::assetExportPath.set(folder.toString());
        } else {
            guiGuide();
        }
        guiActionArea(state);
        zgui::gui().add(Spacer{.size = 4});
    }
    // Comes after the grid has committed its edits, so the assets listed there include the choices
    // made in this frame.
    reactToOverwritePrompt(state);
}

void GuiSupportAsset::onFrameEnd(const GuiAccessibleState& state) {
    ExportQueue::instance().update(state);
}

void requestAssetListRebuild() {
    // Only sets the flag. The clearing and the new listing happen in the next gui() call, and the
    // flag stays up until a document is there to list.
    panel().reset = true;
}

} // namespace zq
