#pragma once

#include <chrono>

namespace morvane {

/// Tells when a submitted context has run; what it wrote can then be read from mapped buffers. Any thread may wait.
class Fence {
public:
    virtual ~Fence() = default;

    /// False when the time ran out first. Only `wait` also waits for the context to be submitted.
    virtual bool waitFor(std::chrono::nanoseconds timeout) const = 0;

    void wait() const { waitFor(std::chrono::nanoseconds::max()); }
    bool isSignaled() const { return waitFor({}); }
};

} // namespace morvane
