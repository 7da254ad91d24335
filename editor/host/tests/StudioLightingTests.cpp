#include <gtest/gtest.h>

#include "editor/host/StudioLighting.h"
#include "editor/settings/EnvironmentSettings.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/lights/EnvironmentMaps.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The settings that the scene's lighting is made from, at their defaults before and after each test.
struct StudioLighting : testing::Test {
    static void reset() {
        const auto toDefault = [](auto&... settings) { (settings.set(settings.defaultValue()), ...); };
        toDefault(settings::studioLighting, settings::envTheme, settings::envHsv, settings::envGradient,
                  settings::envUseIblForBackground, settings::envBlurriness, settings::theme);
    }
    StudioLighting() { reset(); }
    ~StudioLighting() override { reset(); }

    const RenderFrameInfo& update(std::optional<float> turn = {}) {
        updateStudioLighting(graph, turn, applied);
        return graph.renderSettings();
    }

    SceneGraph graph;
    StudioLightingSources applied;
};

void expectColor(color3 actual, color3 expected, const char* what) {
    EXPECT_NEAR(actual.r, expected.r, 1e-5f) << what;
    EXPECT_NEAR(actual.g, expected.g, 1e-5f) << what;
    EXPECT_NEAR(actual.b, expected.b, 1e-5f) << what;
}

TEST_F(StudioLighting, TheBackgroundFollowsTheThemeOrTheUsersColourAndTheGradientDarkensItsEdges) {
    const hsvcolor own{0.6f, 0.5f, 0.8f};
    const struct {
        bool themed;
        int theme;
        float gradient;
        color3 middle, edge;
    } cases[] = {
        // Without a gradient the background is one colour: dark grey or white by the theme.
        {false, kDarkTheme, 0, srgbToLinear(color3::grey(0.07f)), srgbToLinear(color3::grey(0.07f))},
        {false, kLightTheme, 0, color3::grey(1), color3::grey(1)},
        // At full strength the edges go black.
        {false, kLightTheme, 1, color3::grey(1), color3::grey(0)},
        // Half the strength takes a quarter of the saturation and of the value, keeping the hue.
        {true, kDarkTheme, 0.5f, srgbToLinear(hsvToRgb(own)),
         srgbToLinear(hsvToRgb({own.hue, own.saturation * 0.75f, own.value * 0.75f}))},
    };
    for (const auto& [themed, theme, gradient, middle, edge] : cases) {
        settings::envTheme.set(themed);
        settings::envHsv.set(own);
        settings::theme.set(theme);
        settings::envGradient.set(gradient);
        const RenderFrameInfo& frame = update();
        expectColor(frame.bgColorHi, middle, "middle");
        expectColor(frame.bgColorLo, edge, "edge");
        EXPECT_FLOAT_EQ(frame.bgVignetteToe, 1 - 0.594f * gradient);
        EXPECT_FLOAT_EQ(frame.bgVignetteShoulder, 1 - 0.781f * gradient);
    }

    settings::envUseIblForBackground.set(true);
    settings::envBlurriness.set(0.3f);
    EXPECT_EQ(update().bgVisibility, 0);
    EXPECT_EQ(graph.renderSettings().iblDisplayBlurriness, 0.3f);
    settings::envUseIblForBackground.set(false);
    EXPECT_EQ(update().bgVisibility, 1);
}

TEST_F(StudioLighting, AMapWithoutARootTakesTheShippedPairInPlaceOfBothAndTheSettingKeepsIt) {
    StudioLightingSettings lighting = settings::studioLighting.get();
    // No root, or a number beyond the roots, as a damaged settings file may give.
    for (const PathRoot root : {PathRoot::Invalid, static_cast<PathRoot>(kPathRootCount)}) {
        lighting.specularCubemap = Path(PathRoot::UserAssetsDirectory, "ibl/Own_specular.DDS");
        lighting.irradianceCubemap = Path(root, "Own_irradiance.DDS");
        settings::studioLighting.set(lighting);
        const RenderFrameInfo& frame = update();
        EXPECT_EQ(frame.studioLighting.specularCubemap, defaultSpecularMap()) << int32_t(root);
        EXPECT_EQ(frame.studioLighting.irradianceCubemap, defaultIrradianceMap()) << int32_t(root);
        EXPECT_EQ(settings::studioLighting.get().specularCubemap, defaultSpecularMap()) << int32_t(root);
        EXPECT_EQ(settings::studioLighting.get().irradianceCubemap, defaultIrradianceMap()) << int32_t(root);
    }

    // A pair that both have roots is the user's to keep.
    lighting.irradianceCubemap = Path(PathRoot::UserAssetsDirectory, "ibl/Own_irradiance.DDS");
    settings::studioLighting.set(lighting);
    EXPECT_EQ(update().studioLighting.irradianceCubemap, lighting.irradianceCubemap);
    EXPECT_EQ(settings::studioLighting.get().specularCubemap, lighting.specularCubemap);
}

TEST_F(StudioLighting, ATurnKeepsTheEnvironmentAndTheLightsWithinAHalfTurnEitherWay) {
    StudioLightingSettings lighting = settings::studioLighting.get();
    lighting.iblSpinDeg = 170;
    lighting.keyLightAzimElevDeg.x = 170;
    lighting.filLightAzimElevDeg.x = -90;
    lighting.rimLightAzimElevDeg.x = 0;
    settings::studioLighting.set(lighting);
    // Without the lights' navigation nothing turns.
    EXPECT_EQ(update().studioLighting.iblSpinDeg, 170);

    // A turn of a window's height is 300 degrees.
    update(20.f / 300);
    const StudioLightingSettings& turned = settings::studioLighting.get();
    EXPECT_NEAR(turned.iblSpinDeg, -170, 1e-3f);
    EXPECT_NEAR(turned.keyLightAzimElevDeg.x, -170, 1e-3f);
    EXPECT_NEAR(turned.filLightAzimElevDeg.x, -70, 1e-3f);
    EXPECT_NEAR(turned.rimLightAzimElevDeg.x, 20, 1e-3f);

    // Half a turn from the front lands on the back, at -180 and not 180.
    lighting = settings::studioLighting.get();
    lighting.rimLightAzimElevDeg.x = 0;
    settings::studioLighting.set(lighting);
    update(180.f / 300);
    EXPECT_NEAR(settings::studioLighting.get().rimLightAzimElevDeg.x, -180, 1e-3f);
}

} // namespace
} // namespace morvane::test
