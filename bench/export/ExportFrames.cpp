#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "apps/formwell/VireoApp.h"
#include "bench/support/ScratchFolders.h"
#include "editor/document/forms/FormAPI.h"
#include "editor/document/records/AssetRecord.h"
#include "editor/editing/Editor.h"
#include "editor/editing/nodes/Assets.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/host/Core.h"
#include "editor/host/FormwellSystem.h"
#include "editor/input/InputBinder.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/GuiWelcome.h"
#include "editor/panels/export/ExportEstimateRows.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/RedrawRequest.h"
#include "engine/core/Translations.h"
#include "engine/window/testing/ScriptedUser.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/runtime/SculptSystem.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/ZoneGui.h"

// The export screens on one scene of 200 layers grouped into 20 chosen assets, in a window of the size the desktop is
// laid out for, each frame drawn, with the pointer resting on a layer:
// - `exportframe`: a frame of the Export mode (settings view with its target row, confirm button, the estimate tooltip,
//   the asset grid) against a frame of the Model mode, in real time;
// - `exportgui`: the same frames by the main thread's processor time, which leaves out the device's drawing of the
//   view: on a software device that is most of the frame, and the same in both modes;
// - `exportestimate`: the main thread's part of one estimate generation, the 20 assets' payloads built under the group
//   that is rolled back, against a frame of the Model mode;
// - `exportfilecheck`'s counter `checks_per_asset_second`: how often each shown swatch looks at its thumbnail file.
namespace zq::bench {
namespace {

using namespace morvane;

/// Half the size the desktop is laid out for: the interface draws the same widgets at half the scale, and the view
/// costs a quarter of its pixels.
constexpr Vec2i kWindowSize{840, 500};
constexpr int kAssets = 20;
constexpr int kLayersOfEachAsset = 10;
constexpr float kVoxelsPerMetre = 1024;
constexpr float kLayerRadius = 0.02f;
constexpr float kLayerSpacing = 0.05f;
constexpr float kAssetSpacing = 0.2f;
constexpr double kFrameSeconds = 1.0 / 60;
/// More than any start or settling takes.
constexpr int kFrameLimit = 20000;
/// Long enough on the run's clock for the tooltip to show.
constexpr int kHoverFrames = 120;
/// More than the workers take to render the thumbnails and publish the estimate on a busy machine.
constexpr std::chrono::minutes kSettleLimit{5};

/// Counts the log lines that start with a text.
class LineCounter final : public LogSink {
public:
    explicit LineCounter(std::string prefix) : m_prefix(std::move(prefix)) { Logger::attachSink(*this); }
    ~LineCounter() override { detachSink(); }
    void write(LogLevel, char* text, int, int) override {
        if (std::string_view(text).find(m_prefix) != std::string_view::npos) ++m_count;
    }
    int take() { return std::exchange(m_count, 0); }
    int count() const { return m_count; }

private:
    std::string m_prefix;
    int m_count = 0;
};

class ExportScene {
public:
    ExportScene() {
        morvane::bench::ScratchFolders::instance();
        inputBinder() = {};
        zgui::g_signals = {};
        m_app.emplace(kWindowSize);
        if (m_app->init() != 0) throw std::runtime_error("the editor did not start");
        m_user.emplace(m_app->windows().input());
        closeWelcome();
        buildAssets();
        // The pointer rests on the first asset's first layer, where the Export mode shows its estimate.
        m_user->moveTo(pixelOf(firstLayerCentre()));
        for (int frame = 0; frame < kHoverFrames; ++frame)
            step();
    }
    ~ExportScene() {
        m_user.reset();
        m_app.reset();
    }

    Editor& editor() { return FormwellSystem::instance()->core()->editor(); }

