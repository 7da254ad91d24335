#include "apps/formwell/EditorUIAppItemsSystem.h"

#include <exception>

#include <imgui.h>

#include "engine/core/Diagnostics.h"
#include "engine/core/Log.h"
#include "engine/crash/TestCrashes.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/draw/PrimitiveDrawSystem.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/platform/ChildProcess.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/render/SceneGraph.h"

extern char** environ;

namespace morvane::settings {
ConfigProperty<std::string> profilerProgram{"debug.profilerProgram", ""};
} // namespace morvane::settings

namespace zq {
namespace {

const DependsOn<EditorUIAppItemsSystem, EditorUISystem, PrimitiveDrawSystem, RenderDeviceSystem, SceneGraph>
    dependencies;

/// Where the demo window stays, in window pixels.
const ImVec2 kDemoPosition{650, 20};

void showDemo() {
    ImGui::SetNextWindowPos(kDemoPosition);
    bool open = true;
    ImGui::ShowDemoWindow(&open);
    if (!open) EditorUISystem::instance()->closeWindow("imgui test");
}

/// The tick asks for profiling from the next start on, and the marker file in the home folder keeps that request. A
/// tick that makes the marker says once that it takes effect only then; no marker, no home folder, reads as unticked.
void requestProfiling(bool ticked) {
    static bool marked = isProfilingMarkerPresent();
    static bool noticePending = false;
    if (!marked) {
        if (!ticked) return;
        noticePending = true;
    }
    if (ticked != marked) {
        setProfilingMarker(ticked);
        marked = ticked;
    }
    if (!ticked || !noticePending) return;

    bool open = true;
    if (ImGui::Begin("Profiling", &open)) {
        ImGui::TextUnformatted("Profiling will be enabled the next time you start the app");
        if (ImGui::Button("OK")) noticePending = false;
    }
    ImGui::End();
    if (!open) noticePending = false;
}

/// Starts the profiler once for each tick, and unticks the item. The program runs on its own; what becomes of it is
/// not followed, beyond collecting it when it ends.
void launchProfiler() {
    const std::string program = settings::profilerProgram.get();
    if (!program.empty()) {
        if (!morvane::platform::ChildProcess::startDetached({.arguments = {program}}))
            logWarning("The profiler {} could not be started", program);
    }
    EditorUISystem::instance()->closeWindow("launch tracy");
}

/// Each button ends the process abnormally, for the crash reporter to capture.
void drawCrashButtons() {
    if (ImGui::Button("Access Violation")) crash::crashByAccessViolation();
    if (ImGui::Button("InvalidParameter")) crash::crashByInvalidParameter();
    if (ImGui::Button("Terminate")) std::terminate();
}

} // namespace

bool EditorUIAppItemsSystem::isEnabled() const {
    return settings::debugUIEnabled.get();
}

void EditorUIAppItemsSystem::_onRemovedFromScene() {
    m_inspectors.reset();
    // Unregisters itself from the scene graph.
    m_renderTargetDebugger.reset();
}

bool EditorUIAppItemsSystem::_onAddedToScene() {
    _registerWindows();
    m_renderTargetDebugger = std::make_shared<RenderTargetDebugger>(*RenderDeviceSystem::instance()->device());
    SceneGraph::instance()->addPlugin(*m_renderTargetDebugger);
    return true;
}

void EditorUIAppItemsSystem::_registerWindows() {
    EditorUISystem& host = *EditorUISystem::instance();
    host.registerWindow("imgui test", "Misc", "ImGui Sample Controls and Layout", showDemo, false);
    host.registerWindow("enable profiling", "Profiling", "Enable Profiling", requestProfiling, false);
    host.registerWindow("launch tracy", "Profiling", "Launch Tracy...", launchProfiler, false);
    host.registerWindow("crash", "Misc", "Test crash", drawCrashButtons);
    m_inspectors = std::make_unique<AppInspectorWindows>(*RenderDeviceSystem::instance()->device());
    m_inspectors->registerWith(host);
}

} // namespace zq
