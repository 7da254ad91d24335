/*
 * Keeps callbacks in a map by rising id and calls a snapshot of them in order of subscription. The
 * map's lock is held only to change or copy it, not while a callback runs, so callbacks may add
 * and remove others. Subscriptions hold the instance weakly and do nothing once it is gone.
 */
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

    // Copies the pointers, so a callback removed meanwhile stays alive and is still called in this
    // round.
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
    // Ids are not reused, so a late removal cannot hit a newer callback.
    std::uint64_t nextId = 0;
    std::map<std::uint64_t, Callback> callbacks;
};

std::shared_ptr<SubscriberList::InternalInstance>& SubscriberList::instance() {
    std::shared_ptr<InternalInstance>* instance = m_instance;
    if (!instance) {
        auto fresh = std::make_unique<std::shared_ptr<InternalInstance>>(std::make_shared<InternalInstance>());
        // When another thread was first, the exchange fails and loads that thread's pointer into
        // instance, and fresh deletes its own.
        if (m_instance.compare_exchange_strong(instance, fresh.get())) instance = fresh.release();
    }
    return *instance;
}

Subscription SubscriberList::add(Function<void(const void*)> callback) {
    const std::shared_ptr<InternalInstance>& shared = instance();
    const std::uint64_t id = shared->add(std::make_shared<Function<void(const void*)>>(std::move(callback)));
    return Subscription([weak = std::weak_ptr(shared), id] {
        if (const auto alive = weak.lock()) alive->remove(id);
    });
}

void SubscriberList::notify(const void* value) {
    // Held to the end: a callback may destroy the subject.
    const std::shared_ptr<InternalInstance> held = instance();
    // A callback may notify again on this thread. Declared after held, so it is released while the
    // instance still lives.
    const std::lock_guard guard(held->notifying);
    for (const InternalInstance::Callback& callback : held->snapshot())
        (*callback)(value);
}

} // namespace morvane::detail
