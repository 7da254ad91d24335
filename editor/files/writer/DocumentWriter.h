#pragma once

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/settings/EditorDocumentId.h"
#include "engine/core/async/MainThread.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

namespace zq {

struct DocumentServices;

/// Writes every subfile of the dense snapshot into `folder`, which must exist and be empty: the layers, models and
/// images by jobs, and "metadata.json" and "scene.json" last, once all of those have succeeded. `origin` is given for
/// autosaves. On failure what was written stays for the caller to remove.
Result writeDocumentFolder(const NodeGraphCheckpoint& scene, const Path& folder, const DocumentServices& services,
                           const AutosaveMetadata* origin = nullptr);

/// Returns when `future` is ready. Off the main thread it blocks; the main thread keeps its own queues and the sculpt
/// thread's results moving meanwhile, so that neither a continuation nor a full update queue can stall the job.
template <class T>
void waitForJob(const Future<T>& future, SculptLayerManager& layers) {
    if (!isMainThread()) return future.wait();
    while (!future.isReady()) {
        pumpMainThread();
        layers.processUpdateQueue();
        std::this_thread::yield();
    }
}

} // namespace zq
