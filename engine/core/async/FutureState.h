#pragma once

#include "engine/core/async/Function.h"
#include "engine/core/async/Try.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace morvane::detail {

/// The meeting of a promise and its future. Whichever of the result and the continuation arrives second runs the
/// latter.
class FutureStateBase {
public:
    bool isReady() const { return (m_flags.load(std::memory_order_acquire) & kHasResult) != 0; }
    void wait();
    bool waitFor(std::chrono::nanoseconds timeout);
    void setContinuation(Function<void()> continuation);

protected:
    void publishResult();

private:
    static constexpr std::uint32_t kHasResult = 1;
    static constexpr std::uint32_t kHasContinuation = 2;
    static constexpr std::uint32_t kHasSleeper = 4;

    void sleepUnlessReady(std::chrono::nanoseconds timeout);
    void runContinuation();

    std::atomic<std::uint32_t> m_flags = 0;
    Function<void()> m_continuation;
};

template <class T>
class FutureState : public FutureStateBase {
public:
    void setResult(Try<T>&& result) {
        m_result.emplace(std::move(result));
        publishResult();
    }
    const Try<T>& result() const { return *m_result; }

    /// Leaves nothing behind, so that the value never dies on whichever thread lets go of the state last.
    Try<T> takeResult() {
        Try<T> result = std::move(*m_result);
        m_result.reset();
        return result;
    }

private:
    std::optional<Try<T>> m_result;
};

} // namespace morvane::detail
