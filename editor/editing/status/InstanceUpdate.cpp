// Bringing what is derived from the graph up to date.

#include "editor/editing/Editor.h"
#include "editor/editing/EditorHooks.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "engine/core/Timers.h"

namespace zq {

// The order is fixed: propagation brings the changes up to the root, where they are read, and
// clearDirty erases them once the cache has been updated.
const EditorFeedback& Editor::updateInstanceCache() {
    const ScopedTimer timer("zq::Editor::updateInstanceCache");
    {
        const ScopedTimer propagation("Propagate Dirty");
        m_graph.propagateDirty();
    }
    // Masking out CsgRebuild keeps the previous summary when that is the sole change.
    const NodeDirty changes = m_graph.dirty(m_graph.root()) & ~NodeDirty::CsgRebuild;
    // Inside a link that shows its own group, an edit of the scope's children can be one of the path.
    if (hasAny(changes, NodeDirty::Structure | NodeDirty::Repetitions)) repairScopePath();
    // Worked out now, since the path's flag is reset before the summary is made.
    const bool anythingChanged = changes != NodeDirty::None || m_scopePath.changed;

    const ScopePath& highlighted = outlinerPath.elements.empty() ? menuPath : outlinerPath;
    m_instanceCache.update(m_graph, m_scopePath,
                           {.hoverPath = highlighted.elements.empty() ? nullptr : &highlighted,
                            .pendingTransform = transformInSpace(sceneFromScope(), liveMove.transform),
                            .copies = liveMove.copies});
    m_scopePath.changed = false;
    {
        const ScopedTimer clearing("Clear Dirty");
        m_graph.clearDirty();
    }
    m_hooks.addStatusLine(fmt::format("Instance count: {}", m_instanceCache.count()));

    if (anythingChanged) {
        const ScopedTimer summary("Feedback");
        m_feedback = EditorFeedback::summarize(m_graph, m_instanceCache, scopeGet().node);
    }
    // These three are set on each call, even when the summary is kept. Otherwise selectionChanged
    // would stay true in the quiet frames after a selection.
    m_feedback.documentTitled = m_documentId.type == EditorDocumentId::Type::Titled;
    m_feedback.hitPose = m_hitState.hitPose.value_or(Pose());
    m_feedback.selectionChanged = hasAny(changes, NodeDirty::Selected);
    return m_feedback;
}

} // namespace zq
