/*
 * Runs queued exports one after another inside a single exclusive group, with one progress task
 * and one toast for the whole batch. Repeated calls of the update step drive it: it opens the
 * batch, starts an item, waits for its result and at last finishes. The callback of an export only
 * stores the result and clears the running flag, and the next update acts on them. The first
 * export that fails or is cancelled ends the batch, and the items behind it are dropped.
 */
#include "editor/panels/export/ExportQueue.h"
#include "editor/panels/export/GuiExportUtilities.h"

#include <algorithm>

#include "editor/editing/Editor.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/export/AssetExportPaths.h"
#include "editor/settings/ExportDefaults.h"
#include "editor/tools/Coordinator.h"
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Translations.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/core/progress/Cancellable.h"
#include "engine/core/progress/ProgressTracker.h"
#include "exchange/options/ExportEvent.h"
#include "exchange/payload/ExportProgressTracker.h"
#include "ui/widgets/notices/Feedback.h"

namespace zq {

ExportQueue& ExportQueue::instance() {
    static ExportQueue queue;
    return queue;
}

void ExportQueue::push(ExportQueueItem item) {
    m_items.push_back(std::move(item));
}

void ExportQueue::update(const GuiAccessibleState& state) {
    Editor* editor = state.editor;
    if (!editor || !editor->hasDocument()) return;
    // While an export runs, only the shared progress message changes, as in "name: current step".
    if (m_running.load()) {
        if (m_overall && m_current && m_current->tracker) {
            const LocId message = m_current->tracker->message();
            const std::string_view text = message.text();
            m_overall->setMessage(LocId::literal(fmt::format("{}: {}", m_current->name, text)));
        }
        return;
    }
    if (!m_batch) {
        // If the group cannot be opened yet, the items stay queued and a later update tries again.
        if (!m_items.empty() && editor->canOpenXaGroup(true)) start(*editor, state);
        return;
    }
    // Tested before the next item is taken. If the second of three exports fails, its callback
    // sets the flag and the update after it finishes here, without starting the third.
    if (m_finishRequested.load() || m_items.empty()) {
        finish(*editor);
        return;
    }
    if (m_overall && m_overall->isCancelled()) {
        m_finishRequested = true;
        return;
    }
    exportNext(*editor);
}

void ExportQueue::start(Editor& editor, const GuiAccessibleState& state) {
    // Saved before any asset is picked, since picking moves the scope; the finish puts it back.
    m_savedScope = editor.scopePath().elements;
    m_batch = EditorXaGroup::open(editor, std::string(kExportGroupName), TransactionFlag::Exclusive);
    // Without a group `m_batch` stays empty, which the next update takes as not started.
    if (!m_batch) return;
    m_overall = std::make_shared<ComposedProgressTracker>();
    m_overall->setCancellable(Cancellable());
    // Covers the items queued at this moment. Later ones get their tracker when their turn comes
    // and have no share in the overall progress.
    m_overall->setChildCount(m_items.size());
    for (ExportQueueItem& item : m_items) {
        item.tracker = std::make_shared<meshio::ExportProgressTracker>(item.options);
        m_overall->add(item.tracker, 1);
    }
    // Without a coordinator nobody shows the progress, but the finish still has a promise to
    // fulfil.
    m_progressDone = state.coordinator
                         ? state.coordinator->_addProgressTask(m_overall, "File.ExportProgress", kShowProgressAtOnce)
                         : Promise<Unit>();
}

void ExportQueue::finish(Editor& editor) {
    // Empty when the batch ended before any export did; then there is no toast. The wording
    // follows the last item that ran.
    if (m_lastResult) {
        const bool asset = m_current && m_current->kind == ExportQueueItem::Kind::Asset;
        const bool selection = m_current && m_current->options.content == meshio::Content::Selection;
        const LocString done = asset       ? LocString("Export.AssetsWereExported")
                               : selection ? LocString("Export.SelectionWasExported")
                                           : LocString("File.ToastExportOk");
        const LocString cancelled("File.ToastExportCanceled");
        // The batch's one toast goes to the log as the editor's own toasts do.
        if (*m_lastResult)
            logInfo("Toast: {}", done.text());
        else if (m_lastResult->error().is("Error.Aborted"))
            logInfo("Toast: {}", cancelled.text());
        else
            logWarning("Toast: {}", m_lastResult->error().text());
        toastResult(*m_lastResult, done, cancelled);
    }
    if (m_batch) {
        // The scope is restored while the group is still open, so that this change belongs to the
        // same step as the picks.
        editor.setScopePathFlagged(*m_batch, m_savedScope);
        editor.updateInstanceCache();
    }
    if (m_progressDone) m_progressDone->setValue();
    m_progressDone.reset();
    if (m_batch) {
        // Exporting picks each asset in turn and changes nothing that a file holds: the document stays as saved.
        m_batch->markSelectionOnlyIfUnchanged();
        m_batch->commit();
    }
    m_batch.reset();
    // Also drops the items that a failure or cancellation left waiting. With everything reset, the
    // next pushed item opens a new batch.
    m_items.clear();
    m_current.reset();
    m_overall.reset();
    m_finishRequested = false;
    m_lastResult.reset();
}

void ExportQueue::exportNext(Editor& editor) {
    // Needs a non-empty queue, which the update has checked. The item leaves the queue before it
    // runs, so an empty queue later means that all have had their turn.
    m_current = std::move(m_items.front());
    m_items.pop_front();
    // A scene item is exported with the selection as it stands; an asset must first be selected
    // and the cache rebuilt.
    if (m_current->kind == ExportQueueItem::Kind::Asset) {
        selectNodeInScope(editor, *m_batch, m_current->node);
        editor.updateInstanceCache();
    }
    if (!m_current->tracker) m_current->tracker = std::make_shared<meshio::ExportProgressTracker>(m_current->options);
    // Queued after the batch began: still cancelled with it.
    if (m_overall && !m_current->tracker->getCancellable())
        m_current->tracker->setCancellable(m_overall->getCancellable());
    // Set before the export starts, since its callback clears the flag. Set afterwards, it could
    // stay true for good if the export had already ended.
    m_running = true;
    runExport(editor, m_current->options, m_current->tracker).thenValue([this](Result result) {
        if (!result) m_finishRequested = true;
        // The result is in place before the flag is cleared, because the update goes on to the
        // finish as soon as the flag is false.
        m_lastResult = std::move(result);
        m_running = false;
    });
}

Future<Result> runExport(Editor& editor, const meshio::ExportOptions& options,
                         std::shared_ptr<meshio::ExportProgressTracker> tracker) {
    auto event = std::make_shared<analytics::Event>(meshio::makeExportStartEvent(options));
    // Continues on the main thread and turns an exception into an error result, so callers that
    // handle only values still hear of each end.
    return editor.exportScene(options, tracker)
        .via(mainThreadExecutor())
        .thenTry([event, tracker](Try<Result>&& outcome) {
            Result result = outcome.hasException() ? Result::internalErrorFmt("Exception leaked into future: {}",
                                                                              describeException(outcome.exception()))
                                                   : std::move(outcome).value();
            // A cancelled export is not a failure and is not logged as one.
            if (!result && !result.isAborted()) logWarning("Export failed: {}", result.error());
            // Reached on success, error and exception alike, so neither the tracker nor the
            // analytics event stays open.
            tracker->endExport();
            analytics::endAnalyticsEvent(*event, result);
            return result;
        });
}

void enqueueSceneExport(const GuiAccessibleState& state) {
    ExportQueue::instance().push({.kind = ExportQueueItem::Kind::Scene,
                                  .name = shownSceneName(state.editor),
                                  .options = meshio::exportDefaults()});
}

bool selectNodeInScope(Editor& editor, XaGroupRef group, NodeRef node) {
    // A node that has left the graph gives false with the old selection untouched. On success the
    // caller must still update the instance cache.
    if (!editor.graph().contains(node)) return false;
    editor.clearSelection(group);
    return scopeToNode(editor, {node}, group, true);
}

} // namespace zq
