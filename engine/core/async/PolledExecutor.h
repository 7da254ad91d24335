#pragma once

#include "engine/core/async/Executor.h"

#include <mutex>
#include <vector>

namespace morvane {

/// Holds functions until its owner drains it, and so brings work back to the owner's thread.
class PolledExecutor final : public Executor {
public:
    ~PolledExecutor() override { discard(); }

    void add(Function<void()> function) override;

    /// Runs, in order, the functions queued before this call; true if there were any. When one throws, the exception
    /// reaches the caller and the rest of the batch is destroyed unrun.
    bool drain();

    /// Destroys the queued functions unrun, along with those that their broken promises queue.
    void discard();

private:
    std::vector<Function<void()>> takeQueue();

    std::mutex m_mutex;
    std::vector<Function<void()>> m_queue;
};

} // namespace morvane
