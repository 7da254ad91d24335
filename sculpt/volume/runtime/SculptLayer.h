#pragma once

#include <atomic>
#include <memory>

#include "sculpt/volume/SculptLevelSet.h"

namespace morvane {

class SculptLayerManager;

/// One layer of sculpted material, from `SculptLayerManager::makeSculptLayer`. The sculpt thread edits its level set;
/// the main thread sees the states that it publishes.
class SculptLayer : public std::enable_shared_from_this<SculptLayer> {
public:
    SculptLayer(SculptLayerManager& manager, cow<SculptState> state);

    SculptLayerManager& manager() const { return m_manager; }

    /// For the sculpt thread, or for another while that one is idle.
    SculptLevelSet& levelSet() { return m_levelSet; }

    /// For the main thread. Never null.
    const cow<SculptState>& publishedState() const { return m_publishedState; }
    /// For the main thread, to show a state before the sculpt thread has got round to publishing it.
    void setPublishedState(cow<SculptState> state) { m_publishedState = std::move(state); }

    /// Set, from any thread, when the layer's stored material could not be read: it shows empty, but is not.
    void markUnreadable() { m_unreadable.store(true, std::memory_order_release); }
    bool isUnreadable() const { return m_unreadable.load(std::memory_order_acquire); }

private:
    SculptLayerManager& m_manager;
    SculptLevelSet m_levelSet;
    cow<SculptState> m_publishedState;
    std::atomic<bool> m_unreadable = false;
};

/// The published state, for a caller that has waited for the sculpt thread. It is reported if work is still pending.
cow<SculptState> getSettledLayerState(const SculptLayer& layer);

} // namespace morvane
