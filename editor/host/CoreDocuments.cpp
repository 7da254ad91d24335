#include <chrono>
#include <ctime>

#include "editor/camera/OrbitCamera.h"
#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/clipboard/ClipboardEntry.h"
#include "editor/editing/clipboard/MaterialStrategy.h"
#include "editor/editing/status/ActionAvailability.h"
#include "editor/files/DocumentFiles.h"
#include "editor/host/Core.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/ChangedFileDialog.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/tools/commands/ProgressTasks.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/async/ThreadPoolExecutor.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "engine/window/dialogs/SystemDialogs.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/notices/Feedback.h"

// Opening and saving the one document: the commands of the menus and shortcuts, with their dialogs and messages.

namespace zq {
namespace {

constexpr std::string_view kSceneExtension = ".zelt";
constexpr std::string_view kOlderSceneExtension = ".vrio";

/// "Untitled" and the local time, to the second, in a form that may stand in a file name.
std::string defaultDocumentName() {
    const std::time_t now = std::chrono::system_clock::to_time_t(Clock::wallTime());
    std::tm local{};
    localtime_r(&now, &local);
    const auto field = [](const char* format, const std::tm& time) {
        char text[8];
        std::strftime(text, sizeof(text), format, &time);
        return std::string(text);
    };
    return fmt::format("{}{}", LocId("FileBrowser.Untitled").text(),
                       LocId::format("FileBrowser.DateSuffix_ssssss", field("%Y", local), field("%m", local),
                                     field("%d", local), field("%H", local), field("%M", local), field("%S", local))
                           .text());
}

/// The path that the user picks in the save dialog, which starts in `folder` with `name`; invalid when cancelled. The
/// headset shows no desktop dialog: there, unless the dialog is asked for, the scene goes to `name` in `folder` under
/// the first name that no file has yet.
Path chooseScenePath(const Path& folder, const std::string& name, bool forceDialog) {
    if (forceDialog || !isVrActive()) return nativeSaveFileDialog(folder, name);
    return (folder / name).withExtension(kSceneExtension).uniqueSibling();
}

/// A load or import of a scene as the analytics system sees it: sent as it starts, ended with its outcome.
std::shared_ptr<morvane::analytics::Event> startDocumentEvent(const char* subtype) {
    auto event = std::make_shared<morvane::analytics::Event>("DOCUMENTS", "Scene", "start", subtype);
    event->add("event.context_guid", std::optional<morvane::analytics::Uuid>(morvane::analytics::Uuid()));
    morvane::analytics::sendAnalyticsEvent(*event);
    return event;
}

/// An open that was cancelled shows nothing.
void reportDocumentFailure(const LocString& error, morvane::analytics::Event& event) {
    logWarning("Opening failed: {}", error);
    toastResultError(error);
    morvane::analytics::endAnalyticsEvent(event, error.is("Error.Aborted") ? "cancel" : "error");
}

/// A scene that is being pasted into the document. Its group commits when it goes, so the paste is one undo step.
struct SceneImport {
    std::optional<EditorXaGroup> group;
    ClipboardEntryRef entry;
    std::unique_ptr<MaterialStrategy_AskUser> strategy;
    Future<Result> layers;
    /// What the layers' reading gave, once it has ended.
    std::optional<Result> layersRead;
    /// Read, and shown by the sculpt thread; its progress has ended.
    bool cameIn = false;
    std::shared_ptr<Promise<Unit>> progress;
    std::shared_ptr<morvane::analytics::Event> event;
};

/// Whether the scene has come in: its layers read and the sculpt thread done with them. The progress ends then, so
/// the question about its materials stands alone.
bool sceneHasComeIn(const Editor& editor, SceneImport& import) {
    if (import.cameIn) return true;
    // The layers are pasted with what they hold, so they must all have been read first.
    if (!import.layersRead) {
        if (!import.layers.isReady()) return false;
        import.layersRead = import.layers.get();
    }
    const SculptLayerManager& sculpting = editor.sculptLayers();
    if (sculpting.pendingJobCount() != 0 || !sculpting.checkQueuesEmpty()) return false;
    import.progress->setValue({});
    return import.cameIn = true;
}

/// One frame of an import: true once it has ended, pasted or not.
bool stepSceneImport(Editor& editor, SceneImport& import) {
    const bool arrives = !import.cameIn;
    if (!sceneHasComeIn(editor, import)) return false;
    if (arrives && !*import.layersRead) {
        reportDocumentFailure(import.layersRead->error(), *import.event);
        return true;
    }
    if (!scopeTakesSceneNodes(editor)) {
        const LocId refusal = Result::internalError("Cannot add the scene here");
        // Once the scene has come in, its reading has been told as done.
        if (arrives)
            reportDocumentFailure(refusal, *import.event);
        else
            toastResultError(refusal);
        return true;
    }
    if (arrives) morvane::analytics::endAnalyticsEvent(*import.event, "success");
    if (!import.strategy->isDecided()) {
        import.strategy->gui();
        return false;
    }
    editor.pasteClipboard(*import.group, *import.entry, import.strategy.get());
    showToast(ToastVariant::Informative, LocId("Message.ImportSceneOk"));
    import.group.reset();
    return true;
}

/// The names of the layer nodes that show these layers, as the outliner shows them.
std::string layerNamesOf(const NodeGraph& graph, const std::vector<const SculptLayer*>& layers) {
    std::string names;
    graph.forEachNode([&](NodeRef node) {
        if (graph.type(node) != NodeType::Layer) return;
        const FormBigDataEntry* form = graph.getForm(node).get();
        if (!form || !form->layer || std::ranges::find(layers, form->layer.get()) == layers.end()) return;
        names += fmt::format("{}{}", names.empty() ? "" : ", ", graph.getDisplayName(node));
    });
    return names;
}

std::string fileNameOf(const Path& path) {
    const std::string text = path.toString();
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

} // namespace

DocumentServices Core::documentServices() const {
    return {.layers = m_services.layers, .jobs = m_services.background};
}

std::optional<Path> Core::chooseSaveTarget(SaveRequest request) {
    const EditorDocumentId& id = m_editor.documentId();
    using Type = EditorDocumentId::Type;
    const auto inFolderOf = [this](const Path& path) {
        const Path folder = path.parent();
        return folder.root() != PathRoot::InMemory && folder.isDirectory() ? folder : m_editor.getSaveFolder();
    };
    switch (id.type) {
        case Type::Untitled:
            return chooseScenePath(m_editor.getSaveFolder(), defaultDocumentName(), request.forceDialog);
        case Type::Autosave:
            if (id.autosaveMetadata && id.autosaveMetadata->titledPath) {
                const Path& original = *id.autosaveMetadata->titledPath;
                return chooseScenePath(inFolderOf(original), fileNameOf(original), request.forceDialog);
            }
            return chooseScenePath(m_editor.getSaveFolder(), defaultDocumentName(), request.forceDialog);
        case Type::Titled: {
            const Path& path = *id.titledPath;
            const std::string extension = path.extension();
            const bool isScene = extension == kSceneExtension || extension == kOlderSceneExtension;
            if (isScene && !request.saveAs && !m_damagedOriginal) return path;
            Path proposed = isScene ? path : path.withExtension(std::string(kSceneExtension));
            // Enter in the dialog must not write the emptied layers over the only copy of what they held.
            if (m_damagedOriginal) proposed = proposed.uniqueSibling();
            // A folder that was moved or renamed meanwhile is no place to start.
            return chooseScenePath(proposed.parent().isDirectory() ? proposed.parent() : m_editor.getSaveFolder(),
                                   fileNameOf(proposed), request.forceDialog);
        }
        default: {
            const LocId error = Result::internalErrorFmt("Bad doc type {}", int(id.type));
            logWarning("Toast: {}", error);
            toastResultError(error);
            return std::nullopt;
        }
    }
}

bool Core::saveDocument(SaveRequest request) {
    if (m_services.arbiter.isBlockingAll()) {
        // What is still loading or importing would land in the document after it was written: the save is made once
        // it has.
        logWarning("Saving waits until the scene has finished loading");
        m_saveRequest = request;
        return false;
    }
    // Refused before the file dialog, which would otherwise be answered only to be refused.
    if (const Result savable = m_editor.canSave(); !savable) {
        reportShownError(savable.error());
        showNegativeToast(savable.error());
        return false;
    }
    const std::optional<Path> target = chooseSaveTarget(request);
    if (!target) return false;
    if (target->root() == PathRoot::Invalid || target->toString().empty()) return false;
    if (m_damagedOriginal && target->toString() == m_damagedOriginal->toString() &&
        !SystemDialogs::current().confirm(LocId::format("File.ReplaceDamaged_s", fileNameOf(*target)).text()))
        return false;
    // A name that no file had when it was picked is no leave to replace a file that comes there meanwhile.
    return saveTo(*target, false, !target->exists());
}

void Core::saveDocumentThen(SaveRequest request, std::function<void(DocumentCommands&)> then) {
    // What was to follow the save waits with it: for a scene that is still coming in, or, taken by the question about
    // its file, for the user's word.
    m_afterSave = std::move(then);
    const bool saved = saveDocument(request);
    if (m_saveRequest) return;
    const std::function<void(DocumentCommands&)> after = std::exchange(m_afterSave, nullptr);
    if (saved && after) after(*this);
}

bool Core::replaceChangedFile() {
    const std::optional<Path> target = std::exchange(m_changedFile, std::nullopt);
    if (!target || m_services.arbiter.isBlockingAll()) return false;
    if (const Result savable = m_editor.canSave(); !savable) {
        reportShownError(savable.error());
        showNegativeToast(savable.error());
        return false;
    }
    return saveTo(*target, true, false);
}

bool Core::saveTo(const Path& target, bool replaceChanged, bool onlyNewTarget) {
    std::vector<LocId> notices;
    DocumentServices services = documentServices();
    services.notices = &notices;
    services.onlyNewTarget = onlyNewTarget;
    if (const Result saved = m_editor.saveDocument(target, services, replaceChanged); !saved) {
        // What changed on disk, or what the user did to the file or its folder, is the user's to decide on; nothing
        // was written.
        if (isQuestionForUser(saved.error())) {
            logWarning("Asking: {}", saved.error());
            m_changedFile = target;
            askAboutChangedFile(target, saved.error(), std::exchange(m_afterSave, nullptr));
            return false;
        }
        // Work that did not reach the disk is told until the user has seen it.
        if (!saved.isAborted()) {
            logWarning("Toast: {}", saved.error());
            reportShownError(saved.error());
            showToast(ToastVariant::Negative, saved.error(), ToastLength::UntilDismissed);
        }
        return false;
    }
    m_damagedOriginal.reset();
    if (notices.empty()) showInfoToast("File.ToastSaveOk");
    // Saved, but not yet for sure: told until the user has seen it, as a failure is.
    for (const LocId& notice : notices) {
        logWarning("Toast: {}", notice);
        showToast(ToastVariant::Negative, notice, ToastLength::UntilDismissed);
    }
    return true;
}

void Core::openScene(std::optional<Path> path) {
    // The program's own browser serves in the headset, where the desktop's dialog cannot be seen.
    if (!path && (settings::useInAppFileDialog.get() || m_services.input.isDown(NamedInput::SpatialInputInUse))) {
        raise(Signal::OpenFileDialog, DialogAction::Open);
        return;
    }
    if (!path) {
        const Path chosen = nativeOpenSceneDialog(m_editor.getSaveFolder());
        if (chosen.root() == PathRoot::Invalid || chosen.toString().empty()) return;
        path = chosen;
    }
    loadScene(*path);
}

void Core::importScene() {
    // A scene that is still being loaded or imported ends in a step of its own, which another would take the place of.
    std::optional<EditorXaGroup> group;
    if (!m_services.arbiter.isBlockingAll()) group = EditorXaGroup::open(m_editor, "Import Scene");
    if (!group) {
        toastResultError(Result::internalError("Scene is currently read-only"));
        return;
    }
    const Path chosen = nativeOpenSceneDialog(m_editor.getSaveFolder());
    if (chosen.root() == PathRoot::Invalid || chosen.toString().empty()) return;

    auto event = startDocumentEvent("import");
    auto progress = std::make_shared<SimpleProgressTracker>();
    ResultOf<LoadedDocument> loaded = loadDocumentFile(chosen, documentServices(), progress);
    if (!loaded) {
        reportDocumentFailure(loaded.error(), *event);
        return;
    }
    for (const LocId& warning : loaded->warnings)
        showNegativeToast(warning);
    // What is pasted is placed next, as every insertion is.
    if (m_coordinator && m_coordinator->toolAvailable(ToolName::Move)) m_coordinator->setTool(ToolName::Move);
    auto import = std::make_shared<SceneImport>();
    import->entry = ClipboardEntry::fromSnapshot(std::move(loaded->snapshot));
    import->strategy = std::make_unique<MaterialStrategy_AskUser>(m_graph.sharedMaterials(), *import->entry);
    import->layers = std::move(loaded->layers);
    import->progress = std::make_shared<Promise<Unit>>(
        m_coordinator ? m_coordinator->_addProgressTask(progress, "Message.ImportSceneProgress", kShowProgressAtOnce)
                      : Promise<Unit>());
    import->group = std::move(group);
    import->event = std::move(event);
    m_services.arbiter.blockAllUntil([this, import] { return stepSceneImport(m_editor, *import); });
}

void Core::loadScene(const Path& path) {
    if (m_services.arbiter.isBlockingAll()) {
        // The scene before ends in a step of its own, which this load would take the place of: the file that the user
        // chose is opened once it has ended.
        logWarning("Opening waits until the scene before has finished loading");
        m_openRequest = path;
        return;
    }
    auto event = startDocumentEvent("load");
    if (path.root() == PathRoot::Invalid || !path.exists()) {
        reportDocumentFailure(LocId::format("Error.CannotRead_s", fileNameOf(path)), *event);
        return;
    }
    DocumentServices services = documentServices();
    // The tools close their groups on the document that they leave, once another is there to take its place: a file
    // that cannot be read leaves them as they were.
    services.beforeReplacing = [this] { m_coordinator.reset(); };
    ResultOf<OpenedDocument> opened = m_editor.openDocument(path, services);
    if (!m_coordinator) m_coordinator.emplace(m_editor, true);
    if (!opened) {
        reportDocumentFailure(opened.error(), *event);
        return;
    }
    for (const LocId& warning : opened->warnings)
        showNegativeToast(warning);
    m_damagedOriginal.reset();

    // The arbiter keeps a copyable predicate.
    auto layers = std::make_shared<Future<Result>>(std::move(opened->layers));
    auto progress = std::make_shared<Promise<Unit>>(
        m_coordinator->_addProgressTask(opened->progress, "File.ToastLoadSceneProgress", kShowProgressAtOnce));
    m_services.arbiter.blockAllUntil([this, path, layers, unreadable = opened->unreadableLayers, progress, event] {
        if (!layers->isReady()) return false;
        // The surfaces of the layers are built on the sculpt thread after they have been read, and reach the frame
        // through the update ring; until they and the primitive groups are shown, there is nothing to frame.
        const SculptLayerManager& sculpting = m_editor.sculptLayers();
        if (sculpting.pendingJobCount() != 0 || !sculpting.checkQueuesEmpty()) return false;
        if (m_editor.awaitsCsgUpdate()) return false;
        // The document keeps no view of its own: the camera comes to what was opened, unless a developer keeps it.
        if (developerWindows.autoFocusOnLevelLoad) OrbitCamera::requestFocus();
        progress->setValue({});
        if (const Result read = layers->get(); !read) {
            // The file on disk is all that is left of what could not be read: it must not be saved over.
            m_damagedOriginal = path;
            if (const std::string names = unreadable ? layerNamesOf(m_editor.graph(), *unreadable) : std::string();
                !names.empty()) {
                // The rest of the scene is open, and the empty layers look like work that was lost.
                const LocId told = LocId::format("File.LayersUnreadable_s", names);
                logWarning("Toast: {}", told);
                showToast(ToastVariant::Negative, told, ToastLength::UntilDismissed);
                morvane::analytics::endAnalyticsEvent(*event, "error");
            } else {
                reportDocumentFailure(read.error(), *event);
            }
        } else {
            showInfoToast("File.ToastLoadOk");
            morvane::analytics::endAnalyticsEvent(*event, "success");
        }
        return true;
    });
}

} // namespace zq
