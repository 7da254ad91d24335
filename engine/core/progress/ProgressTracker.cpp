/*
 * Computes progress over a tree of trackers and spreads a cancellation handle down it. Progress is
 * pulled: a parent asks its children each time it is read. The handle is pushed, both when it is
 * set on a parent and when a child is added later. A tracker's mutex is held only to copy or
 * change its own fields, not while another tracker is called.
 */
#include "engine/core/progress/ProgressTracker.h"

#include "engine/core/Assert.h"

namespace morvane {
namespace {

template <class Tracker>
std::shared_ptr<Tracker> addNewChild(ComposedProgressTracker& parent, float weight) {
    auto child = std::make_shared<Tracker>();
    parent.add(child, weight);
    return child;
}

} // namespace

void ProgressTracker::setCancellable(const Cancellable& cancellable) {
    if (!MORVANE_VERIFY(cancellable, "Bad parameter")) return;
    {
        const std::lock_guard lock(m_mutex);
        // The first handle stays; later ones are ignored without a report.
        if (m_cancellable) return;
        m_cancellable = cancellable;
    }
    // Called without the lock, which child() and children() take themselves.
    onCancellableSet(cancellable);
}

Cancellable ProgressTracker::getCancellable() const {
    const std::lock_guard lock(m_mutex);
    return m_cancellable;
}

void ProgressTracker::shareCancellableWith(ProgressTracker& child) const {
    if (const Cancellable cancellable = getCancellable()) child.setCancellable(cancellable);
}

// The handle copied here dies on return, but the tracker's own copy keeps the flag alive. A null
// tracker, or one without a handle yet, gives the flag that is never raised; a handle set later
// does not change a pointer already fetched.
const std::atomic<bool>* cancelFlagOf(const ProgressTracker* tracker) {
    return (tracker ? tracker->getCancellable() : Cancellable::none()).flag();
}

LocId SimpleProgressTracker::message() const {
    const auto current = child();
    return current ? current->message() : LocId();
}

float SimpleProgressTracker::progress() const {
    const auto current = child();
    return current ? current->progress() : m_value.load();
}

void SimpleProgressTracker::setChild(std::shared_ptr<ProgressTracker> child) {
    if (!MORVANE_VERIFY(child, "Bad parameter")) return;
    std::unique_lock lock(m_mutex);
    const bool isFirstChild = !m_child;
    // Stored before the handle is shared: if setCancellable runs at the same time, either it sees
    // this child or the sharing below sees its handle.
    if (isFirstChild) m_child = child;
    lock.unlock();
    if (MORVANE_VERIFY(isFirstChild, "Child already set -- ignoring")) shareCancellableWith(*child);
}

void SimpleProgressTracker::onCancellableSet(const Cancellable& cancellable) {
    if (const auto current = child()) current->setCancellable(cancellable);
}

std::shared_ptr<ProgressTracker> SimpleProgressTracker::child() const {
    const std::lock_guard lock(m_mutex);
    return m_child;
}

float CollectionProgressTracker::progress() const {
    const std::uint64_t finished = done();
    const std::uint64_t all = total();
    // 3 of 12 give 0.25. An empty collection counts as finished, which also avoids dividing by
    // zero.
    return finished >= all ? 1 : static_cast<float>(finished) / static_cast<float>(all);
}

LocId ComposedProgressTracker::message() const {
    const std::lock_guard lock(m_mutex);
    return m_message;
}

float ComposedProgressTracker::progress() const {
    float weighted = 0;
    float totalWeight = 0;
    for (const auto& [child, weight] : children()) {
        weighted += child->progress() * weight;
        totalWeight += weight;
    }
    // Children at 0.5 with weight 1 and at 1.0 with weight 3 give 3.5 / 4 = 0.875. Adding a child
    // in mid-run can lower the result.
    return totalWeight > 0 ? weighted / totalWeight : 0;
}

void ComposedProgressTracker::setMessage(LocId message) {
    const std::lock_guard lock(m_mutex);
    m_message = std::move(message);
}

void ComposedProgressTracker::setChildCount(std::size_t count) {
    const std::lock_guard lock(m_mutex);
    // Only reserves room; more or fewer children may follow.
    m_children.reserve(count);
}

void ComposedProgressTracker::add(std::shared_ptr<ProgressTracker> child, float weight) {
    if (!MORVANE_VERIFY(child, "Don't add nullptr, tracker will be ignored")) return;
    {
        const std::lock_guard lock(m_mutex);
        m_children.emplace_back(child, weight);
    }
    shareCancellableWith(*child);
}

std::shared_ptr<ComposedProgressTracker> ComposedProgressTracker::createChild(float weight) {
    return addNewChild<ComposedProgressTracker>(*this, weight);
}

std::shared_ptr<SimpleProgressTracker> ComposedProgressTracker::createSimpleChild(float weight) {
    return addNewChild<SimpleProgressTracker>(*this, weight);
}

void ComposedProgressTracker::onCancellableSet(const Cancellable& cancellable) {
    for (const auto& [child, weight] : children())
        child->setCancellable(cancellable);
}

WeightedTrackers ComposedProgressTracker::children() const {
    const std::lock_guard lock(m_mutex);
    return m_children;
}

std::shared_ptr<CollectionProgressTracker> makeChildProgress(ComposedProgressTracker* parent, float weight) {
    // Without a parent there is no tracker; cancelFlagOf accepts that null too.
    return parent ? addNewChild<CollectionProgressTracker>(*parent, weight) : nullptr;
}

std::shared_ptr<ProgressTracker> makeWeightedProgressTracker(WeightedTrackers trackers) {
    // A composed tracker without children reports 0, so an empty list gets a simple tracker made
    // with 1 instead.
    if (trackers.empty()) return std::make_shared<SimpleProgressTracker>(1.0f);
    auto composed = std::make_shared<ComposedProgressTracker>();
    composed->setChildCount(trackers.size());
    for (auto& [tracker, weight] : trackers)
        composed->add(std::move(tracker), weight);
    return composed;
}

} // namespace morvane
