#pragma once

#include "engine/core/observable/Subscription.h"

#include <atomic>
#include <memory>

namespace morvane::detail {

/// The part of `Subject` that does not depend on the value's type. It allocates nothing until the first subscriber or
/// notification.
class SubscriberList {
public:
    SubscriberList() = default;
    SubscriberList(SubscriberList&& other) noexcept : m_instance(other.m_instance.exchange(nullptr)) {}
    SubscriberList& operator=(SubscriberList other) noexcept {
        other.m_instance = m_instance.exchange(other.m_instance);
        return *this;
    }
    ~SubscriberList() { delete m_instance.load(); }

    Subscription add(Function<void(const void*)> callback);
    void notify(const void* value);

private:
    struct InternalInstance;

    /// Created by the first subscriber or notification; one instance wins when threads race to create it.
    std::shared_ptr<InternalInstance>& instance();

    /// Owned. The instance itself is shared with notifications in progress, and weakly with subscriptions.
    std::atomic<std::shared_ptr<InternalInstance>*> m_instance = nullptr;
};

} // namespace morvane::detail