    /// Switches the mode and runs frames until its screens have settled: every thumbnail of the shown page written, and
    /// the estimate of the pointer's layer shown.
    /// Entering the Export mode renders the thumbnails again, so the workloads of each mode run together.
    void enter(AppMode mode) {
        if (m_mode == mode) return;
        m_mode = mode;
        m_thumbnails.take();
        zgui::raise(zgui::Signal::ChangeMode, mode);
        for (int frame = 0; frame < kHoverFrames; ++frame)
            step();
        if (mode != AppMode::Export) return;
        // The thumbnails and the estimate come from jobs on the workers, in their own time.
        const auto settled = [&] {
            return drawn("Export.MultipleAssetSettings_i", kAssets) && m_thumbnails.count() >= kAssetsPerPage;
        };
        const auto estimated = [] { return drawnText(wqt::lookup("Export.Estimate.Polycount")); };
        for (const auto deadline = std::chrono::steady_clock::now() + kSettleLimit; !(settled() && estimated());) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error(settled() ? "the pointer's layer shows no estimate"
                                                   : "the export screens did not settle");
            step();
        }
    }

    struct FrameTime {
        double real = 0, mainThread = 0;
    };
    /// One drawn frame of the application; answers the real seconds that it took.
    double step() { return timedStep().real; }
    /// And the seconds of processor time that the main thread spent in it.
    FrameTime timedStep() {
        m_clock.advance(kFrameSeconds);
        requestRedraw();
        const double cpuBefore = threadSeconds();
        const auto started = std::chrono::steady_clock::now();
        if (!m_app->step()) throw std::runtime_error("the editor stopped");
        return {.real = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                .mainThread = threadSeconds() - cpuBefore};
    }

    /// Renames the first asset and back, as two undo steps, so that the document has a revision that no estimate has
    /// seen.
    void touchDocument() {
        for (const char* name : {"Renamed", "Asset 00"}) {
            auto group = EditorXaGroup::open(editor(), "Rename asset", {});
            if (!group) throw std::runtime_error("no group for the rename");
            group->checkpoint();
            std::optional<assets::AssetEntry> entry = assets::getAssetEntry(editor().graph(), m_assets.front());
            entry->name = name;
            entry->commit(editor().graph());
            group->commit();
        }
    }

    static constexpr int kAssetsPerPage = 9;

private:
    void closeWelcome() {
        for (int frames = 0; !WelcomeDialog::instance().isOpen(); ++frames)
            if (frames > kFrameLimit || !m_app->step()) throw std::runtime_error("no welcome dialog");
        zgui::raise(zgui::Signal::WelcomeMenu, DialogAction::Close);
        for (int frames = 0; frames < 3; ++frames)
            step();
    }

    /// 20 groups of 10 small spheres side by side, each group a chosen asset.
    void buildAssets() {
        Editor& document = editor();
        auto group = EditorXaGroup::open(document, "Assets", {});
        if (!group) throw std::runtime_error("no group for the scene");
        group->checkpoint();
        for (int asset = 0; asset < kAssets; ++asset) {
            const Vec3 corner{kAssetSpacing * float(asset % 5 - 2), 0, kAssetSpacing * float(asset / 5) - 0.3f};
            document.clearSelection(*group);
            for (int layer = 0; layer < kLayersOfEachAsset; ++layer) {
                const Vec3 at = corner + Vec3{kLayerSpacing * float(layer % 3), 0, kLayerSpacing * float(layer / 3)};
                const NodeRef node = document.addLayer(*group, Pose::fromPosition(at), kVoxelsPerMetre);
                const FormAPI form = document.getFormAPI(*group, node);
                form.addMorvane({.shape = SdFunction::makeSphere(kLayerRadius * kVoxelsPerMetre)});
                form.updateSurface();
                if (asset == 0 && layer == 0) m_firstLayerCentre = at;
                document.selectNode(*group, {node});
            }
            const NodeRef container = document.groupSelection(*group, Pose::fromPosition(corner));
            assets::AssetEntry entry = assets::makeAsset(document.graph(), container);
            entry.name = fmt::format("Asset {:02}", asset);
            entry.record.write().isChosen = true;
            entry.commit(document.graph());
            m_assets.push_back(container);
        }
        document.clearSelection(*group);
        group->commit();
        SculptLayerManager& layers = *SculptSystem::instance()->manager();
        int frames = 0;
        do {
            layers.waitUntilIdle();
            if (++frames > kFrameLimit) throw std::runtime_error("the sculpt thread did not settle");
            step();
        } while (!layers.checkQueuesEmpty());
    }

