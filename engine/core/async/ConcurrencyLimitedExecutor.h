#pragma once

#include "engine/core/async/Executor.h"

#include <memory>

namespace morvane {

class ThreadPool;
class ThreadPoolExecutor;

/// Lets at most `limit` of its functions run on a pool at a time; the rest wait in arrival order.
class ConcurrencyLimitedExecutor : public Executor {
public:
    /// Takes one of the pool's slots.
    ConcurrencyLimitedExecutor(std::shared_ptr<ThreadPool> pool, int limit);
    /// Runs on `target`, which must outlive the functions added here.
    ConcurrencyLimitedExecutor(ThreadPoolExecutor& target, int limit);
    /// Hands the waiting functions to the pool all at once, without the limit. It does not wait for them.
    ~ConcurrencyLimitedExecutor() override;

    void add(Function<void()> function) override;

    /// Destroys the waiting functions unrun, and returns when the running ones have finished.
    void clearAndWait();
    /// Returns when the waiting and the running functions have finished, helping the pool meanwhile.
    void helpUntilIdle();
    bool isIdle() const;

private:
    struct Gate;
    std::shared_ptr<Gate> m_gate;
};

/// Runs its functions on a pool one after the other, in the order added.
class SerialExecutor final : public ConcurrencyLimitedExecutor {
public:
    explicit SerialExecutor(std::shared_ptr<ThreadPool> pool) : ConcurrencyLimitedExecutor(std::move(pool), 1) {}
};

} // namespace morvane
