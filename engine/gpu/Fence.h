#pragma once

#include <chrono>

namespace morvane {

enum class FenceStatus {
    Signaled,
    Pending,
    /// The context will never run: it was never submitted, or the device has been lost.
    Failed,
};

/// Tells when a submitted context has run; what it wrote can then be read from mapped buffers. Any thread may wait.
class Fence {
public:
    virtual ~Fence() = default;

    /// Waits at most `timeout`. Pending when the time ran out first. Only `wait` also waits for the context to be
    /// submitted.
    virtual FenceStatus poll(std::chrono::nanoseconds timeout) const = 0;

    /// False when the time ran out first: true once the context has run, or once it is certain never to run.
    bool waitFor(std::chrono::nanoseconds timeout) const { return poll(timeout) != FenceStatus::Pending; }
    void wait() const { poll(std::chrono::nanoseconds::max()); }
    /// Only once the context has run: a poll that fails tells nothing of it.
    bool isSignaled() const { return poll({}) == FenceStatus::Signaled; }
};

} // namespace morvane
