#include "sculpt/volume/runtime/SculptSystem.h"

namespace morvane {

bool SculptSystem::_onAddedToScene() {
    m_manager.reset();
    m_manager = std::make_unique<SculptLayerManager>(m_desc);
    return true;
}

void SculptSystem::_onUpdate(float) {
    if (m_manager) m_manager->processUpdateQueue();
}

bool SculptSystem::_onStop() {
    return !m_manager || m_manager->stopSculptThread();
}

void SculptSystem::_onRemovedFromScene() {
    m_manager.reset();
}

} // namespace morvane
