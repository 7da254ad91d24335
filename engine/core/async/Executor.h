#pragma once

#include "engine/core/async/Function.h"

namespace morvane {

/// Somewhere to run functions: a pool, the main thread, the sculpt thread.
class Executor {
public:
    Executor() = default;
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;
    virtual ~Executor() = default;

    /// Any thread. The executor runs `function` once, or destroys it unrun when it discards its queue.
    virtual void add(Function<void()> function) = 0;
};

} // namespace morvane
