/*
 * Hands the developer window host the draw callbacks of four inspector windows that live in this
 * object. The system and sample windows are given functions rather than values, so headset and
 * clock state can be read at the time of use.
 */
#include "apps/formwell/AppInspectorWindows.h"

#include "engine/app/App.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/xr/VrUtil.h"

namespace zq {
namespace {

double applicationSeconds() {
    const App* app = App::instance();
    return app ? app->totalTime() : 0;
}

bool hasVrSession() {
    return gVrUtil && gVrUtil->hasSession();
}

} // namespace

AppInspectorWindows::AppInspectorWindows(RenderDevice& device)
    : m_memory(device), m_system(device, hasVrSession), m_samples({.device = device, .seconds = applicationSeconds}) {}

void AppInspectorWindows::registerWith(EditorUISystem& host) {
    // The callbacks hold a bare this, so this object must neither move nor die while the host can
    // still call them.
    host.registerWindow("memory usage", "Profiling", "Memory Usage", [this] { m_memory.drawMemoryUsageWindow(); });
    host.registerWindow("system profiling", "Profiling", "System Profiling",
                        [this] { m_system.drawSystemProfilingWindow(); });
    host.registerWindow("cpu profiling", "Profiling", "CPU Profiling", [this] { m_cpu.draw(); });
    host.registerWindow("Render Samples", "Misc", "Render Samples", [this] { m_samples.drawRenderSamplesWindow(); });
}

} // namespace zq
