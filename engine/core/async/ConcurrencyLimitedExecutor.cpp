/*
 * Limits concurrency by counting places in a shared gate. `add` either takes a free place and
 * dispatches to the target, or queues the function; a finished function passes its place on, which
 * dispatches the next in line. The gate's mutex guards the count and the queue, and is released
 * before functions are dispatched, run or destroyed.
 */
#include "engine/core/async/ConcurrencyLimitedExecutor.h"

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/async/ThreadPoolExecutor.h"

#include <deque>
#include <mutex>
#include <optional>

namespace morvane {
namespace {

constexpr int kClearAttempts = 11;

} // namespace

/// Dispatched functions refer to it weakly: they may finish after the executor is gone.
struct ConcurrencyLimitedExecutor::Gate : std::enable_shared_from_this<Gate> {
    void dispatch(Function<void()> function) {
        target->add([weak = weak_from_this(), function = std::move(function)]() mutable {
            // The function and its captures are destroyed here, before its place is passed on.
            std::exchange(function, nullptr)();
            if (const auto gate = weak.lock()) gate->passOn();
        });
    }

    /// Gives a finished function's place to the next one.
    void passOn() {
        std::unique_lock lock(mutex);
        if (waiting.empty()) {
            // The count drops only when nobody waits. With a limit of 2 and a third function
            // waiting, the first to finish leaves `running` at 2 and starts the third, so `isIdle`
            // sees no gap between them.
            --running;
            return;
        }
        Function<void()> next = std::move(waiting.front());
        waiting.pop_front();
        lock.unlock();
        dispatch(std::move(next));
    }

    /// Functions are never destroyed under the lock: their broken promises may add others.
    std::deque<Function<void()>> takeWaiting() {
        const std::lock_guard lock(mutex);
        return std::exchange(waiting, {});
    }

    // Filled only when the executor was made from a pool; otherwise `target` points to an executor
    // owned elsewhere.
    std::optional<ThreadPoolExecutor> ownedTarget;
    ThreadPoolExecutor* target = nullptr;
    int limit = 1;
    std::mutex mutex;
    int running = 0;
    std::deque<Function<void()>> waiting;
};

ConcurrencyLimitedExecutor::ConcurrencyLimitedExecutor(std::shared_ptr<ThreadPool> pool, int limit)
    : m_gate(std::make_shared<Gate>()) {
    // The gate lives on the heap and is not moved, so a pointer into it stays valid.
    m_gate->target = &m_gate->ownedTarget.emplace(std::move(pool));
    m_gate->limit = limit;
}

ConcurrencyLimitedExecutor::ConcurrencyLimitedExecutor(ThreadPoolExecutor& target, int limit)
    : m_gate(std::make_shared<Gate>()) {
    m_gate->target = &target;
    m_gate->limit = limit;
}

ConcurrencyLimitedExecutor::~ConcurrencyLimitedExecutor() {
    // From here on, functions that finish find an empty queue or no gate at all, so none is
    // dispatched twice.
    for (Function<void()>& function : m_gate->takeWaiting())
        m_gate->target->add(std::move(function));
}

void ConcurrencyLimitedExecutor::add(Function<void()> function) {
    std::unique_lock lock(m_gate->mutex);
    if (m_gate->running >= m_gate->limit) return m_gate->waiting.push_back(std::move(function));
    ++m_gate->running;
    lock.unlock();
    m_gate->dispatch(std::move(function));
}

void ConcurrencyLimitedExecutor::clearAndWait() {
    for (int attempt = 1; attempt <= kClearAttempts; ++attempt) {
        // Destroying a batch may queue more functions, so this repeats until a batch comes back
        // empty.
        while (!m_gate->takeWaiting().empty()) {
        }
        m_gate->target->helpUntilIdle();
        // Running functions may have added others while the target was being emptied, hence the
        // new attempt.
        if (isIdle()) return;
        logSevere("Unexpected: clearAndWait() retry {}", attempt);
    }
    MORVANE_FAIL("clearAndWait() aborting");
}

void ConcurrencyLimitedExecutor::helpUntilIdle() {
    while (!isIdle())
        m_gate->target->helpUntilIdle();
}

bool ConcurrencyLimitedExecutor::isIdle() const {
    const std::lock_guard lock(m_gate->mutex);
    return m_gate->running == 0 && m_gate->waiting.empty();
}

} // namespace morvane
