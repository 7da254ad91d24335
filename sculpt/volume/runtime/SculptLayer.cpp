/*
 * Carries a layer's states from its level set to the main thread. Each snapshot travels as a
 * command through the manager's update queue, and takes the place of the published state when the
 * command is executed.
 */
#include "sculpt/volume/runtime/SculptLayer.h"

#include "sculpt/volume/runtime/SculptLayerManager.h"

namespace morvane {
namespace {

class CommandSetStateSnapshot final : public SculptUpdateQueue::Command {
public:
    CommandSetStateSnapshot(std::weak_ptr<SculptLayer> layer, cow<SculptState> state)
        : m_layer(std::move(layer)), m_state(std::move(state)) {}

    void execute(SculptLayerManager&) override {
        if (const auto layer = m_layer.lock()) layer->setPublishedState(std::move(m_state));
    }

private:
    std::weak_ptr<SculptLayer> m_layer;
    cow<SculptState> m_state;
};

} // namespace

SculptLayer::SculptLayer(SculptLayerManager& manager, cow<SculptState> state)
    : m_manager(manager),
      m_levelSet(state, manager.surfaceUpdater(),
                 [this](cow<SculptState> snapshot) {
                     // The weak pointer lets a layer die while snapshots are queued; they are then
                     // dropped. It is empty until a `shared_ptr` owns the layer, so a snapshot
                     // from within the constructor would be lost.
                     m_manager.updateQueue().push(
                         std::make_unique<CommandSetStateSnapshot>(weak_from_this(), std::move(snapshot)));
                 }),
      m_publishedState(std::move(state)) {}

cow<SculptState> getSettledLayerState(const SculptLayer& layer) {
    layer.manager().checkQueuesEmpty(true);
    return layer.publishedState();
}

} // namespace morvane
