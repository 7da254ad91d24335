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

    /// The slots of the sculpt engine's command, vertex and copy buffers, taken once the device exists so that their
    /// numbers do not depend on which program compiles first; -1 until then. Nothing here binds them.
    struct BindingSlots {
        int commands = -1;
        int vertices = -1;
        int copyCommands = -1;
        int copyCommandOffset = -1;
    };

    std::unique_ptr<DebugConsole> m_console;
    std::unique_ptr<SoftwareRasterizerTest> m_rasterizerTest;
    std::string m_debugHostName;
    BindingSlots m_bindingSlots;
};

} // namespace zq
