#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "apps/formwell/VireoApp.h"
#include "bench/support/ScratchFolders.h"
#include "editor/document/forms/FormAPI.h"
#include "editor/editing/Editor.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/host/Core.h"
#include "editor/host/FormwellSystem.h"
#include "editor/input/InputBinder.h"
#include "editor/panels/GuiWelcome.h"
#include "engine/core/Clock.h"
#include "engine/core/RedrawRequest.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/xr/VrUtil.h"
#include "engine/xr/testing/SimulatedHeadset.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/runtime/SculptSystem.h"
#include "ui/signals/Payloads.h"

// Frames of the whole editor with a body of the benchmarks' size in view: through the simulated headset, two eyes of
// 320 x 240 side by side, against the desktop's one view of 320 x 240; and the headset's own share of its frames,
// its `xrWaitFrame` and `xrEndFrame` with the read-back of every submitted image, against the whole frame.
namespace morvane::bench {
namespace {

using nlohmann::json;

constexpr uint32_t kEyeWidth = 320, kEyeHeight = 240;
/// The body: a sphere of 256 voxels' radius.
constexpr float kBodyRadius = 0.25f;
constexpr float kVoxelsPerMetre = 1024;
/// Behind the body, in the headset's axes: its +z is the engine's -y.
constexpr float kHeadDistance = 1.0f;
constexpr float kIpd = 0.064f;
/// The frames before the timing begins: the session reaches focus and the sculpt thread's results are shown.
constexpr int kWarmUpFrames = 30;
/// Every submitted image is read back; more frames than any run takes.
constexpr int64_t kReadBackFrames = 100000;
constexpr int kFrameLimit = 10000;
/// Each run times this many frames of one editor: the editor's start costs more than they do, so a run that chose its
/// own count, starting an editor for each count that it tries, would take many starts.
constexpr int kTimedFrames = 30;

json headsetScript() {
    json frames = json::array();
    for (int64_t frame = 0; frame < kReadBackFrames; ++frame)
        frames.push_back(frame);
    return {{"head", {{"position", {0, 0, kHeadDistance}}, {"orientation", {0, 0, 0, 1}}}},
            {"ipd", kIpd},
            {"recommendedWidth", kEyeWidth},
            {"recommendedHeight", kEyeHeight},
            // Read back, but written to no file.
            {"captures", {{"folder", ""}, {"frames", frames}}}};
}

/// The editor with the body at the origin, on the desktop or in the headset.
class EditorFrames {
public:
    explicit EditorFrames(bool headset) {
        settings::vr.set(headset);
        if (headset) m_headset.emplace(ScratchFolders::instance().folder("headset"), headsetScript());
        zq::inputBinder() = {};
        zgui::g_signals = {};
        // The desktop frame shows one view of the eyes' size.
        m_app.emplace(Vec2i(kEyeWidth, kEyeHeight));
        if (m_app->init() != 0) throw std::runtime_error("the editor did not start");
        closeWelcome();
        addBody();
        for (int frame = 0; frame < kWarmUpFrames; ++frame)
            step();
        if (headset && !(gVrUtil && gVrUtil->isSessionVisible())) throw std::runtime_error("the headset shows nothing");
    }
    ~EditorFrames() {
        m_app.reset();
        m_headset.reset();
        settings::vr.set(false);
    }

    /// One drawn frame of the application; answers the real seconds that it took.
    double step() {
        m_clock.advance(1.0 / 60);
        // The desktop draws nothing at rest; the headset draws every frame anyway.
        requestRedraw();
        const auto started = std::chrono::steady_clock::now();
        if (!m_app->step()) throw std::runtime_error("the editor stopped");
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

    /// The seconds that the headset spent in the frames that it ended since the last call.
    double headsetSeconds() {
        // The headset writes its log once a session runs.
        if (!m_log.is_open()) m_log.open(m_headset->logPath());
        double seconds = 0;
        std::string line;
        while (std::getline(m_log, line)) {
            const json entry = json::parse(line, nullptr, false);
            if (entry.is_object() && entry.contains("layers")) seconds += entry.value("seconds", 0.0);
        }
        m_log.clear();
        return seconds;
    }

private:
    void closeWelcome() {
        for (int frames = 0; !zq::WelcomeDialog::instance().isOpen(); ++frames)
            if (frames > kFrameLimit || !m_app->step()) throw std::runtime_error("no welcome dialog");
        zgui::raise(zgui::Signal::WelcomeMenu, zq::DialogAction::Close);
        for (int frames = 0; frames < 3; ++frames)
            step();
    }
    void addBody() {
        zq::Editor& editor = zq::FormwellSystem::instance()->core()->editor();
        {
            auto undoStep = zq::EditorXaGroup::open(editor, "Body", {});
            const zq::NodeRef layer = editor.addLayer(undoStep, Pose::identity(), kVoxelsPerMetre);
            const zq::FormAPI form = editor.getFormAPI(undoStep, layer);
            form.addMorvane({.shape = SdFunction::makeSphere(kBodyRadius * kVoxelsPerMetre)});
            form.updateSurface();
        }
        SculptLayerManager& layers = *SculptSystem::instance()->manager();
        int frames = 0;
        do {
            layers.waitUntilIdle();
            if (++frames > kFrameLimit) throw std::runtime_error("the sculpt thread did not settle");
            step();
        } while (!layers.checkQueuesEmpty());
    }

    ManualClock m_clock;
    std::optional<SimulatedHeadset> m_headset;
    std::ifstream m_log;
    std::optional<zq::VireoApp> m_app;
};

void timedFrames(benchmark::internal::Benchmark* entry) {
    entry->UseManualTime()->Iterations(kTimedFrames)->Unit(benchmark::kMillisecond);
}

void frames(benchmark::State& state, bool headset) {
    ScratchFolders::instance();
    EditorFrames editor(headset);
    for (auto _ : state)
        state.SetIterationTime(editor.step());
}
BENCHMARK_CAPTURE(frames, headset, true)->Name("stereo/formwell")->Apply(timedFrames);
BENCHMARK_CAPTURE(frames, desktop, false)->Name("stereo/direct")->Apply(timedFrames);

/// `share`: only the headset's time within each frame; otherwise the whole frame.
void headsetShare(benchmark::State& state, bool share) {
    ScratchFolders::instance();
    EditorFrames editor(true);
    editor.headsetSeconds();
    for (auto _ : state) {
        const double frame = editor.step();
        const double inHeadset = editor.headsetSeconds();
        state.SetIterationTime(share ? inHeadset : frame);
    }
}
BENCHMARK_CAPTURE(headsetShare, share, true)->Name("xrframe/formwell")->Apply(timedFrames);
BENCHMARK_CAPTURE(headsetShare, frame, false)->Name("xrframe/direct")->Apply(timedFrames);

} // namespace
} // namespace morvane::bench
