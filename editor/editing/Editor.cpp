// The editor's life, which document it holds, and whether that is modified.

#include "editor/editing/Editor.h"

#include "editor/editing/EditorHooks.h"
#include "editor/files/DocumentFiles.h"
#include "editor/settings/DocumentSettings.h"
#include "editor/settings/EditingSettings.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/entity/transaction/TransactionStack.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace zq {
namespace {

constexpr int kMaxUndoStackSize = 10000;

EditorHooks& noHooks() {
    static EditorHooks hooks;
    return hooks;
}

EditorDocumentId newUntitledId() {
    EditorDocumentId id;
    id.type = EditorDocumentId::Type::Untitled;
    id.untitledTime = std::chrono::system_clock::to_time_t(Clock::wallTime());
    return id;
}

AutosaveStorage documentFilesStorage(SculptLayerManager& layers) {
    return {.readMetadata = readAutosaveMetadata,
            .write = [&layers](const NodeGraphCheckpoint& snapshot, const Path& file, const AutosaveMetadata& metadata,
                               Executor& serial) {
                return snapshot.autosave(file, metadata, {.layers = layers, .jobs = serial});
            }};
}

bool originatesInFile(const EditorDocumentId& id) {
    if (id.type != EditorDocumentId::Type::Autosave) return id.type == EditorDocumentId::Type::Titled;
    return id.autosaveMetadata && id.autosaveMetadata->type == AutosaveMetadata::OriginalDocumentType::Titled;
}

} // namespace

Editor::Editor(NodeGraph& graph, EditorHooks* hooks)
    : autosaveStorage(documentFilesStorage(graph.layerManager())),
      m_graph(graph),
      m_hooks(hooks ? *hooks : noHooks()) {}

Editor::~Editor() {
    // It commits to the undo stack, which is destroyed before it.
    refArtDragGroup.reset();
    // At a normal end nothing is left to recover.
    if (hasDocument()) setDocumentId({});
}

void Editor::newDocument() {
    clearDocument(newUntitledId());
}

void Editor::clearDocument(EditorDocumentId id) {
    refArtDragGroup.reset();
    MORVANE_ASSERT(canOpenXaGroup(true), "newDocument: a group is still open");

    m_undoStack = std::make_unique<TransactionStack>(std::clamp(settings::undoStackSize.get(), 0, kMaxUndoStackSize));
    setDocumentId(std::move(id));
    m_seenFile.reset();
    m_savedStateId = m_undoStack->getDocumentStateHash();
    m_savedUnrecordedChanges = m_unrecordedChanges;
    m_unrecordedState.reset();

    m_graph.clear();
    m_scopePath = ScopePath::ofRoot(m_graph);
    m_hitState.clear();
    refArt = {};
    liveMove = {};
    outlinerPath = menuPath = {};
    lastAddedCamera = {};
    updateInstanceCache();
}

bool Editor::hasUnsavedChanges() const {
    // Recovered work is in no file of the user's until it is saved.
    if (m_savedStateId == kNeverSaved || m_documentId.type == EditorDocumentId::Type::Autosave) return true;
    return m_undoStack->isGroupOpen() || m_undoStack->getDocumentStateHash() != m_savedStateId ||
           m_unrecordedChanges != m_savedUnrecordedChanges;
}

bool Editor::hasUnsavedChangesToFile() const {
    return originatesInFile(m_documentId) && hasUnsavedChanges();
}

void Editor::setDocumentId(EditorDocumentId id) {
    // An autosave that is recovered is opened from the file that its document would delete. A document saved to, or
    // opened again from, its own file has nothing left to recover.
    const bool keepsAutosave =
        id.type == EditorDocumentId::Type::Autosave && makeAutosavePath(id) == makeAutosavePath(m_documentId);
    if (!isAutosaveInFlight() && m_documentId.type != EditorDocumentId::Type::Autosave && !keepsAutosave)
        deleteAutosaveOf(m_documentId);
    m_documentId = std::move(id);
    if (settings::currentDocument.get() != m_documentId) settings::currentDocument.set(m_documentId);
    if (m_documentId.type != EditorDocumentId::Type::Titled || !m_documentId.titledPath) return;

    m_saveFolder = m_documentId.titledPath->parent();
    const std::string folder = m_saveFolder->toString();
    if (settings::lastDocumentDirectory.get() != folder) settings::lastDocumentDirectory.set(folder);
    addRecentDocument(*m_documentId.titledPath);
}

void Editor::deleteAutosaveOf(const EditorDocumentId& document) const {
    const Path file = makeAutosavePath(document);
    if (!file.isValid() || !file.isFile() || !autosaveStorage.readMetadata) return;
    // Another document whose path differs only in case has the same file.
    const std::optional<AutosaveMetadata> metadata = autosaveStorage.readMetadata(file);
    if (!metadata || !describesDocument(*metadata, document)) return;
    if (!file.deleteFile()) logWarning("Autosave: failed to remove {}", file.filename());
}

Path Editor::getTitledPath() const {
    if (m_documentId.type != EditorDocumentId::Type::Titled) return {};
    return m_documentId.titledPath.value_or(Path());
}

Path Editor::getSaveFolder() const {
    if (m_saveFolder && m_saveFolder->root() != PathRoot::InMemory && m_saveFolder->isDirectory()) return *m_saveFolder;
    if (const auto last = settings::lastDocumentDirectory.get()) {
        if (const Path folder(PathRoot::RawExternal, *last); folder.isDirectory()) return folder;
    }
    const Path folder = defaultSaveFolder();
    if (!folder.isDirectory()) MORVANE_ASSERT(folder.createDirectory(), "ret.createDirectory()");
    return folder;
}

void Editor::takeFinishedAutosave() {
    if (!m_autosaveFuture.valid() || !m_autosaveFuture.isReady()) return;
    std::optional<LocId> failure;
    try {
        if (const Result written = m_autosaveFuture.get(); !written) failure = written.error();
    } catch (const std::exception& error) {
        logWarning("Autosave failed: {}", error.what());
        failure = LocId::literal(error.what());
    }
    if (!failure || m_autosaveFailureShown) return;
    m_autosaveFailureShown = true;
    // The failure is told as a sentence of its own, which the text of an exception does not end as.
    std::string told = failure->text();
    if (!told.empty() && std::string_view(".!?").find(told.back()) == std::string_view::npos) told += '.';
    m_hooks.showNegativeToast(LocId::format("Error.AutosaveFailed_s", told));
}

} // namespace zq
