#pragma once

#include <span>
#include <vector>

namespace morvane {

class BaseSystem;
class MorvaneScene;

/// The systems that run on a scene, in start order. It does not own them.
class SystemContext {
public:
    /// Starts each enabled system in turn. When one fails, those before it stay started and no later one starts.
    bool addSystems(std::span<BaseSystem* const> systems, MorvaneScene& scene);
    /// Stops the started systems, last first.
    void removeSystems();

    std::span<BaseSystem* const> systems() const { return m_started; }

private:
    bool addSystem(BaseSystem& system, MorvaneScene& scene);

    std::vector<BaseSystem*> m_started;
};

} // namespace morvane
