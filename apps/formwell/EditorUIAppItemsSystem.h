#pragma once

#include <memory>

#include "apps/formwell/AppInspectorWindows.h"
#include "apps/formwell/RenderTargetDebugger.h"
#include "engine/core/Namespaces.h"
#include "engine/entity/System.h"

namespace zq {

/// The application's developer items in the developer window host's menus: Dear ImGui's own demo, the request to
/// profile from the next start, the crash triggers, and the views of the process's memory and of the device. Main
/// thread.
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
