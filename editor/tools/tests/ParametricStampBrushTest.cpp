#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "editor/settings/EditingSettings.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "engine/core/async/PolledExecutor.h"
#include "engine/reflect/FeatureFlags.h"
#include "sculpt/ops/plugin/ParametricStampFormula.h"
#include "sculpt/stamps/StampFile.h"
#include "tests/support/ExpectAssertion.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The default brush's half extent: the module's own units are scaled by it.
constexpr double kHalfExtent = 0.0625;
/// The test module's ring and tube radii.
constexpr double kRing = 0.7, kTube = 0.3;

const Path kTorusModule(PathRoot::ExecutableDirectory, "test_plugins/torus.zqb");

/// Parametric stamps on, as the build's feature flag turns them on, for one test.
/// Runs the cache's loads and their answers until nothing is left, for a few frames at most.
void settleCache(ParametricStampCache& cache, PolledExecutor& executor) {
    for (int frame = 0; frame < 8; ++frame) {
        cache.update();
        if (!executor.drain() && !cache.isBusy()) break;
    }
}

/// A folder of the test's own for the files that it offers as modules, removed with everything in it at the end.
struct ScratchFolder {
    explicit ScratchFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }

    std::filesystem::path path;
};

struct ParametricStampBrush : testing::Test, ToolsFixture {
    ParametricStampBrush() { feature::somnarStamps.set(true); }
    ~ParametricStampBrush() override { sessionState.deleteFile(); }

