/*
 * Brings a job to the main thread; it is sure to have finished on return only if the caller was
 * already there.
 */
#include "editor/document/stores/EntryPool.h"

#include "engine/core/async/ProcessExecutors.h"
#include "engine/platform/Thread.h"

namespace zq {

void runOnMainThread(Function<void()> job) {
    if (isMainThread())
        job();
    else
        mainThreadExecutor().add(std::move(job));
}

} // namespace zq
