#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/editing/Editor.h"
#include "engine/core/Log.h"
#include "engine/entity/transaction/TransactionStack.h"

namespace zq {

Editor::SaveSnapshot Editor::captureForSave() const {
    SaveSnapshot snapshot{.scene = NodeGraphCheckpoint::capture(m_graph, true, &refArt),
                          .stateHash = m_undoStack->getStateHash()};
    if (!snapshot.scene) logSevere("Saving: no checkpoint of the scene could be taken");
    return snapshot;
}

void Editor::markSaved(const SaveSnapshot& snapshot, EditorDocumentId id) {
    m_savedStateId = snapshot.stateHash;
    setDocumentId(std::move(id));
}

void Editor::openDocument(NodeGraphCheckpoint& snapshot, EditorDocumentId id) {
    snapshot.regenerate();
    newDocument();
    m_graph.applyCheckpoint(snapshot, &refArt);
    m_scopePath = ScopePath::ofRoot(m_graph);
    setDocumentId(std::move(id));
    m_savedStateId = m_undoStack->getStateHash();
    updateInstanceCache();
}

} // namespace zq