    void waitForModule() {
        for (int frame = 0;
             frame < 900 && toolShared().shapeSource.getBusyState() != VolumeShapeSource::BusyState::Idle; ++frame) {
            this->frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(toolShared().shapeSource.getBusyState(), VolumeShapeSource::BusyState::Idle);
    }
};

TEST_F(ParametricStampBrush, ATorusModuleStampsItsAnalyticVolumeDirectlyAndThroughItsGrid) {
    const double scale = kHalfExtent;
    const double torus = 2 * std::numbers::pi * std::numbers::pi * kRing * kTube * kTube * scale * scale * scale;
    for (const bool discretized : {false, true}) {
        coordinator.reset();
        editor.newDocument();
        coordinator.emplace(editor, false, sessionState);
        settings::discretizeParametricStamps.set(discretized);
        const VolumeShapeItem module{.m_path = kTorusModule,
                                     .m_kind = VolumeShapeKind::ParametricPlugin,
                                     .m_builtIn = false,
                                     .m_representative = {kTorusModule, VolumeShapeKind::ParametricPlugin}};
        frames(1);
        ASSERT_TRUE(toolShared().shapeSource.selectItem(module));
        waitForModule();
        const std::shared_ptr<const ParametricStamp> stamp = toolShared().parametricStampCache.getStamp();
        ASSERT_TRUE(stamp->formula);
        EXPECT_EQ(stamp->discretized, discretized);
        EXPECT_EQ(bool(stamp->grid), discretized);
        toolShared().brushState->setSourceKind(BrushSource::ParametricStamp);

        user.tap({KeyCode::Space});
        runInput();
        EXPECT_NEAR(activeVolume(), torus, 0.03 * torus) << (discretized ? "through its grid" : "directly");
    }
}

TEST_F(ParametricStampBrush, ABrushMadeBeforeAParameterChangeKeepsTheGridThatItWasMadeWith) {
    settings::discretizeParametricStamps.set(true);
    frames(1);
    ASSERT_TRUE(
        toolShared().shapeSource.selectItem({.m_path = kTorusModule,
                                             .m_kind = VolumeShapeKind::ParametricPlugin,
                                             .m_builtIn = false,
                                             .m_representative = {kTorusModule, VolumeShapeKind::ParametricPlugin}}));
    waitForModule();
    toolShared().brushState->setSourceKind(BrushSource::ParametricStamp);
    // What an operation queued for the sculpt thread holds of the brush.
    const PosedSdFunction queued = toolShared().makeBrushFunction({}, {});
    ASSERT_TRUE(queued.function.parametricStamp && queued.function.parametricStamp->grid);
    const std::shared_ptr<const StampDenseGrid> grid = queued.function.parametricStamp->grid;
    // 57 cells right of the centre lies in the tube about the ring at 0.7.
    const auto inTube = [](const StampDenseGrid& stamp) {
        return stamp.grid.values[DenseGrid::indexOf({128 + 57, 128, 128})] < 0;
    };
    ASSERT_TRUE(inTube(*grid));

    auto& formula = static_cast<ParametricStampFormula&>(*toolShared().parametricStampCache.getStamp()->formula);
    formula.params[0] = 0.5f;
    formula.parametersDirty = true;
    frames(1);
    waitForModule();
    // The cache now stamps the ring moved in to 0.5, and the queued operation still reads its own grid, unchanged.
    const std::shared_ptr<const ParametricStamp> current = toolShared().parametricStampCache.getStamp();
    ASSERT_TRUE(current->grid);
    EXPECT_FALSE(inTube(*current->grid));
    EXPECT_NE(current->grid.get(), grid.get());
    EXPECT_EQ(queued.function.parametricStamp->grid.get(), grid.get());
    EXPECT_TRUE(inTube(*queued.function.parametricStamp->grid));
}

TEST_F(ParametricStampBrush, TheBrushStampsTheModuleOnlyWhileItIsTheBrowsersSelection) {
    settings::discretizeParametricStamps.set(false);
    VolumeShapeSource& source = toolShared().shapeSource;
    EXPECT_FALSE(source.getParametricFormula()) << "no source is wired before the first frame";
    frames(1);
    ASSERT_TRUE(source.selectItem({.m_path = kTorusModule,
                                   .m_kind = VolumeShapeKind::ParametricPlugin,
                                   .m_builtIn = false,
                                   .m_representative = {kTorusModule, VolumeShapeKind::ParametricPlugin}}));
    waitForModule();
    toolShared().brushState->setSourceKind(BrushSource::ParametricStamp);
    const std::shared_ptr<SdFormula> formula = source.getParametricFormula();
    ASSERT_TRUE(formula);
    EXPECT_EQ(formula, toolShared().parametricStampCache.getStamp()->formula);
    EXPECT_EQ(toolShared().makeBrushFunction({}, {}).function.parametricStamp->formula, formula);

    // A folder picked since leaves the module loaded in its cache, but it is no longer the brush's shape.
    const Path folder(PathRoot::ExecutableDirectory, "test_plugins");
    EXPECT_FALSE(source.selectItem(
        {.m_path = folder, .m_kind = VolumeShapeKind::Folder, .m_representative = {folder, VolumeShapeKind::None}}));
    ASSERT_TRUE(toolShared().parametricStampCache.getStamp()->formula);
    EXPECT_FALSE(source.getParametricFormula());
    EXPECT_FALSE(toolShared().makeBrushFunction({}, {}).function.parametricStamp);
}

TEST_F(ParametricStampBrush, AModulesThumbnailIsItsShapeAndNoModuleLoadsWhileTheFeatureIsOff) {
    const ResultOf<StampThumbnail> thumbnail = ParametricStampCache::LoadThumbnail(kTorusModule);
    ASSERT_TRUE(thumbnail.ok());
    // The bound's largest side, 2, spans the 64 cells: the ring passes through cell 32 + 0.7 · 32 on the x axis.
    const auto at = [&](int x, int y, int z) { return thumbnail.value().sdf[size_t((z * 64 + y) * 64 + x)]; };
    EXPECT_LT(at(54, 32, 32), 0);
    EXPECT_GT(at(32, 32, 32), 0);
    EXPECT_GT(at(54, 32, 50), 0);
    EXPECT_EQ(thumbnail.value().colors[size_t((32 * 64 + 32) * 64 + 54)], 0xFF1A80E6u);
    {
        const ExpectAssertion unloadable("Unable to load");
        EXPECT_FALSE(ParametricStampCache::LoadThumbnail(Path(PathRoot::ExecutableDirectory, "missing.zqb")).ok());
    }

    feature::somnarStamps.set(false);
    const VolumeShapeItem::RepresentativeShape shape{kTorusModule, VolumeShapeKind::ParametricPlugin};
    EXPECT_FALSE(VolumeShapeTreeCache::_loadShapeThumbnail(shape).ok());
    frames(1);
    EXPECT_FALSE(toolShared().shapeSource.selectItem(
        {.m_path = kTorusModule, .m_kind = VolumeShapeKind::ParametricPlugin, .m_representative = shape}));
    EXPECT_FALSE(toolShared().parametricStampCache.isBusy());
}

TEST_F(ParametricStampBrush, ANewParameterRasterisesAgainAndAGridThatArrivesAfterAClearIsDropped) {
    settings::discretizeParametricStamps.set(true);
    PolledExecutor executor;
    ParametricStampCache cache{executor};
    // A check that fails midway leaves no task for the cache to wait for at its end.
    const struct Drain {
        PolledExecutor& executor;
        ~Drain() {
            while (executor.drain()) {
            }
        }
    } drain{executor};
    cache.selectPlugin(kTorusModule);
    settleCache(cache, executor);
    const std::shared_ptr<const ParametricStamp> stamp = cache.getStamp();
    ASSERT_TRUE(stamp->grid);
    // Half the bound's largest side, 2.
    EXPECT_EQ(stamp->halfSize, 1);
    // The grid's middle spans the bound from -1 to 1 in 127 cell steps: x = 0.9 lies 57 cells right of the centre, in
    // the tube about the ring at 0.7, and x = 0.3 lies 19 cells right of it, in the hole.
    const auto at = [&](int x) { return stamp->grid->grid.values[DenseGrid::indexOf({128 + x, 128, 128})]; };
    EXPECT_LT(at(57), 0);
    EXPECT_GT(at(19), 0);

    auto& formula = const_cast<ParametricStampFormula&>(static_cast<const ParametricStampFormula&>(*stamp->formula));
    formula.params[0] = 0.5f;
    formula.parametersDirty = true;
    settleCache(cache, executor);
    ASSERT_TRUE(stamp->grid);
    // The ring has moved in to 0.5.
    EXPECT_GT(at(57), 0);
    EXPECT_LT(at(19), 0);

    // With discretising turned off since, a new parameter leaves the stamp to be evaluated from the module, as no grid
    // is coming.
    settings::discretizeParametricStamps.set(false);
    formula.parametersDirty = true;
    settleCache(cache, executor);
    EXPECT_FALSE(stamp->grid);
    EXPECT_FALSE(stamp->discretized);
    settings::discretizeParametricStamps.set(true);

    formula.parametersDirty = true;
    cache.update();
    cache.clear();
    executor.drain();
    cache.update();
    EXPECT_FALSE(cache.getStamp()->formula);
    EXPECT_FALSE(cache.isBusy());
}

/// Counts the commands that a cache starts, and runs them when drained.
struct CountingExecutor final : Executor {
    void add(Function<void()> function) override {
        ++started;
        queue.add(std::move(function));
    }
    bool drain() { return queue.drain(); }

