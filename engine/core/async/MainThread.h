#pragma once

#include "engine/core/async/Future.h"
#include "engine/platform/Thread.h"

namespace morvane {

/// Main-thread work of a higher layer that must go on during a wait; it returns whether it did any. May be empty.
extern Function<bool()> g_mainThreadPump;

/// Any thread. The main thread calls `waiter` once a frame until it returns true.
void addMainThreadWaiter(Function<bool()> waiter);
/// True if a waiter returned true.
bool pollMainThreadWaiters();

/// One pass of what a waiting main thread owes to others: the waiters, `g_mainThreadPump`, the async pool's growth
/// check and the main thread's executor. True if any queued function ran.
bool pumpMainThread();

/// Pumps until `done` holds, napping when there is nothing to do.
void pumpMainThreadUntil(const Function<bool()>& done);

/// Returns when `future` is ready. The main thread pumps meanwhile, since the job may need it; other threads block.
template <class T>
void waitFor(const Future<T>& future) {
    if (isMainThread())
        pumpMainThreadUntil([&future] { return future.isReady(); });
    else
        future.wait();
}

/// `waitFor`, then `get`.
template <class T>
T waitAndGet(Future<T> future) {
    waitFor(future);
    return future.get();
}

} // namespace morvane
