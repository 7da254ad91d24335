#pragma once

#include <memory>

#include "apps/formwell/AppInspectorWindows.h"
#include "apps/formwell/RenderTargetDebugger.h"
#include "engine/core/Namespaces.h"
#include "engine/entity/System.h"
#include "engine/reflect/Property.h"

namespace morvane::settings {
/// The profiler that "Launch Tracy..." starts, without arguments; empty, and the item starts nothing.
extern ConfigProperty<std::string> profilerProgram;
} // namespace morvane::settings

namespace zq {

/// The application's developer items in the developer window host's menus: Dear ImGui's own demo, the request to
/// profile from the next start, the profiler's launcher, the crash triggers, and the views of the process's memory and
/// of the device. Main thread.
class EditorUIAppItemsSystem final : public System<EditorUIAppItemsSystem> {
public:
    bool isEnabled() const override;
    bool _onAddedToScene() override;
    /// Drops what holds GPU resources, before the device goes.
    void _onRemovedFromScene() override;

private:
    void _registerWindows();

    std::unique_ptr<AppInspectorWindows> m_inspectors;
    std::shared_ptr<RenderTargetDebugger> m_renderTargetDebugger;
};

} // namespace zq