    int started = 0;
    PolledExecutor queue;
};

TEST_F(ParametricStampBrush, APickRepeatedLoadsOnceAndOfRasterisationsWaitingOnlyTheNewestRuns) {
    settings::discretizeParametricStamps.set(true);
    CountingExecutor executor;
    ParametricStampCache cache{executor};
    const struct Drain {
        CountingExecutor& executor;
        ~Drain() {
            while (executor.drain()) {
            }
        }
    } drain{executor};
    cache.selectPlugin(kTorusModule);
    // The same file in other letters: the program's own folders do not tell them apart.
    cache.selectPlugin(Path(PathRoot::ExecutableDirectory, "TEST_PLUGINS/Torus.ZQB"));
    while (cache.isBusy()) {
        cache.update();
        executor.drain();
    }
    cache.update();
    EXPECT_EQ(executor.started, 2) << "one load and its rasterisation";
    const std::shared_ptr<const ParametricStamp> stamp = cache.getStamp();
    ASSERT_TRUE(stamp->grid);

    // A change starts a rasterisation; three more while it runs leave one to follow it.
    auto& formula = const_cast<ParametricStampFormula&>(static_cast<const ParametricStampFormula&>(*stamp->formula));
    for (const float ring : {0.5f, 0.55f, 0.6f, 0.65f}) {
        formula.params[0] = ring;
        formula.parametersDirty = true;
        cache.update();
    }
    EXPECT_EQ(executor.started, 3);
    while (cache.isBusy()) {
        executor.drain();
        cache.update();
    }
    EXPECT_EQ(executor.started, 4);
    EXPECT_TRUE(stamp->grid);
}

TEST_F(ParametricStampBrush, AModuleThatFailedToLoadIsLoadedAgainWhenPickedAgain) {
    settings::discretizeParametricStamps.set(false);
    PolledExecutor executor;
    ParametricStampCache cache{executor};
    const ScratchFolder scratch("late-module");
    const std::filesystem::path& folder = scratch.path;
    const Path module = Path::external((folder / "torus.zqb").string());

    // Picked while the file is not there yet, as while it is still being copied.
    {
        const ExpectAssertion unloadable("Unable to load");
        cache.selectPlugin(module);
        settleCache(cache, executor);
    }
    EXPECT_FALSE(cache.getStamp()->formula);

    std::filesystem::copy_file(kTorusModule.toString(), folder / "torus.zqb");
    cache.selectPlugin(module);
    settleCache(cache, executor);
    EXPECT_TRUE(cache.getStamp()->formula);
    EXPECT_EQ(cache.pluginPath(), module);
}

TEST_F(ParametricStampBrush, AFileThatIsNoModuleLeavesTheCurrentStampAndSaysSo) {
    settings::discretizeParametricStamps.set(false);
    PolledExecutor executor;
    ParametricStampCache cache{executor};
    const ScratchFolder scratch("not-a-module");
    const std::filesystem::path& folder = scratch.path;
    std::ofstream(folder / "notes.zqb") << "a shape I mean to write one day\n";
    const Path notModule = Path::external((folder / "notes.zqb").string());

    cache.selectPlugin(kTorusModule);
    settleCache(cache, executor);
    const std::shared_ptr<const ParametricStamp> torus = cache.getStamp();
    ASSERT_TRUE(torus->formula);

    const size_t toasts = GuiToaster::instance().queue().size();
    {
        const ExpectAssertion unloadable("Unable to load");
        cache.selectPlugin(notModule);
        settleCache(cache, executor);
    }
    EXPECT_EQ(cache.getStamp(), torus);
    const auto& queue = GuiToaster::instance().queue();
    ASSERT_EQ(queue.size(), toasts + 1);
    EXPECT_EQ(queue.back().variant, ToastVariant::Negative);
    EXPECT_TRUE(queue.back().text.is("Error.InvalidParametricStampFile")) << queue.back().text.text();

    const ExpectAssertion unloadable("Unable to load");
    const ResultOf<StampThumbnail> preview = ParametricStampCache::LoadThumbnail(notModule);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().rawFormat(), "Invalid brush");
}

TEST_F(ParametricStampBrush, ALoadThatEndsInAnExceptionIsToldLoudlyAndTheNextCommandRuns) {
    settings::discretizeParametricStamps.set(false);
    PolledExecutor executor;
    ParametricStampCache cache{executor};
    cache.selectPlugin(kTorusModule);
    cache.update();
    ASSERT_TRUE(cache.isBusy());

    const size_t toasts = GuiToaster::instance().queue().size();
    {
        // The load is dropped unrun, so its future ends in a broken promise.
        const ExpectAssertion noisy("Noisy internal error: !parametric stamp cache async exception: Broken promise", 1);
        executor.discard();
        cache.update();
    }
    const auto& queue = GuiToaster::instance().queue();
    ASSERT_EQ(queue.size(), toasts + 1);
    EXPECT_EQ(queue.back().variant, ToastVariant::Negative);
    EXPECT_FALSE(cache.isBusy());
    EXPECT_FALSE(cache.getStamp()->formula);

    cache.selectPlugin(kTorusModule);
    settleCache(cache, executor);
    EXPECT_TRUE(cache.getStamp()->formula);
}

} // namespace
} // namespace morvane::test
