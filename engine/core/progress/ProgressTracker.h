#pragma once

#include "engine/core/LocId.h"
#include "engine/core/progress/Cancellable.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace morvane {

/// How far a long operation has come. Workers advance it while the main thread polls it. Trackers nest, and the
/// `Cancellable` of the outermost reaches all below it.
class ProgressTracker {
public:
    virtual ~ProgressTracker() = default;

    /// Empty when there is nothing to say.
    virtual LocId message() const { return {}; }
    /// From 0 to 1.
    virtual float progress() const = 0;

    /// The first handle stays; later ones are ignored.
    void setCancellable(const Cancellable& cancellable);
    /// Empty when the work cannot be cancelled.
    Cancellable getCancellable() const;
    bool isCancelled() const { return getCancellable().isCancelled(); }

protected:
    /// Called once, to pass the handle on to the children that exist.
    virtual void onCancellableSet(const Cancellable&) {}
    /// Gives `child` this tracker's handle, if it has one. Call it once `onCancellableSet` would find the child.
    void shareCancellableWith(ProgressTracker& child) const;

    /// Guards the subclasses' members too. It is never held across a call into another tracker.
    mutable std::mutex m_mutex;

private:
    Cancellable m_cancellable = Cancellable::none();
};

using WeightedTrackers = std::vector<std::pair<std::shared_ptr<ProgressTracker>, float>>;

/// The flag of the tracker's handle, valid while the tracker lives. Without a tracker or a handle, one that stays
/// false.
const std::atomic<bool>* cancelFlagOf(const ProgressTracker* tracker);

/// One value that its owner sets, or the progress and message of one child.
class SimpleProgressTracker : public ProgressTracker {
public:
    explicit SimpleProgressTracker(float value = 0) : m_value(value) {}

    LocId message() const override;
    float progress() const override;

    void setValue(float value) { m_value = value; }
    /// Only once.
    void setChild(std::shared_ptr<ProgressTracker> child);

protected:
    void onCancellableSet(const Cancellable& cancellable) override;

private:
    std::shared_ptr<ProgressTracker> child() const;

    std::atomic<float> m_value;
    std::shared_ptr<ProgressTracker> m_child;
};

/// Counts equal items. A total of 0 reads as complete.
class CollectionProgressTracker : public ProgressTracker {
public:
    explicit CollectionProgressTracker(std::uint64_t total = 1) : m_total(total) {}

    float progress() const override;

    void setTotal(std::uint64_t total) { m_total = total; }
    void advance(std::uint64_t items = 1) { m_done.fetch_add(items, std::memory_order_relaxed); }
    void complete() { m_done = total(); }

    std::uint64_t total() const { return m_total; }
    std::uint64_t done() const { return m_done; }

private:
    std::atomic<std::uint64_t> m_done = 0;
    std::atomic<std::uint64_t> m_total;
};

/// The weighted mean of the children added so far; 0 without any.
class ComposedProgressTracker : public ProgressTracker {
public:
    LocId message() const override;
    float progress() const override;

    void setMessage(LocId message);
    /// Makes room ahead of `add`, which also grows by itself.
    void setChildCount(std::size_t count);
    void add(std::shared_ptr<ProgressTracker> child, float weight);

    std::shared_ptr<ComposedProgressTracker> createChild(float weight);
    std::shared_ptr<SimpleProgressTracker> createSimpleChild(float weight);

    /// The children added so far, with their weights.
    WeightedTrackers children() const;

protected:
    void onCancellableSet(const Cancellable& cancellable) override;

private:
    WeightedTrackers m_children;
    LocId m_message;
};

/// A new counting child of `parent`. Null for a null parent.
std::shared_ptr<CollectionProgressTracker> makeChildProgress(ComposedProgressTracker* parent, float weight);

/// One tracker over all of `trackers`; complete when there are none.
std::shared_ptr<ProgressTracker> makeWeightedProgressTracker(WeightedTrackers trackers);

} // namespace morvane
