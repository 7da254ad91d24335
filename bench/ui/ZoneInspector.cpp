#include <imgui.h>

#include "bench/ui/Workloads.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/panels/GuiCore.h"
#include "engine/core/Clock.h"
#include "ui/devtools/ZoneInspector.h"
#include "ui/widgets/testing/GuiDriver.h"

// A frame of the desktop interface with the "ZoneGui Debug" window open, its tree expanded and a zone chosen, against
// the same frame without it. Both draw a frame of the developer windows.
namespace zq::bench {
namespace {

class DesktopFrames {
public:
    DesktopFrames() {
        m_context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {1680, 1000};
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        // The first frames open and close the dialogs that a start shows.
        for (int frame = 0; frame < 10; ++frame)
            run(nullptr);
    }
    ~DesktopFrames() { ImGui::DestroyContext(m_context); }

    void run(ZoneInspector* inspector) {
        m_clock.advance(1.0 / 60);
        m_core.update({.input = {.pointer = Vec2(840, -500)}, .windowSize = {1680, 1000}},
                      {.feedback = &m_fixture.editor.feedback(), .editor = &m_fixture.editor});
        zgui::ZoneEngine& zones = m_core.toolkit().engine();
        zones.debug().overlay = zones.debug().recording = inspector != nullptr;
        zgui::recordCallSites(inspector != nullptr);
        m_core.endFrame();
        ImGui::GetIO().DeltaTime = 1.f / 60;
        ImGui::NewFrame();
        if (inspector) {
            // As the developer window host opens it at first.
            ImGui::SetNextWindowSize({640, 360}, ImGuiCond_FirstUseEver);
            ImGui::Begin("ZoneGui Debug");
            ImGui::End();
            inspector->drawDebugWindow(false);
        }
        ImGui::Render();
    }
    zgui::ZoneEngine& zones() { return m_core.toolkit().engine(); }

private:
    morvane::test::EditorFixture m_fixture;
    ManualClock m_clock;
    zgui::test::MonospaceMeasurer m_measurer;
    GuiCore m_core{m_measurer};
    ImGuiContext* m_context = nullptr;
};

/// The deepest zone along the first children: a widget of the interface.
ZonePath deepestPath(const zgui::Zone* zone) {
    ZonePath path;
    for (; zone; zone = zone->firstChild)
        path.push_back(zone->id);
    return path;
}

void zoneInspector(benchmark::State& state) {
    if (!usePathRoots()) return state.SkipWithError("no data folder");
    DesktopFrames frames;
    ZoneInspector inspector(frames.zones());
    inspector.fancy = true;
    frames.run(&inspector);
    inspector.select(deepestPath(frames.zones().laidOutRoot()));
    frames.run(&inspector);
    if (inspector.propertyLines().front() == "No matches!") return state.SkipWithError("no zone is chosen");
    for (auto _ : state)
        frames.run(&inspector);
    state.counters["rows"] = static_cast<double>(inspector.treeRows(false).size());
    zgui::recordCallSites(false);
}
BENCHMARK(zoneInspector)->Name("zoneinspector/formwell")->Apply(inRealTime);

void zoneInspectorDirect(benchmark::State& state) {
    if (!usePathRoots()) return state.SkipWithError("no data folder");
    DesktopFrames frames;
    for (auto _ : state)
        frames.run(nullptr);
}
BENCHMARK(zoneInspectorDirect)->Name("zoneinspector/direct")->Apply(inRealTime);

} // namespace
} // namespace zq::bench
