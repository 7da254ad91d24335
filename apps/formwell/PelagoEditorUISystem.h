#pragma once

#include <memory>
#include <string>

#include "engine/core/Namespaces.h"
#include "engine/devui/raster/SoftwareRasterizerTest.h"
#include "engine/entity/System.h"

namespace morvane {
class DebugConsole;
}

namespace zq {

/// The sculpt engine's developer windows in the developer window host's menus, and a console of the log. Main thread.
class PelagoEditorUISystem final : public System<PelagoEditorUISystem> {
public:
    PelagoEditorUISystem();
    /// Writes the debug host name back to its setting.
    ~PelagoEditorUISystem() override;

    bool isEnabled() const override;
    bool _onAddedToScene() override;
    /// Drops what holds GPU resources, before the device goes.
    void _onRemovedFromScene() override;

private:
    void _registerWindows();

    std::unique_ptr<DebugConsole> m_console;
    std::unique_ptr<SoftwareRasterizerTest> m_rasterizerTest;
    std::string m_debugHostName;
};

} // namespace zq
