// The editor's life, and whether its document is modified.

#include "editor/editing/Editor.h"

#include "editor/editing/EditorHooks.h"
#include "editor/settings/EditingSettings.h"
#include "engine/core/Clock.h"
#include "engine/entity/transaction/TransactionStack.h"

#include <algorithm>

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

bool originatesInFile(const EditorDocumentId& id) {
    if (id.type != EditorDocumentId::Type::Autosave) return id.type == EditorDocumentId::Type::Titled;
    return id.autosaveMetadata && id.autosaveMetadata->type == AutosaveMetadata::OriginalDocumentType::Titled;
}

} // namespace

Editor::Editor(NodeGraph& graph, EditorHooks* hooks) : m_graph(graph), m_hooks(hooks ? *hooks : noHooks()) {}

Editor::~Editor() {
    // It commits to the undo stack, which is destroyed before it.
    refArtDragGroup.reset();
}

void Editor::newDocument() {
    refArtDragGroup.reset();
    MORVANE_ASSERT(canOpenXaGroup(true), "newDocument: a group is still open");

    m_undoStack = std::make_unique<TransactionStack>(std::clamp(settings::undoStackSize.get(), 0, kMaxUndoStackSize));
    m_documentId = newUntitledId();
    m_savedStateId = m_undoStack->getStateHash();

    m_graph.clear();
    m_scopePath = ScopePath::ofRoot(m_graph);
    m_hoverState.clear();
    refArt = {};
    liveMove = {};
    outlinerPath = menuPath = {};
    lastAddedCamera = {};
    updateInstanceCache();
}

bool Editor::hasUnsavedChanges() const {
    // Recovered work is in no file of the user's until it is saved.
    if (m_savedStateId == kNeverSaved || m_documentId.type == EditorDocumentId::Type::Autosave) return true;
    return m_undoStack->isGroupOpen() || m_undoStack->getStateHash() != m_savedStateId;
}

bool Editor::hasUnsavedChangesToFile() const {
    return originatesInFile(m_documentId) && hasUnsavedChanges();
}

} // namespace zq
