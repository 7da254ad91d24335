/*
 * Implements the part of a future's state that does not depend on its value type: sleeping, waking
 * and running the continuation. Result, sleeper and continuation are bits of one atomic word, so
 * that the two ends agree without a lock on who acts.
 */
#include "engine/core/async/Future.h"

#include "engine/core/Assert.h"
#include "engine/platform/Thread.h"

namespace morvane {

std::string describeException(const std::exception_ptr& exception) {
    if (!exception) return {};
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        // Anything not derived from `std::exception` carries no text to show.
        return "Unknown exception";
    }
}

bool isBrokenPromise(const std::exception_ptr& exception) {
    if (!exception) return false;
    try {
        std::rethrow_exception(exception);
    } catch (const BrokenPromise&) {
        return true;
    } catch (...) {
        return false;
    }
}

namespace detail {

void reportUnobserved(const char* label, const std::exception_ptr& exception) {
    MORVANE_FAIL("Un-observed exception in future {}: {}", label ? label : "?", describeException(exception));
}

void FutureStateBase::wait() {
    while (!isReady())
        sleepUnlessReady(kWaitForever);
}

bool FutureStateBase::waitFor(std::chrono::nanoseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    while (!isReady()) {
        // Sleeps may end early, so each gets only the time left: after 4 ms of 10, the next lasts
        // at most 6.
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed >= timeout) return false;
        sleepUnlessReady(timeout - elapsed);
    }
    return true;
}

void FutureStateBase::sleepUnlessReady(std::chrono::nanoseconds timeout) {
    // Announces the sleeper before testing for the result: either the result is seen here, or
    // `publishResult` sees the sleeper and wakes it.
    const std::uint32_t flags = m_flags |= kHasSleeper;
    if ((flags & kHasResult) == 0) waitWhileEqual(m_flags, flags, timeout);
}

void FutureStateBase::setContinuation(Function<void()> continuation) {
    // Stored before its flag is set, because the publishing thread may run it as soon as it sees
    // the flag. Whichever side sets its flag second runs it, so it runs once.
    m_continuation = std::move(continuation);
    if (m_flags.fetch_or(kHasContinuation) & kHasResult) runContinuation();
}

void FutureStateBase::publishResult() {
    const std::uint32_t flags = m_flags.fetch_or(kHasResult);
    if (flags & kHasSleeper) wakeWaiters(&m_flags);
    if (flags & kHasContinuation) runContinuation();
}

void FutureStateBase::runContinuation() {
    // Emptied before the call, so that the captures go with the call and not with the state.
    std::exchange(m_continuation, nullptr)();
}

} // namespace detail
} // namespace morvane
