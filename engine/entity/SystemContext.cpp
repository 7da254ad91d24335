/*
 * Starts systems one by one and records those that succeed, so that stopping can walk the same
 * list backwards. Each system has its scene and component registry before its start hook runs,
 * which can therefore use both. A system whose hook fails is not recorded and gets no removal
 * hook; a disabled one is passed over without failing the start.
 */
#include "engine/entity/SystemContext.h"

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/entity/MorvaneScene.h"
#include "engine/entity/System.h"
#include "engine/reflect/RTTIClass.h"

namespace morvane {

bool SystemContext::addSystems(std::span<BaseSystem* const> systems, MorvaneScene& scene) {
    for (BaseSystem* system : systems) {
        if (system->isEnabled() && !addSystem(*system, scene)) return false;
    }
    return true;
}

bool SystemContext::addSystem(BaseSystem& system, MorvaneScene& scene) {
    const std::string_view name = system.getRTTIClass().name();
    system.m_scene = &scene;
    system._setComponentRegistry(&scene.componentRegistry());

    logInfo(":: Start {}", name);
    const Stopwatch stopwatch;
    if (!system._onAddedToScene()) {
        system.m_scene = nullptr;
        logSevere("{} failed to add to scene", name);
        return false;
    }
    m_started.push_back(&system);
    logInfo(":: Start {:30} {:5} ms", name, static_cast<int>(stopwatch.milliseconds()));
    return true;
}

void SystemContext::removeSystems() {
    for (; !m_started.empty(); m_started.pop_back()) {
        // The system is popped only after its hook, so it is still listed while it stops. One that
        // was disabled since its start is dropped without the hook.
        if (m_started.back()->isEnabled()) m_started.back()->_onRemovedFromScene();
    }
}

} // namespace morvane
