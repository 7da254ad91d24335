/*
 * Ties the life of the layer manager to the scene: made when the system is added, drained of
 * finished work each frame, asked to end its thread on stopping, and destroyed on removal.
 */
#include "sculpt/volume/runtime/SculptSystem.h"

#include "engine/core/Log.h"
#include "sculpt/kernels/InstructionSet.h"

namespace morvane {

bool SculptSystem::_onAddedToScene() {
    // Refused here, before any volume exists, rather than at the first dab.
    if (detectInstructionSet() == InstructionSet::Unsupported) {
        logSevere("Sculpting needs a processor with SSE4.2, and this one has none");
        return false;
    }
    // The old manager is gone before the new one is made, so the two never exist side by side.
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
