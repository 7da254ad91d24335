#pragma once

#include <cstdint>
#include <future>

#include "engine/core/async/ProcessExecutors.h"

namespace morvane {

/// Takes every thread of the current async pool with work that lasts as long as this does, as a start-up that makes
/// many pipelines ahead, or loads many files, keeps the pool busy. The pool must have `threads` workers.
class BusyAsyncPool {
public:
    explicit BusyAsyncPool(std::uint32_t threads) {
        for (std::uint32_t thread = 0; thread < threads; ++thread)
            asyncExecutor().add([released = m_released] { released.wait(); });
    }
    ~BusyAsyncPool() { m_release.set_value(); }

    BusyAsyncPool(const BusyAsyncPool&) = delete;
    BusyAsyncPool& operator=(const BusyAsyncPool&) = delete;

private:
    std::promise<void> m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
};

} // namespace morvane
