#pragma once

#include "engine/core/async/Function.h"

namespace morvane {

/// The means to remove one callback from an observable, which it may outlive. Dropping it leaves the callback in place.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(Function<void()> remove) : m_remove(std::move(remove)) {}

    /// Any thread. Leaves the subscription empty; on an empty one it reports an assertion.
    void unsubscribe();
    explicit operator bool() const { return static_cast<bool>(m_remove); }

private:
    Function<void()> m_remove;
};

/// A subscription that ends when it is destroyed or replaced.
class ScopedSubscription {
public:
    ScopedSubscription() = default;
    ScopedSubscription(Subscription subscription) : m_subscription(std::move(subscription)) {}
    ScopedSubscription(ScopedSubscription&&) = default;
    ScopedSubscription& operator=(ScopedSubscription other) {
        std::swap(m_subscription, other.m_subscription);
        return *this;
    }
    ~ScopedSubscription() { reset(); }

    void reset() {
        if (m_subscription) m_subscription.unsubscribe();
    }
    explicit operator bool() const { return static_cast<bool>(m_subscription); }

private:
    Subscription m_subscription;
};

} // namespace morvane
