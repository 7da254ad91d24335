#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/document/graph/ScopePath.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "engine/core/Namespaces.h"
#include "engine/core/Result.h"
#include "engine/core/async/Future.h"
#include "exchange/options/ExportOptions.h"

namespace meshio {
class ExportProgressTracker;
}

namespace morvane {
class ComposedProgressTracker;
}

namespace zq {

struct GuiAccessibleState;

/// One export of a batch.
struct ExportQueueItem {
    enum class Kind : uint8_t { Scene, Asset };

    Kind kind = Kind::Scene;
    /// The asset; null for a scene export.
    NodeRef node;
    /// The asset's name, or the scene's.
    std::string name;
    /// Complete, with the destination.
    meshio::ExportOptions options;
    /// Made when the batch starts.
    std::shared_ptr<meshio::ExportProgressTracker> tracker;
};

/// Runs exports one after another as one batch: the document stays in one exclusive group meanwhile, one progress
/// entry sums the exports and one toast reports the batch. A failed or cancelled export ends the batch. Main thread.
class ExportQueue {
public:
    static ExportQueue& instance();

    void push(ExportQueueItem item);
    /// Drops every waiting export; one under way goes on to its end.
    void clear() { m_items.clear(); }
    /// Once a frame: starts a batch, starts the next export of a running one, or finishes it.
    void update(const GuiAccessibleState& state);

    /// A batch is open, or about to open.
    bool isBusy() const { return m_batch.has_value() || !m_items.empty(); }
    size_t waitingCount() const { return m_items.size(); }

    ExportQueue() = default;
    ExportQueue(const ExportQueue&) = delete;
    ExportQueue& operator=(const ExportQueue&) = delete;

private:
    void start(Editor& editor, const GuiAccessibleState& state);
    void finish(Editor& editor);
    void exportNext(Editor& editor);

    std::deque<ExportQueueItem> m_items;
    std::atomic<bool> m_running = false, m_finishRequested = false;
    std::optional<EditorXaGroup> m_batch;
    std::vector<ScopeElement> m_savedScope;
    std::shared_ptr<ComposedProgressTracker> m_overall;
    std::optional<Promise<Unit>> m_progressDone;
    std::optional<Result> m_lastResult;
    std::optional<ExportQueueItem> m_current;
};

/// Queues an export of the scene with the process-wide default options, whose path is set.
void enqueueSceneExport(const GuiAccessibleState& state);

/// Writes the scene of `editor` as `options` say, with `tracker` showing and cancelling it, and sends the export event
/// with its outcome. Completes on the main thread; an exception that escaped the export becomes an internal error.
/// Every export that the user starts from the screens runs through here.
Future<Result> runExport(Editor& editor, const meshio::ExportOptions& options,
                         std::shared_ptr<meshio::ExportProgressTracker> tracker);

/// Selects `node` alone, in the scope of its parent.
bool selectNodeInScope(Editor& editor, XaGroupRef group, NodeRef node);

} // namespace zq
