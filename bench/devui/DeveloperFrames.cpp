#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "bench/devui/PathRoots.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/host/SculptStatistics.h"
#include "editor/panels/GuiCore.h"
#include "engine/core/Clock.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/reflect/ShellSettings.h"
#include "ui/widgets/testing/GuiDriver.h"

// Frames of the desktop interface, each with a Dear ImGui frame in which the developer window host draws: with its menu
// bar shown and no window open against the same frames with it hidden, and with "Sculpt Stats" open on 10,000
// instances of 100 layers against the same frames without it.
namespace zq::bench {
namespace {

using morvane::test::EditorFixture;

/// The editor's developer windows, by number: the host's menus hold as many.
constexpr int kRegisteredWindows = 44;
constexpr int kLayers = 100;
constexpr int kLinksOfEachLayer = 100;

void inRealTime(benchmark::internal::Benchmark* entry) {
    entry->UseRealTime()->Unit(benchmark::kMicrosecond);
}

class DeveloperFrames {
public:
    DeveloperFrames() {
        settings::debugUIEnabled.set(true);
        settings::enableImguiHomeButton.set(true);
        settings::visibleDeveloperWindows.set({});
        m_context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {1680, 1000};
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        for (int window = 0; window < kRegisteredWindows; ++window)
            m_host.registerWindow(fmt::format("Zq::window {}", window), "Formwell", fmt::format("window {}", window),
                                  [] { ImGui::TextUnformatted("content"); });
        // The first frames open and close the dialogs that a start shows.
        for (int frame = 0; frame < 10; ++frame)
            run(false);
    }
    ~DeveloperFrames() {
        ImGui::DestroyContext(m_context);
        settings::debugUIEnabled.set(false);
        settings::enableImguiHomeButton.set(false);
    }

    EditorUISystem& host() { return m_host; }
    EditorFixture& fixture() { return m_fixture; }

    /// With `sculptStats`, the host's window of that name is open around the layer statistics.
    void run(bool sculptStats) {
        m_clock.advance(1.0 / 60);
        m_core.update({.input = {.pointer = Vec2(840, -500)}, .windowSize = {1680, 1000}},
                      {.feedback = &m_fixture.editor.feedback(), .editor = &m_fixture.editor});
        m_core.endFrame();
        ImGui::GetIO().DeltaTime = 1.f / 60;
        ImGui::NewFrame();
        m_host._onUpdate(1.f / 60);
        if (sculptStats) {
            ImGui::Begin("Sculpt Stats");
            drawSculptStats(m_fixture.graph);
            ImGui::End();
        }
        ImGui::Render();
    }

private:
    EditorFixture m_fixture;
    ManualClock m_clock;
    zgui::test::MonospaceMeasurer m_measurer;
    GuiCore m_core{m_measurer};
    EditorUISystem m_host;
    ImGuiContext* m_context = nullptr;
};

void idle(benchmark::State& state, bool shown) {
    if (!usePathRoots()) return state.SkipWithError("no data folder");
    DeveloperFrames frames;
    frames.host().setShown(shown);
    for (auto _ : state)
        frames.run(false);
}
BENCHMARK_CAPTURE(idle, shown, true)->Name("devui-idle/formwell")->Apply(inRealTime);
BENCHMARK_CAPTURE(idle, hidden, false)->Name("devui-idle/direct")->Apply(inRealTime);

/// 100 layers, each shown through 100 links: 10,000 layer instances.
void buildLinkedLayers(EditorFixture& fixture) {
    NodeGraph& graph = fixture.graph;
    for (int layer = 0; layer < kLayers; ++layer) {
        const NodeRef sphere = fixture.addSphere(Pose::fromPosition({float(layer % 10), float(layer / 10), 0}), 0.1f);
        const NodeRef first = fixture.link(sphere);
        const NodeRef prototype = graph.linkTarget(first);
        for (int more = 1; more < kLinksOfEachLayer; ++more)
            graph.createNode(NodeType::Link, graph.root(), prototype);
    }
    fixture.settle();
}

void sculptStats(benchmark::State& state, bool open) {
    if (!usePathRoots()) return state.SkipWithError("no data folder");
    DeveloperFrames frames;
    buildLinkedLayers(frames.fixture());
    const SculptStatistics statistics = SculptStatistics::of(frames.fixture().graph);
    if (statistics.instances != kLayers * kLinksOfEachLayer)
        return state.SkipWithError(fmt::format("{} instances", statistics.instances).c_str());
    frames.host().setShown(true);
    for (auto _ : state)
        frames.run(open);
    state.counters["instances"] = static_cast<double>(statistics.instances);
}
BENCHMARK_CAPTURE(sculptStats, open, true)->Name("devui-sculptstats/formwell")->Apply(inRealTime);
BENCHMARK_CAPTURE(sculptStats, closed, false)->Name("devui-sculptstats/direct")->Apply(inRealTime);

} // namespace
} // namespace zq::bench