    Vec3 firstLayerCentre() const { return m_firstLayerCentre; }

    static double threadSeconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }

    Vec2i pixelOf(Vec3 point) {
        const Vec4 clip = FormwellSystem::instance()->core()->camera().viewCamera().viewProjection * Vec4(point, 1);
        return {int((clip.x / clip.w + 1) / 2 * float(kWindowSize.x)),
                int((clip.y / clip.w + 1) / 2 * float(kWindowSize.y))};
    }

    static bool drawnText(const std::string& text) {
        for (const zgui::DrawItem& item : zgui::gui().engine().drawList().items)
            if (item.text.text.text() == text) return true;
        return false;
    }
    static bool drawn(const char* id, int count) { return drawnText(std::string(LocString::format(id, count).text())); }

    ManualClock m_clock;
    /// The swatches of the first page render their thumbnails one after another.
    LineCounter m_thumbnails{" is done rendering."};
    std::optional<VireoApp> m_app;
    std::optional<test::ScriptedUser> m_user;
    std::vector<NodeRef> m_assets;
    std::optional<AppMode> m_mode;
    Vec3 m_firstLayerCentre{};
};

/// Set up once for every workload, and ended by `main` while the program's own objects still live, as the program's
/// start function ends its application.
std::unique_ptr<ExportScene>& sharedScene() {
    static std::unique_ptr<ExportScene> scene;
    return scene;
}

ExportScene& scene() {
    std::unique_ptr<ExportScene>& shared = sharedScene();
    if (!shared) shared = std::make_unique<ExportScene>();
    return *shared;
}

void frames(benchmark::State& state, AppMode mode) {
    ExportScene& editor = scene();
    editor.enter(mode);
    for (auto _ : state)
        state.SetIterationTime(editor.step());
}

void mainThreadFrames(benchmark::State& state, AppMode mode) {
    ExportScene& editor = scene();
    editor.enter(mode);
    for (auto _ : state)
        state.SetIterationTime(editor.timedStep().mainThread);
}

/// The main thread's part of a generation that the document's change starts; its jobs end before the next.
void estimate(benchmark::State& state) {
    ExportScene& editor = scene();
    editor.enter(AppMode::Model);
    const GuiAccessibleState gui{.editor = &editor.editor(), .mode = AppMode::Export};
    for (auto _ : state) {
        editor.touchDocument();
        const auto started = std::chrono::steady_clock::now();
        const bool began = generateExportEstimates(gui);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (!began) return state.SkipWithError("the change started no generation");
        while (generateExportEstimates(gui))
            std::this_thread::yield();
    }
    if (publishedExportEstimates().size() != size_t(kAssets))
        state.SkipWithError(fmt::format("{} estimates", publishedExportEstimates().size()).c_str());
}

/// Frames of the Export mode on the manual clock; the counter tells how often a shown swatch checks its file in a
/// second of that clock.
void fileChecks(benchmark::State& state) {
    ExportScene& editor = scene();
    editor.enter(AppMode::Export);
    LineCounter checks("Checking file for updates: ");
    int64_t frames = 0;
    for (auto _ : state) {
        state.SetIterationTime(editor.step());
        ++frames;
    }
    const double seconds = double(frames) * kFrameSeconds;
    state.counters["checks_per_asset_second"] = double(checks.take()) / ExportScene::kAssetsPerPage / seconds;
}

// Registered in the order they run: the Export mode's workloads first, then the Model mode's.
BENCHMARK_CAPTURE(frames, export, AppMode::Export)
    ->Name("exportframe/formwell")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mainThreadFrames, export, AppMode::Export)
    ->Name("exportgui/formwell")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
/// Two seconds of the clock, four periods of the check.
BENCHMARK(fileChecks)
    ->Name("exportfilecheck/formwell")
    ->UseManualTime()
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frames, model, AppMode::Model)
    ->Name("exportframe/direct")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mainThreadFrames, model, AppMode::Model)
    ->Name("exportgui/direct")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(estimate)->Name("exportestimate/formwell")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frames, model, AppMode::Model)
    ->Name("exportestimate/direct")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zq::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zq::bench::sharedScene().reset();
    return 0;
}
