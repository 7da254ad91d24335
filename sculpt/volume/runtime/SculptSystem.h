#pragma once

#include <memory>

#include "engine/entity/System.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

namespace morvane {

/// Gives the scene its `SculptLayerManager` and delivers the sculpt thread's results every frame. The module that
/// supplies the `SurfaceUpdater` declares which systems must start before this one.
class SculptSystem : public System<SculptSystem> {
public:
    explicit SculptSystem(SculptLayerManagerDesc desc = {}) : m_desc(std::move(desc)) {}

    /// Null while the system is not in a scene.
    SculptLayerManager* manager() const { return m_manager.get(); }

    bool _onAddedToScene() override;
    void _onUpdate(float seconds) override;
    bool _onStop() override;
    void _onRemovedFromScene() override;

private:
    SculptLayerManagerDesc m_desc;
    std::unique_ptr<SculptLayerManager> m_manager;
};

} // namespace morvane
