/*
 * Puts the sculpt engine's windows, a log console and a rasterizer test into the developer window
 * host as the system joins the scene. The console and the test are owned here, and their callbacks
 * hold plain pointers to them; the two sculpt windows are free functions without state. Joining
 * takes the buffer slots from the device first and registers the windows after that.
 */
#include "apps/formwell/PelagoEditorUISystem.h"

#include <imgui.h>

#include "apps/formwell/EditorUIAppItemsSystem.h"
#include "apps/formwell/SculptEngineWindows.h"
#include "engine/devui/DebugConsole.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/render/SceneGraph.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/runtime/SculptSystem.h"

namespace zq {
namespace {

// The host and the render device are dereferenced without a null check on the way into the scene,
// so both have to exist by then. The sculpt windows look up their systems anew at each draw.
const DependsOn<PelagoEditorUISystem, EditorUISystem, RenderDeviceSystem, EditorUIAppItemsSystem> dependencies;
const Uses<PelagoEditorUISystem, EditorUIAppItemsSystem, SceneGraph, SculptSystem, SculptSurfaceRenderer> uses;

UserProperty<std::string> debugHostName{"EditorUI.debugHostName", "localhost"};
// Declared so that configurations that set it load; nothing reads it.
ConfigProperty<std::string> loadSculpt{"EditorUI.loadSculpt", ""};

} // namespace

// The setting is read once here and written back by the destructor, so a change made to it in
// between gives way to the member's value.
PelagoEditorUISystem::PelagoEditorUISystem() : m_debugHostName(debugHostName.get()) {}

PelagoEditorUISystem::~PelagoEditorUISystem() {
    debugHostName.set(m_debugHostName);
}

bool PelagoEditorUISystem::isEnabled() const {
    return settings::debugUIEnabled.get();
}

void PelagoEditorUISystem::_onRemovedFromScene() {
    m_rasterizerTest.reset();
}

bool PelagoEditorUISystem::_onAddedToScene() {
    const RenderDevice& device = *RenderDeviceSystem::instance()->device();
    m_bindingSlots = {.commands = device.storageBufferSlot("u_cmds"),
                      .vertices = device.storageBufferSlot("u_vertices"),
                      .copyCommands = device.storageBufferSlot("Buffer_SbCmds"),
                      .copyCommandOffset = device.uniformBufferSlot("Uniform_CopyCommandOffset")};
    _registerWindows();
    return true;
}

void PelagoEditorUISystem::_registerWindows() {
    m_console = std::make_unique<DebugConsole>();
    // The console joins the log here, shown or not; the visible flag below gates only its drawing.
    Logger::attachSink(*m_console);
    EditorUISystem& host = *EditorUISystem::instance();
    host.registerWindow("debug console", "Misc", "Debug Console", [console = m_console.get()](bool visible) {
        if (visible) console->draw();
    });
    host.registerWindow("keyframes", "Misc", "Keyframe Experiment",
                        [] { ImGui::TextUnformatted("The keyframe experiment is not yet implemented for Vireo"); });
    host.registerWindow("sculpting engine memory usage", "Profiling", "Sculpting Engine Memory Usage",
                        drawSculptMemoryUsage);
    host.registerWindow("sculpting engine rendering stats", "Profiling", "Sculpting Engine Rendering Stats",
                        drawSculptRenderingStats);
    // The callback copies the pointer as it is at registration, so the test has to be made first,
    // and a later replacement would not reach the callback.
    m_rasterizerTest = std::make_unique<SoftwareRasterizerTest>(*RenderDeviceSystem::instance()->device());
    host.registerWindow("software rasterizer", "Misc", "Test Software Rasterizer",
                        [test = m_rasterizerTest.get()] { drawSoftwareRasterizerTest(*test); });
}

} // namespace zq
