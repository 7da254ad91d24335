#include "editor/editing/Editor.h"
#include "engine/core/Timers.h"
#include "engine/entity/transaction/TransactionStack.h"

namespace zq {
namespace {

/// Runs `removal` for real, in a change that undo passes over, when its dry run finds something to remove.
void collectIn(Editor& editor, TimerName timer, std::string group, const std::function<bool(bool dryRun)>& removal) {
    const ScopedTimer scope(timer);
    if (!removal(true)) return;
    std::optional<EditorXaGroup> step = EditorXaGroup::open(editor, std::move(group), TransactionFlag::Intangible);
    if (!step) return;
    step->checkpoint();
    removal(false);
    step->commit();
}

} // namespace

void Editor::collectGarbage(bool includeSelectedLayers) {
    // A removal made with redo steps waiting would discard them.
    if (m_undoStack->canRedo() || isExclusiveGroupOpen()) return;
    collectIn(*this, "GC Empty Layers", "GCEmptyLayers",
              [&](bool dryRun) { return m_graph.deleteEmptyLayers(includeSelectedLayers, dryRun); });
    collectIn(*this, "GC Unused Platonics", "GCUnusedPlatonics",
              [&](bool dryRun) { return m_graph.deleteUnusedPlatonics(dryRun); });
}

} // namespace zq
