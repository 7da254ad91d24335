#include <gtest/gtest.h>

#include <chrono>
#include <numbers>
#include <thread>

#include "editor/settings/EditingSettings.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "engine/reflect/FeatureFlags.h"
#include "sculpt/stamps/StampFile.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The default brush's half extent: the module's own units are scaled by it.
constexpr double kHalfExtent = 0.0625;
/// The test module's ring and tube radii.
constexpr double kRing = 0.7, kTube = 0.3;

const Path kTorusModule(PathRoot::ExecutableDirectory, "test_plugins/torus.zqb");

/// Parametric stamps on, as the build's feature flag turns them on, for one test.
struct ParametricStampBrush : testing::Test, ToolsFixture {
    ParametricStampBrush() { feature::somnarStamps.set(true); }
    ~ParametricStampBrush() override {
        feature::somnarStamps.set(false);
        settings::discretizeParametricStamps.set(false);
        sessionState.deleteFile();
    }

    void waitForModule() {
        for (int frame = 0;
             frame < 900 && toolShared().volumeShapes.getBusyState() != VolumeShapeSource::BusyState::Idle; ++frame) {
            this->frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(toolShared().volumeShapes.getBusyState(), VolumeShapeSource::BusyState::Idle);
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
        ASSERT_TRUE(toolShared().volumeShapes.selectItem(module));
        waitForModule();
        const std::shared_ptr<const ParametricStamp> stamp = toolShared().parametricStamps.getStamp();
        ASSERT_TRUE(stamp->formula);
        EXPECT_EQ(stamp->discretized, discretized);
        EXPECT_EQ(bool(stamp->grid), discretized);
        toolShared().brushState->setSourceKind(BrushSource::ParametricStamp);

        user.tap({KeyCode::Space});
        runInput();
        EXPECT_NEAR(activeVolume(), torus, 0.03 * torus) << (discretized ? "through its grid" : "directly");
    }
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
    EXPECT_FALSE(VolumeShapeTreeCache::loadShapeThumbnail(shape).ok());
    frames(1);
    EXPECT_FALSE(toolShared().volumeShapes.selectItem(
        {.m_path = kTorusModule, .m_kind = VolumeShapeKind::ParametricPlugin, .m_representative = shape}));
    EXPECT_FALSE(toolShared().parametricStamps.isBusy());
}

} // namespace
} // namespace morvane::test
