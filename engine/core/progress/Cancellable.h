#pragma once

#include "engine/core/async/Unit.h"
#include "engine/core/observable/Subscription.h"

#include <atomic>
#include <memory>

namespace morvane {

/// A request to stop, shared by all copies of the handle. Any thread may cancel or test it.
class Cancellable {
public:
    /// A new handle that is not cancelled.
    Cancellable();
    /// The empty handle, of work that cannot be cancelled.
    static Cancellable none() { return Cancellable(nullptr); }

    /// The first call tells the observers, on the calling thread. On an empty handle it reports an assertion.
    void cancel() const;
    void cancelIfSet() const;
    bool isCancelled() const { return *flag(); }

    /// For loops to poll. It lives as long as any copy of the handle; an empty handle's is never raised.
    const std::atomic<bool>* flag() const;

    /// An observer that comes after the cancellation is never called.
    Subscription subscribe(std::function<void(const Unit&)> observer) const;

    explicit operator bool() const { return m_state != nullptr; }
    friend bool operator==(const Cancellable&, const Cancellable&) = default;

private:
    struct State;

    explicit Cancellable(std::nullptr_t) {}

    std::shared_ptr<State> m_state;
};

} // namespace morvane
