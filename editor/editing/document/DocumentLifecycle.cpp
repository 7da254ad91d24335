// Replacing the document by a file's, and writing it to one.

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/editing/Editor.h"
#include "editor/files/DocumentFiles.h"
#include "engine/core/Log.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/entity/transaction/TransactionStack.h"

namespace zq {

Editor::SaveSnapshot Editor::captureForSave() const {
    if (m_undoStack->isGroupOpen()) {
        logSevere("Saving: a change is still being made");
        return {};
    }
    SaveSnapshot snapshot{.scene = NodeGraphCheckpoint::capture(m_graph, true, &refArt),
                          .stateHash = m_undoStack->getDocumentStateHash(),
                          .unrecordedChanges = m_unrecordedChanges};
    if (!snapshot.scene) logSevere("Saving: no checkpoint of the scene could be taken");
    return snapshot;
}

void Editor::markSaved(const SaveSnapshot& snapshot, EditorDocumentId id) {
    m_savedStateId = snapshot.stateHash;
    m_savedUnrecordedChanges = snapshot.unrecordedChanges;
    setDocumentId(std::move(id));
}

void Editor::openDocument(NodeGraphCheckpoint& snapshot, EditorDocumentId id) {
    snapshot.regenerate();
    // Made current before the document that is left deletes its autosave, which may be the very file that is opened.
    clearDocument(std::move(id));
    m_graph.applyCheckpoint(snapshot, &refArt);
    m_scopePath = ScopePath::ofRoot(m_graph);
    updateInstanceCache();
}

ResultOf<OpenedDocument> Editor::openDocument(const Path& path, const DocumentServices& services) {
    if (!path.exists()) return Result::internalErrorFmt("!File not found, expected a loadable scene path: {}", path);
    auto progress = std::make_shared<SimpleProgressTracker>();
    // Taken before the read: a file changed while it is read is one that a save must ask about.
    const std::optional<DocumentStamp> seen = stampOf(path);
    ResultOf<LoadedDocument> loaded = loadDocumentFile(path, services, progress);
    if (!loaded) return loaded.error();
    EditorDocumentId id = EditorDocumentId::fromPath(path, autosaveStorage.readMetadata);
    // Work that a save could not put in its target's place is recovered as an autosave is: titled as that target and
    // saved to it, while its own file stays where the user was told it is.
    if (std::optional<AutosaveMetadata> kept = describeKeptSave(path))
        id = {.type = EditorDocumentId::Type::Autosave, .autosaveMetadata = std::move(kept)};
    if (services.beforeReplacing) services.beforeReplacing();
    openDocument(*loaded->snapshot, std::move(id));
    if (seen) m_seenFile = SeenFile{path, *seen};
    return OpenedDocument{.layers = std::move(loaded->layers),
                          .unreadableLayers = std::move(loaded->unreadableLayers),
                          .progress = std::move(progress),
                          .warnings = std::move(loaded->warnings)};
}

Result Editor::canSave() const {
    if (m_undoStack->isGroupOpen()) return Result::internalError("A change is still being made");
    return {};
}

Result Editor::saveDocument(const Path& target, const DocumentServices& services, bool replaceChanged) {
    if (!target.isValid()) return Result::aborted();
    TRY(canSave());
    // The write keeps the main thread's queues moving, and a step that they commit meanwhile is not in the file.
    const SaveSnapshot snapshot = captureForSave();
    if (!snapshot.scene) return Result::internalError("No checkpoint");
    DocumentServices guarded = services;
    const bool seenThere = m_seenFile && m_seenFile->path.toString() == target.toString();
    if (seenThere && !replaceChanged) guarded.expected = &m_seenFile->stamp;
    guarded.replaceAnyway = replaceChanged;
    std::optional<DocumentStamp> written;
    guarded.written = &written;
    TRY(snapshot.scene->save(target, guarded));
    if (services.written) *services.written = written;
    markSaved(snapshot, EditorDocumentId::fromPath(target, autosaveStorage.readMetadata));
    m_seenFile.reset();
    if (written) m_seenFile = SeenFile{target, *written};
    return {};
}

} // namespace zq
