/*
 * Brings one asset found by the shape search into the current scope, as sculpt layers or as a
 * model. importFoundAsset opens the transaction group, records the nodes that a swap would
 * replace, and starts a chain of futures that fetches the asset. A volume is decoded on the sculpt
 * thread and then placed on the main thread, while a mesh is imported and placed entirely on the
 * main thread. One ImportTask, shared by the steps, carries the request and the open group, and
 * the last step moves it out so that the group closes when that step ends. documentChanged stands
 * apart from this chain.
 */
#include "editor/shapesearch/FoundAssetImport.h"

#include <memory>

#include "editor/document/stores/ModelImport.h"
#include "editor/editing/Editor.h"
#include "editor/editing/status/ActionAvailability.h"
#include "editor/settings/EditingSettings.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "editor/tools/Coordinator.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/analytics/Uuid.h"
#include "engine/core/Log.h"
#include "engine/core/PoseValidation.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/core/async/Try.h"
#include "exchange/options/ImportOptions.h"
#include "exchange/volumes/VdbImport.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "ui/signals/Signal.h"
#include "ui/widgets/notices/Feedback.h"

namespace zq::shape_search {

using morvane::Future;
using morvane::Path;
using morvane::Pose;
using morvane::Result;

namespace {

using ImportedVolumes = morvane::ResultOf<std::vector<volumeio::SculptStateAndInstances>>;

/// What travels from the start of an import to its end; its group commits when the last of it goes.
struct ImportTask {
    // Plain pointers, used again when the file has arrived: the editor and a coordinator that is
    // not null must still exist then.
    ImportContext context;
    // A copy, so the caller's request may go as soon as importFoundAsset returns; only the flag
    // behind importDone must live on.
    FoundAssetImport request;
    // Empty until importFoundAsset has opened the group, engaged in every later step; the placing
    // functions dereference it without a test.
    std::optional<EditorXaGroup> group;
    // Filled for every import but read only for a swap.
    std::vector<NodeRef> swapTargets;
    std::string contextId;
    // The searched node's pose times the match's, in the coordinates of the scope.
    Pose placement;
};

// The context id must be set before the first call: it is the same in the "start" event and in the
// "success" or "error" that follows, which ties the events of one import together.
void sendImportEvent(const ImportTask& task, const char* type) {
    morvane::analytics::Event event("AUTHORING", "SearchByShape", type, "import");
    event.add("event.context_guid", std::optional<std::string>(task.contextId));
    event.add("x4r.as_morvane", std::optional<bool>(task.request.asVolume), morvane::analytics::kDimensionsScope);
    event.add("x4r.swap_original_with_imported", std::optional<bool>(task.request.swap),
              morvane::analytics::kDimensionsScope);
    morvane::analytics::sendAnalyticsEvent(event);
}

// Reads a setting, so it is called on the main thread; the volume import takes the colour there
// and hands it to the sculpt thread as a value.
meshio::FallbackColor lastPickedColour() {
    const morvane::color3 picked = morvane::settings::lastPickedSrgb.get();
    return {picked.r, picked.g, picked.b};
}

bool fileExists(const Path& path) {
    return !path.empty() && path.isFile();
}

/// A download that does not import, such as a page that a proxy answered with in place of the file, is not kept: the
/// cache would give it again to every later import, and the asset would never come. A file of the user's own library
/// stays.
void dropUnimportableDownload(const Path& path, const morvane::LocId& error) {
    // An aborted import says nothing about the file, so the download is kept. The test for the
    // cache folder is what protects the user's own library files from the deletion below.
    if (error.is(Result::aborted().id()) || !path.isWithin(cacheRoot())) return;
    morvane::logWarning("[ShapeSearch] The downloaded {} does not import and is dropped from the cache",
                        path.filename());
    // A failed deletion is only logged, since the caller reports the import error itself.
    if (!path.deleteFile()) morvane::logWarning("[ShapeSearch] Could not delete {}", path);
}

// With five children of which two are selected this gives those two, with none selected all five,
// and for an empty scope an empty list. Only direct children of the scope count, so a selection
// deeper down does not narrow the list.
std::vector<NodeRef> swapTargets(const Editor& editor) {
    std::vector<NodeRef> selected, all;
    for (const NodeRef child : editor.graph().children(editor.scopeNode())) {
        all.push_back(child);
        if (editor.graph().isSelected(child)) selected.push_back(child);
    }
    return selected.empty() ? all : selected;
}

/// `copy` is the repetition copy that is selected.
void finishWithMoveTool(ImportTask& task, NodeRef node, int32_t copy = 0) {
    // Without a coordinator, or where the Move tool is not available, the current tool stays and
    // the node is still selected.
    if (Coordinator* coordinator = task.context.coordinator; coordinator && coordinator->toolAvailable(ToolName::Move))
        coordinator->setTool(ToolName::Move);
    // The selection is made through the import's group, so this must run before the task is
    // destroyed. A null node leaves the selection as it is.
    if (node) task.context.editor->selectNode(*task.group, {.node = node, .copy = copy});
}

/// The fetched volume file as sculpt data, made on the sculpt thread.
ImportedVolumes loadFoundVolume(const ImportTask& task, morvane::SculptLayerManager& layers,
                                const meshio::FallbackColor& fallback, const Path& path) {
    // The fetch can complete with a path that has no file behind it, and this turns that case into
    // an error before the importer sees it.
    if (!fileExists(path))
        return Result::internalErrorFmt("[ShapeSearch] Failed to download asset {}", task.request.match.meshPath);
    const meshio::ImportMorvaneOptions options{.path = path,
                                               .axisConvention = meshio::AxisConvention::ForceZUp_XRight_YForward,
                                               .unit = meshio::Unit::Meters,
                                               .fallbackColor = fallback};
    auto tracker = std::make_shared<meshio::ImportProgressTracker>(options);
    // A failure travels on as the result and is shown by failVolume on the main thread; here only
    // the bad download is dealt with.
    ImportedVolumes imported = volumeio::importVdb(options, tracker, layers);
    if (!imported.ok()) dropUnimportableDownload(path, imported.error());
    return imported;
}

void failVolume(ImportTask& task, const morvane::LocId& error) {
    morvane::logSevere("[ShapeSearch] Failed to load vdb: {}", error.text());
    toastResultError(error);
    sendImportEvent(task, "error");
}

void placeFoundVolume(ImportTask& task, ImportedVolumes loaded) {
    if (!loaded.ok()) return failVolume(task, loaded.error());
    // A file can be read without error and still hold no volume. Nothing has been changed in the
    // scene at this point, so a swap keeps its targets.
    if (loaded->empty()) {
        morvane::logSevere("[ShapeSearch] Did not extract any sculpt data from vdb");
        toastResultError("File.ToastMorvaneLoadFailed");
        sendImportEvent(task, "error");
        return;
    }
    Editor& editor = *task.context.editor;
    std::vector<SculptVolumeInstances> items;
    for (volumeio::SculptStateAndInstances& volume : *loaded) {
        std::vector<Pose> poses;
        // Each instance pose is relative to the asset, so the placement goes on the left. With
        // pure translations, a placement of (1, 2, 0) and an instance at (0, 0, 3) give (1, 2, 3).
        for (const Pose& instance : volume.instances)
            poses.push_back(task.placement * instance);
        // Takes the state and name out of the loaded volume, whose instances were read just
        // before; it must not be used afterwards.
        items.push_back({.state = std::move(volume.state), .poses = std::move(poses), .name = std::move(volume.name)});
    }
    std::vector<Future<bool>> filled;
    // The group node gets the identity because the placement is already in every item's pose and
    // would otherwise count twice. For a swap no futures are asked for, so the list stays empty
    // and the camera step below is skipped.
    const NodeRef group = editor.addGroup(*task.group, Pose::identity(), items, editor.getActiveMaterial(),
                                          task.request.swap ? nullptr : &filled);
    // Returns before the swap deletes anything, so the old nodes remain when no group could be
    // made.
    if (!group) {
        morvane::logSevere("[ShapeSearch] Failed to create nodes for morvane");
        sendImportEvent(task, "error");
        return;
    }
    // As after a mesh import, the camera frames the scope that now holds the asset, once its layers have their shape.
    // A swap puts the asset where the replaced nodes were, and the camera stays.
    if (!filled.empty())
        morvane::collectAll(std::move(filled)).via(morvane::mainThreadExecutor()).thenValue([](auto&&) {
            raise(Signal::CameraFocusScope, 0);
        });
    if (task.request.swap) {
        NodeGraph& graph = editor.graph();
        task.group->checkpoint();
        // The new group can take over symmetries and repetitions only from a single replaced node;
        // with several there is no one set to copy. They are read here because the loop below
        // deletes the node.
        if (task.swapTargets.size() == 1) {
            graph.setSymmetries(group, graph.getSymmetries(task.swapTargets.front()));
            graph.setRepetitions(group, graph.getRepetitions(task.swapTargets.front()));
        }
        // The targets were listed before the new group was added, so the group is not among them,
        // even when the swap replaces every child of the scope.
        for (const NodeRef target : task.swapTargets)
            graph.deleteNode(target);
    }
    finishWithMoveTool(task, group);
    if (task.request.importDone) *task.request.importDone = true;
    sendImportEvent(task, "success");
}

Result placeFoundMesh(ImportTask& task, const Path& path) {
    if (!fileExists(path)) {
        // A mesh that did not arrive is shown as a volume that did not arrive is.
        const morvane::LocId error =
            Result::internalErrorFmt("[ShapeSearch] Failed to download asset {}", task.request.match.meshPath);
        toastResultError(error);
        return error;
    }
    // The axis convention and unit are those of loadFoundVolume, so the same placement serves both
    // kinds of file.
    meshio::ImportOptions options{.path = path,
                                  .axisConvention = meshio::AxisConvention::ForceZUp_XRight_YForward,
                                  .unit = meshio::Unit::Meters,
                                  .subdivideAdaptive = false,
                                  .subdivideIterations = 0,
                                  .subdivideDensity = 512.0f,
                                  .merge = true,
                                  .colorSource = meshio::ColorFormat::None,
                                  .expectedColorEncoding = meshio::ColorEncoding::Linear,
                                  .fallbackColor = lastPickedColour(),
                                  .canonize = true,
                                  .adjustTopLevelXForm = true,
                                  .optimizeForRendering = true,
                                  .keepUsdSnapshot = true,
                                  .asMorvane = false};
    ImportedModels imported = ModelBigData::addImportedModels(options);
    if (!imported.ok()) {
        dropUnimportableDownload(path, imported.error());
        const morvane::LocId error =
            Result::internalErrorFmt("Shape search failure to ImportModel {}", imported.error().text());
        toastResultError(error);
        if (!task.request.swap) sendImportEvent(task, "error");
        return error;
    }
    Editor& editor = *task.context.editor;
    // Checked before anything is replaced, also for a swap, whose model would take the replaced node's place.
    if (!scopeTakesSceneNodes(editor)) {
        const morvane::LocId error = Result::internalError("Cannot add the models here");
        toastResultError(error);
        sendImportEvent(task, "error");
        return error;
    }
    NodeGraph& graph = editor.graph();
    NodeRef node;
    // Stays 0 unless a single node is swapped in place while selected. A negative selection index
    // also becomes 0, so -1 gives copy 0 and 3 gives copy 3.
    int32_t selectedCopy = 0;
    // A single target is converted in place instead of being deleted. This needs a model to put
    // into it, hence the test for an empty import.
    if (task.request.swap && task.swapTargets.size() == 1 && !imported->empty()) {
        morvane::logInfo("[ShapeSearch] swap");
        task.group->checkpoint();
        const NodeRef target = task.swapTargets.front();
        // Symmetries and repetitions are read before the node changes its type and written back
        // once it holds the model and its pose.
        const auto symmetries = graph.getSymmetries(target);
        const auto repetitions = graph.getRepetitions(target);
        // The model takes the place of the copy that was selected, when one was.
        if (graph.isSelected(target)) selectedCopy = std::max(graph.selectIdx(target), 0);
        // The children are gathered first so that nothing is deleted while the scope's list is
        // being walked.
        std::vector<NodeRef> children;
        for (const NodeRef child : graph.children(target))
            children.push_back(child);
        for (const NodeRef child : children)
            graph.deleteNode(child);
        // The node keeps its reference and its parent, and becomes the model.
        graph.changeType(target, NodeType::Model);
        graph.setModel(target, imported->front().model);
        graph.setLocalPose(target, zq::sanitizePose(task.placement));
        graph.setSymmetries(target, symmetries);
        graph.setRepetitions(target, repetitions);
        node = target;
    } else {
        if (task.request.swap) {
            morvane::logInfo("[ShapeSearch] swap multiple selection");
            task.group->checkpoint();
            for (const NodeRef target : task.swapTargets)
                graph.deleteNode(target);
        }
        // The imported models are moved into the call, so `imported` must not be read after it.
        node = editor.addModels(*task.group, task.placement, std::move(imported).value());
        // As after a mesh import from the file menu, the camera frames the scope that now holds the model.
        if (!task.request.swap) raise(Signal::CameraFocusScope, 0);
    }
    if (task.request.swap && task.request.importDone) *task.request.importDone = true;
    finishWithMoveTool(task, node, selectedCopy);
    sendImportEvent(task, "success");
    return {};
}

} // namespace

Result importFoundAsset(const ImportContext& context, ShapeSearchEngine& engine, const FoundAssetImport& request) {
    ImportTask task{.context = context,
                    .request = request,
                    .group = {},
                    .swapTargets = {},
                    .contextId = {},
                    .placement = request.queryPose * request.match.pose};
    // The null test comes first because the second test goes through the editor. Returning here
    // leaves the scene untouched and sends no event.
    if (!context.editor || !context.editor->canOpenXaGroup(true))
        return Result::internalError("[ShapeSearch] How did this operation start while there was other pending work?");
    task.group = EditorXaGroup::open(*context.editor, kImportStepName, TransactionFlag::Exclusive);
    if (!task.group)
        return Result::internalError("[ShapeSearch] How did this operation start while there was other pending work?");
    // Taken when the import starts, so a change of selection during the download does not change
    // what a swap replaces.
    task.swapTargets = swapTargets(*context.editor);
    morvane::analytics::Uuid contextId;
    morvane::analytics::Uuid::generate(contextId.bytes.data());
    task.contextId = contextId.toString();
    sendImportEvent(task, "start");

    // Both continuations of the volume chain need the task, on different threads but one after the
    // other, so they share one object. `task` is moved from and must not be used below.
    auto shared = std::make_shared<ImportTask>(std::move(task));
    if (request.asVolume) {
        morvane::SculptLayerManager& layers = context.editor->sculptLayers();
        engine.fetchAsset(request.match.meshPath, AssetKind::Volume, request.match.source == AssetSource::Local)
            .via(layers.executor())
            .thenValue([shared, &layers, fallback = lastPickedColour()](const Path& path) {
                return loadFoundVolume(*shared, layers, fallback, path);
            })
            .via(morvane::mainThreadExecutor())
            .thenTry([shared](morvane::Try<ImportedVolumes>&& loaded) {
                // The task goes here, on the main thread, so that its group closes there.
                ImportTask task = std::move(*shared);
                // Failures come in two forms: an exception held by the Try, handled here, and an
                // error inside the ImportedVolumes, which placeFoundVolume handles. Both end in
                // failVolume.
                if (loaded.hasException())
                    return failVolume(task,
                                      Result::internalErrorFmt("{}", morvane::describeException(loaded.exception())));
                placeFoundVolume(task, std::move(loaded).value());
            });
    } else {
        engine.fetchAsset(request.match.meshPath, AssetKind::Mesh, false)
            .via(morvane::mainThreadExecutor())
            .thenTry([shared](morvane::Try<Path>&& path) {
                // Moved out for the same reason as in the volume branch: the group ends with this
                // callback, on the main thread.
                ImportTask task = std::move(*shared);
                const Result result =
                    path.hasValue()
                        ? placeFoundMesh(task, path.value())
                        : Result(Result::internalErrorFmt("{}", morvane::describeException(path.exception())));
                // placeFoundMesh has already shown its own toast when it returns an error, so its
                // result is only logged here.
                if (!result.ok()) morvane::logSevere("[ShapeSearch] {}", result.error().text());
            });
    }
    return {};
}

bool documentChanged(const Editor& editor) {
    // One remembered id for the whole process, whichever editor is passed. The first call only
    // records it: documents A, A, B, B in turn give false, false, true, false.
    static std::optional<EditorDocumentId> seen;
    if (!seen) {
        seen = editor.documentId();
        return false;
    }
    if (*seen == editor.documentId()) return false;
    seen = editor.documentId();
    return true;
}

} // namespace zq::shape_search
