/*
 * Copies of a handle share one State. Cancelling raises its flag and hands the observers to the
 * one call that raised it, which notifies them. The same lock covers that step and each
 * subscription, so an observer is either handed over in time or added to the emptied list, which
 * is not notified again.
 */
#include "engine/core/progress/Cancellable.h"

#include "engine/core/Assert.h"
#include "engine/core/async/SpinLock.h"
#include "engine/core/observable/Observable.h"

#include <mutex>

namespace morvane {

struct Cancellable::State {
    std::atomic<bool> cancelled = false;
    SpinLock handOverLock;
    Subject<Unit> observers;
};

Cancellable::Cancellable() : m_state(std::make_shared<State>()) {}

void Cancellable::cancel() const {
    MORVANE_ASSERT(m_state, "Called cancel() on en empty Cancellable");
    cancelIfSet();
}

void Cancellable::cancelIfSet() const {
    if (!m_state) return;
    std::unique_lock lock(m_state->handOverLock);
    if (m_state->cancelled.exchange(true)) return;
    Subject<Unit> observers = std::move(m_state->observers);
    // Unlocked first, as an observer may call subscribe or cancel, which take this lock.
    lock.unlock();
    observers.notify({});
}

const std::atomic<bool>* Cancellable::flag() const {
    static constinit const std::atomic<bool> kNeverRaised = false;
    return m_state ? &m_state->cancelled : &kNeverRaised;
}

Subscription Cancellable::subscribe(std::function<void(const Unit&)> observer) const {
    if (!m_state) return {};
    const std::lock_guard lock(m_state->handOverLock);
    return m_state->observers.subscribe(std::move(observer));
}

} // namespace morvane
