/*
 * Collects functions under a lock and takes the whole queue out before running or destroying them,
 * so they may add more.
 */
#include "engine/core/async/PolledExecutor.h"

namespace morvane {

void PolledExecutor::add(Function<void()> function) {
    const std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(function));
}

bool PolledExecutor::drain() {
    auto batch = takeQueue();
    // Each function is emptied as it is called, so its captures die before the next one runs.
    for (Function<void()>& function : batch)
        std::exchange(function, nullptr)();
    return !batch.empty();
}

void PolledExecutor::discard() {
    while (!takeQueue().empty()) {
    }
}

std::vector<Function<void()>> PolledExecutor::takeQueue() {
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_queue, {});
}

} // namespace morvane
