#include "engine/core/observable/SubscriberList.h"

#include "engine/core/async/SpinLock.h"
#include "engine/core/observable/CurrentThreadLock.h"

#include <map>
#include <mutex>
#include <vector>

namespace morvane::detail {

struct SubscriberList::InternalInstance {
    using Callback = std::shared_ptr<Function<void(const void*)>>;

    std::uint64_t add(Callback callback) {
        const std::lock_guard guard(lock);
        callbacks.emplace(nextId, std::move(callback));
        return nextId++;
    }

    void remove(std::uint64_t id) {
        std::unique_lock guard(lock);
        // Destroyed outside the lock: the callback may own other subscriptions to this subject.
        const auto removed = callbacks.extract(id);
        guard.unlock();
    }

    std::vector<Callback> snapshot() {
        const std::lock_guard guard(lock);
        std::vector<Callback> all;
        all.reserve(callbacks.size());
        for (const auto& [id, callback] : callbacks)
            all.push_back(callback);
        return all;
    }

    SpinLock lock;
    CurrentThreadLock notifying;
    std::uint64_t nextId = 0;
    std::map<std::uint64_t, Callback> callbacks;
};

Subscription SubscriberList::add(Function<void(const void*)> callback) {
    std::shared_ptr<InternalInstance>* instance = m_instance;
    if (!instance) {
        auto fresh = std::make_unique<std::shared_ptr<InternalInstance>>(std::make_shared<InternalInstance>());
        if (m_instance.compare_exchange_strong(instance, fresh.get())) instance = fresh.release();
    }
    const std::uint64_t id = (*instance)->add(std::make_shared<Function<void(const void*)>>(std::move(callback)));
    return Subscription([weak = std::weak_ptr(*instance), id] {
        if (const auto alive = weak.lock()) alive->remove(id);
    });
}

void SubscriberList::notify(const void* value) const {
    const std::shared_ptr<InternalInstance>* current = m_instance;
    if (!current) return;
    const std::shared_ptr<InternalInstance> instance = *current;
    const std::lock_guard guard(instance->notifying);
    for (const InternalInstance::Callback& callback : instance->snapshot())
        (*callback)(value);
}

} // namespace morvane::detail
