#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>

#include "bench/devui/PathRoots.h"
#include "editor/document/forms/FormAPI.h"
#include "editor/editing/recording/Playback.h"
#include "editor/editing/recording/RecordingFile.h"
#include "editor/editing/recording/SculptRecorder.h"
#include "editor/editing/testing/EditorFixture.h"
#include "engine/core/Log.h"
#include "sculpt/volume/SculptState.h"

// A recording of 200 dabs of radius 32 voxels, 8 voxels apart along the equator of the body (a sphere of radius 256
// voxels), with the surface made anew after them, run again by playback, against the same edits applied live through
// the layer's form; each run is one undo step, undone between runs.
namespace zq::bench {
namespace {

using morvane::test::EditorFixture;

constexpr int kDabs = 200;
constexpr float kBodyRadius = 256, kDabRadius = 32, kDabSpacing = 8;

void inMilliseconds(benchmark::internal::Benchmark* entry) {
    entry->UseRealTime()->Unit(benchmark::kMillisecond);
}

/// The body in a layer of its own, with the dabs along its equator.
struct Scene {
    EditorFixture fixture;
    NodeRef body;

    /// Whether every run changed the body and its undo gave the body back.
    bool faithful = true;

    Scene() {
        morvane::Logger::setThreshold(morvane::LogLevel::Warning);
        body = fixture.addSphere({}, kBodyRadius / EditorFixture::kResolution);
        fixture.settle();
        m_bodyBlocks = blockCount();
    }

    size_t blockCount() const { return fixture.stateOf(body).blocks.keys().size(); }

    void dabLive(XaGroupRef group) {
        const FormAPI form = fixture.editor.getFormAPI(group, body);
        for (int dab = 0; dab < kDabs; ++dab) {
            const float angle = float(dab) * kDabSpacing / kBodyRadius;
            form.addMorvane({.shape = SdFunction::makeSphere(kDabRadius),
                             .pose = Pose::fromPosition(kBodyRadius * Vec3(std::cos(angle), std::sin(angle), 0)),
                             .color = {0.75f, 0.44f, 0.25f}});
        }
        form.updateSurface();
    }

    /// Ends a run: what it did, settled, then undone and settled again, unseen by the clock.
    void undo(benchmark::State& state) {
        fixture.settle();
        state.PauseTiming();
        faithful &= blockCount() > m_bodyBlocks;
        fixture.editor.undo();
        fixture.settle();
        faithful &= blockCount() == m_bodyBlocks;
        state.ResumeTiming();
    }

private:
    size_t m_bodyBlocks = 0;
};

void playback(benchmark::State& state, bool recorded) {
    if (!usePathRoots()) return state.SkipWithError("no data folder");
    Scene scene;
    std::vector<SculptCommand> commands;
    if (recorded) {
        SculptRecorder& recorder = sculptRecorder();
        recorder.start({});
        scene.dabLive(scene.fixture.step("Record"));
        const ResultOf<Path> written = sculptRecorder().stop();
        if (!written) return state.SkipWithError(written.error().text());
        ResultOf<SculptRecording> recording = readRecordingFile(*written);
        written->deleteFile();
        // The dabs, then the surface.
        if (!recording || recording->commands.size() != size_t{kDabs} + 1)
            return state.SkipWithError("the recording does not hold the dabs");
        commands = std::move(recording->commands);
        scene.fixture.settle();
        scene.fixture.editor.undo();
        scene.fixture.settle();
    }
    for (auto _ : state) {
        if (recorded) {
            std::optional<Future<std::vector<uint64_t>>> times;
            {
                std::optional<EditorXaGroup> group = scene.fixture.step("Playback");
                times = playRecording(scene.fixture.graph, commands, &*group);
            }
            scene.fixture.settle();
            benchmark::DoNotOptimize(times->get());
        } else {
            scene.dabLive(scene.fixture.step("Live"));
        }
        scene.undo(state);
    }
    if (!scene.faithful) state.SkipWithError("a run left the body as it was, or its undo did not restore it");
}
BENCHMARK_CAPTURE(playback, recorded, true)->Name("playback/formwell")->Apply(inMilliseconds);
BENCHMARK_CAPTURE(playback, live, false)->Name("playback/direct")->Apply(inMilliseconds);

} // namespace
} // namespace zq::bench
