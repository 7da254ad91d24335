#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "editor/camera/OrbitCamera.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/Editor.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/host/Core.h"
#include "editor/host/DeveloperRenderToggles.h"
#include "editor/settings/EnvironmentSettings.h"
#include "editor/settings/ViewSettings.h"
#include "engine/core/RedrawRequest.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/lights/DebugSpotLight.h"
#include "sculpt/render/SculptLayerDebugGeometry.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/app/EditorHarness.h"

namespace morvane::test {
namespace {

using namespace zq;

/// Voxels per unit of the layer, and the sphere's radius in its voxels.
constexpr float kResolution = 100;
constexpr float kRadiusVoxels = 20;
constexpr float kRadius = kRadiusVoxels / kResolution;

float luminance(const PixelImage::Pixel& pixel) {
    return 0.2126f * pixel[0] + 0.7152f * pixel[1] + 0.0722f * pixel[2];
}

/// A sculpted sphere at the origin, near enough to fill much of a small window; no grid or brush beside it.
class RenderSettingsInEditor : public testing::Test {
protected:
    RenderSettingsInEditor() {
        settings::gridDisplayType.set(GridDisplay::None);
        editor.emplace(Vec2i{240, 180});
        Editor& document = editor->core().editor();
        NodeRef layer;
        {
            auto group = EditorXaGroup::open(document, "Add Layer");
            layer = document.addLayer(*group, Pose::identity(), kResolution, false);
        }
        document.sculptLayers().submit(document.graph().getForm(layer)->layer, [](SculptLevelSet& levelSet) {
            addShape(levelSet, analyticSphere(kRadiusVoxels));
            levelSet.refreshSurface();
        });
        editor->settleSculpting();
        ScriptedUser& user = editor->user();
        // The pointer rests in a corner, over nothing, so that no brush shows on the sphere.
        user.tap({KeyCode::V});
        user.moveTo({120, 90});
        for (int notch = 0; notch < 2; ++notch)
            user.scroll(1);
        user.moveTo({1, 1});
        editor->settle();
    }
    ~RenderSettingsInEditor() override {
        developerRenderToggles() = {};
        debugSpotLightSettings() = {};
        if (SceneGraph* graph = SceneGraph::instance()) graph->renderSettings() = RenderFrameInfo();
        settings::gridDisplayType.set(settings::gridDisplayType.defaultValue());
    }

    /// The switches change nothing that the window knows of; with the developer window that holds them open, each
    /// frame is drawn anyway.
    PixelImage frame() {
        requestRedraw();
        editor->frame();
        editor->frame();
        return editor->screen();
    }

    /// The mean brightness of the sphere's pixels above or below its middle, well inside its outline.
    float sphereBrightness(const PixelImage& image, bool upper) {
        const Vec2 centre = editor->pixelAt({});
        const float radius = std::abs(editor->pixelAt({0, 0, kRadius}).y - centre.y);
        float sum = 0;
        int count = 0;
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                const Vec2 offset = Vec2(x + 0.5f, y + 0.5f) - centre;
                if (length(offset) > 0.8f * radius || (offset.y < 0) != upper) continue;
                sum += luminance(image.at(x, y));
                ++count;
            }
        }
        EXPECT_GT(count, 200) << radius;
        return sum / std::max(count, 1);
    }

    std::optional<EditorHarness> editor;
};

TEST_F(RenderSettingsInEditor, LayerBoundsDrawsTheBoxOfTheLayersSurfaceAroundIt) {
    // The box's pure red, which the clay's brown is far from.
    const auto isBoundsColor = [](const PixelImage::Pixel& pixel) {
        return pixel[0] > 0.5f && pixel[1] < 0.2f * pixel[0] && pixel[2] < 0.2f * pixel[0];
    };
    const auto boundsPixels = [&](const PixelImage& image) {
        std::vector<Vec2> found;
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x)
                if (isBoundsColor(image.at(x, y))) found.emplace_back(x + 0.5f, y + 0.5f);
        return found;
    };
    EXPECT_TRUE(boundsPixels(frame()).empty());

    developerRenderToggles().layerBounds = true;
    const PixelImage drawn = frame();
    savePng(*editor->app().offscreenWindow()->colorTexture(), "developer-layer-bounds");
    const std::vector<Vec2> pixels = boundsPixels(drawn);
    EXPECT_GT(pixels.size(), 100u);
    // Every yellow pixel lies within the outline of the box round the sphere, and the box's corners are drawn.
    Vec2 low(kInfinity), high(-kInfinity);
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 point{corner & 1 ? kRadius : -kRadius, corner & 2 ? kRadius : -kRadius,
                         corner & 4 ? kRadius : -kRadius};
        low = min(low, editor->pixelAt(point));
        high = max(high, editor->pixelAt(point));
    }
    constexpr float kMargin = 4;
    for (const Vec2& pixel : pixels) {
        EXPECT_TRUE(pixel.x > low.x - kMargin && pixel.x < high.x + kMargin && pixel.y > low.y - kMargin &&
                    pixel.y < high.y + kMargin)
            << pixel.x << ", " << pixel.y;
    }
    // And they reach out to that outline on every side.
    Vec2 drawnLow(kInfinity), drawnHigh(-kInfinity);
    for (const Vec2& pixel : pixels) {
        drawnLow = min(drawnLow, pixel);
        drawnHigh = max(drawnHigh, pixel);
    }
    EXPECT_LT(maxComponent(abs(drawnLow - low)), kMargin);
    EXPECT_LT(maxComponent(abs(drawnHigh - high)), kMargin);

    developerRenderToggles().layerBounds = false;
    EXPECT_TRUE(boundsPixels(frame()).empty());
}

TEST_F(RenderSettingsInEditor, TheLightingSwitchesTakeTheirShareOfTheLightAway) {
    const PixelImage lit = frame();
    const float base = sphereBrightness(lit, true);

    const auto brightnessWith = [&](auto setSwitch) {
        developerRenderToggles() = {};
        setSwitch(developerRenderToggles());
        const float brightness = sphereBrightness(frame(), true);
        developerRenderToggles() = {};
        return brightness;
    };
    const float noDiffuse = brightnessWith([](DeveloperRenderToggles& t) { t.noDiffuse = true; });
    const float noSpecular = brightnessWith([](DeveloperRenderToggles& t) { t.noSpecular = true; });
    const float noSun = brightnessWith([](DeveloperRenderToggles& t) { t.noSun = true; });
    const float noAmbient = brightnessWith([](DeveloperRenderToggles& t) { t.noAmbientIbl = true; });
    const float noSpecularIbl = brightnessWith([](DeveloperRenderToggles& t) { t.noSpecularIbl = true; });
    std::printf(
        "[ measured ] the sphere's upper half: %.4f lit, %.4f without diffuse, %.4f without specular, %.4f "
        "without the sun, %.4f without ambient, %.4f without specular environment light\n",
        base, noDiffuse, noSpecular, noSun, noAmbient, noSpecularIbl);
    // The environment's diffuse light is much of the clay's; its specular light a little.
    EXPECT_LT(noDiffuse, base - 0.02f);
    EXPECT_LT(noSpecular, base - 0.002f);
    // Without the sun both are gone.
    EXPECT_LT(noSun, noDiffuse - 0.002f);
    EXPECT_LT(noSun, noSpecular - 0.02f);
    // The environment's own switches take the same shares of its light.
    EXPECT_NEAR(noAmbient, noDiffuse, 0.002f);
    EXPECT_NEAR(noSpecularIbl, noSpecular, 0.002f);

    // With the dynamic lights on, the sun shines from above: the upper half brightens, much more than the lower, of
    // which the eye, a little above, sees some of the upper side. The developer's spot light, which comes with them
    // from above and in front, is put out to leave the sun alone.
    RenderFrameInfo& live = SceneGraph::instance()->renderSettings();
    const float baseLower = sphereBrightness(lit, false);
    live.noDynamicLights = false;
    debugSpotLightSettings().brightness = 0;
    const PixelImage sunlit = frame();
    savePng(*editor->app().offscreenWindow()->colorTexture(), "developer-sun");
    const float sunUpper = sphereBrightness(sunlit, true), sunLower = sphereBrightness(sunlit, false);
    EXPECT_GT(sunUpper - base, 0.2f);
    EXPECT_GT(sunUpper - base, 2 * std::max(sunLower - baseLower, 0.0f));
    // Turned to shine from below, it lights the lower half instead.
    live.globalLightDirection = {0, 0, -1};
    const PixelImage fromBelow = frame();
    EXPECT_GT(sphereBrightness(fromBelow, false) - baseLower, 0.03f);
    EXPECT_LT(std::abs(sphereBrightness(fromBelow, true) - base), 0.05f);
    // "No Sun" puts it out, and the environment's light with it.
    developerRenderToggles().noSun = true;
    const PixelImage dark = frame();
    EXPECT_NEAR(sphereBrightness(dark, true), noSun, 0.01f);
    EXPECT_LT(sphereBrightness(dark, false), baseLower - 0.01f);
}

TEST_F(RenderSettingsInEditor, TheDevelopersSpotLightShinesOnTheSphereFromAboveAndInFrontWithTheDynamicLights) {
    // What the spot light adds to the picture: the same frame with it at its brightness and put out.
    const auto spotLightsShare = [&] {
        const PixelImage lit = frame();
        debugSpotLightSettings().brightness = 0;
        const PixelImage dark = frame();
        debugSpotLightSettings() = {};
        std::vector<float> share(lit.pixels.size());
        for (size_t i = 0; i < share.size(); ++i)
            share[i] = luminance(lit.pixels[i]) - luminance(dark.pixels[i]);
        return share;
    };
    float without = 0;
    for (const float gain : spotLightsShare())
        without = std::max(without, std::abs(gain));

    // The sun, which comes with the dynamic lights, would leave the tone curve no room for the spot light's share.
    SceneGraph::instance()->renderSettings().noDynamicLights = false;
    developerRenderToggles().noSun = true;
    const std::vector<float> share = spotLightsShare();
    frame();
    savePng(*editor->app().offscreenWindow()->colorTexture(), "developer-spot-light");

    // The sphere's points well inside its outline, where the meshed sphere and the true one agree, by pixel.
    const ViewCamera& camera = editor->core().camera().viewCamera();
    const Mat4 fromClip = camera.inverseViewProjection();
    const Vec3 eye = camera.inverseViewPose.position;
    const Vec2 size(editor->size());
    std::vector<std::pair<Vec3, float>> surface;
    for (uint32_t y = 0; y < uint32_t(size.y); ++y) {
        for (uint32_t x = 0; x < uint32_t(size.x); ++x) {
            const Vec2 clip = Vec2(x + 0.5f, y + 0.5f) / size * 2.0f - Vec2(1);
            const Vec4 beyond = fromClip * Vec4(clip.x, clip.y, 0.5f, 1);
            const Vec3 ray = normalize(Vec3(beyond.x, beyond.y, beyond.z) / beyond.w - eye);
            const float along = -dot(eye, ray);
            const float miss = length(eye + along * ray);
            if (miss > 0.8f * kRadius) continue;
            const Vec3 point = eye + (along - std::sqrt(kRadius * kRadius - miss * miss)) * ray;
            surface.emplace_back(point, share[size_t(y) * size.x + x]);
        }
    }
    ASSERT_GT(surface.size(), 500u);
    // How closely the share follows the light that a point light at `light` would give each point: the cosine of its
    // angle to the surface.
    const auto correlationWith = [&](Vec3 light) {
        std::vector<std::pair<float, float>> samples;
        for (const auto& [point, gain] : surface)
            samples.emplace_back(std::max(dot(point / kRadius, normalize(light - point)), 0.0f), gain);
        float meanCosine = 0, meanGain = 0;
        for (const auto& [cosine, gain] : samples)
            meanCosine += cosine / float(samples.size()), meanGain += gain / float(samples.size());
        float covariance = 0, cosineVariance = 0, gainVariance = 0;
        for (const auto& [cosine, gain] : samples) {
            covariance += (cosine - meanCosine) * (gain - meanGain);
            cosineVariance += (cosine - meanCosine) * (cosine - meanCosine);
            gainVariance += (gain - meanGain) * (gain - meanGain);
        }
        return covariance / std::sqrt(cosineVariance * gainVariance);
    };
    float meanGain = 0;
    for (const auto& [point, gain] : surface)
        meanGain += gain / float(surface.size());
    // The light stands five units out along this line from the scene's origin, above it, in front and to the right.
    const Vec3 light = 5.0f * Vec3{3.111162f, -2.266731f, 2.063995f};
    const Vec3 mirrored = {light.x, light.y, -light.z};
    const float fromThere = correlationWith(light), fromBelow = correlationWith(mirrored);
    std::printf(
        "[ measured ] the spot light's share: at most %.4f without the dynamic lights; with them %.4f on "
        "average over %zu pixels of the sphere, correlating %.3f with the cosine from its place and %.3f from "
        "that place mirrored below\n",
        without, meanGain, surface.size(), fromThere, fromBelow);
    EXPECT_LT(without, 0.002f) << "the dynamic lights are off";
    EXPECT_GT(meanGain, 0.02f);
    EXPECT_GT(fromThere, 0.95f);
    EXPECT_LT(fromBelow, fromThere - 0.3f);
}

TEST_F(RenderSettingsInEditor, EveryValueOfTheGfxWindowChangesThePicture) {
    // Each value from a picture in which it shows: the sun only lights with the dynamic lights on, the background's
    // shape only shows on a background lighter than the dark theme's, the tone curve only bends above its knee, and a
    // tint of the glow needs a glow.
    struct Case {
        const char* name;
        std::function<void()> base;
        std::function<void()> change;
    };
    RenderFrameInfo& live = SceneGraph::instance()->renderSettings();
    DeveloperRenderToggles& toggles = developerRenderToggles();
    const auto lighting = [](auto edit) {
        StudioLightingSettings value = settings::studioLighting.get();
        edit(value);
        settings::studioLighting.set(value);
    };
    // With the dynamic lights come the sun, which lights everything alike, and the developer's spot light, which the
    // light grid and its bounds hold.
    const auto sun = [&] { live.noDynamicLights = false; };
    const auto lightBackground = [&] {
        live.bgColorLo = {0.2f, 0.2f, 0.2f};
        live.bgColorHi = {0.6f, 0.6f, 0.6f};
    };
    const auto imageBackground = [&] { live.bgVisibility = 0; };
    const auto bloom = [&] {
        live.bloomEnabled = true;
        live.bloomThreshold = {0.05f, 0.05f, 0.05f};
    };
    const auto bright = [&] { live.sceneStrength = 4; };
    const auto depthPyramid = [&] { live.showDepthPyramid = true; };
    using enum SceneDebugModeVisualize;
    const auto mode = [&](SceneDebugModeVisualize value) {
        return [&live, value] { live.debugVisualization = value; };
    };
    const Case cases[] = {
        {"Bottom Color", {}, [&] { live.bgColorLo = {1, 0, 0}; }},
        {"Top Color", {}, [&] { live.bgColorHi = {1, 0, 0}; }},
        {"Color Ramp", lightBackground, [&] { live.bgColorRamp = 8; }},
        // Darker than the user's slight gradient leaves them.
        {"Vignette Toe", lightBackground, [&] { live.bgVignetteToe = 0.3f; }},
        {"Vignette Shoulder", lightBackground, [&] { live.bgVignetteShoulder = 0.3f; }},
        {"bgVisibility", {}, imageBackground},
        {"iblDisplayTint", imageBackground, [&] { live.iblDisplayTint = {1, 0, 0}; }},
        {"iblDisplayBlurriness", imageBackground, [&] { live.iblDisplayBlurriness = 1; }},
        {"No Dynamic Lights", {}, sun},
        {"globalLightDir", sun, [&] { live.globalLightDirection = {1, 0, 0}; }},
        {"globalLightDiffuseColor", sun, [&] { live.globalLightDiffuseColor = {1, 0, 0}; }},
        {"globalLightBrightness", sun, [&] { live.globalLightBrightness = 1; }},
        {"wrapLighting", sun, [&] { live.wrapLighting = 1; }},
        {"No Sun", {}, [&] { toggles.noSun = true; }},
        {"No Diffuse (& IBL)", {}, [&] { toggles.noDiffuse = true; }},
        {"No Specular (& IBL)", {}, [&] { toggles.noSpecular = true; }},
        {"On", {}, [&] { lighting([](StudioLightingSettings& s) { s.keyLightEnable = false; }); }},
        {"Azimuth", {}, [&] { lighting([](StudioLightingSettings& s) { s.keyLightAzimElevDeg.x += 90; }); }},
        {"Elevation", {}, [&] { lighting([](StudioLightingSettings& s) { s.keyLightAzimElevDeg.y = -30; }); }},
        {"Color", {}, [&] { lighting([](StudioLightingSettings& s) { s.filLightHsv = {0, 1, 1}; }); }},
        {"Brightness", {}, [&] { lighting([](StudioLightingSettings& s) { s.rimLightBrightness = 3; }); }},
        {"Wrap", {}, [&] { lighting([](StudioLightingSettings& s) { s.keyLightWrap = 0; }); }},
        {"ambient", {}, [&] { lighting([](StudioLightingSettings& s) { s.ambientAmount = 1; }); }},
        {"iblAmbientTint", {}, [&] { lighting([](StudioLightingSettings& s) { s.iblAmbientTint = {1, 0, 0}; }); }},
        {"No Ambient IBL", {}, [&] { toggles.noAmbientIbl = true; }},
        {"iblSpecularTint", {}, [&] { lighting([](StudioLightingSettings& s) { s.iblSpecularTint = {1, 0, 0}; }); }},
        {"No Specular IBL", {}, [&] { toggles.noSpecularIbl = true; }},
        {"IBLBrightness", {}, [&] { lighting([](StudioLightingSettings& s) { s.iblBrightness = 4; }); }},
        {"IBLSpin", imageBackground, [&] { lighting([](StudioLightingSettings& s) { s.iblSpinDeg += 90; }); }},
        {"Tonemap", bright, [&] { live.toneMapEnabled = false; }},
        {"Bloom", {}, bloom},
        {"bloomThreshold", bloom, [&] { live.bloomThreshold = {0.5f, 0.5f, 0.5f}; }},
        {"bloomTint", bloom, [&] { live.bloomTint = {1, 0, 0}; }},
        {"bloomStrength", bloom, [&] { live.bloomStrength = 5; }},
        {"sceneTint", {}, [&] { live.sceneTint = {1, 0, 0}; }},
        {"sceneStrength", {}, bright},
        {"Wireframe", {}, [&] { toggles.wireframe = true; }},
        {"Batch Bounds", {}, [&] { toggles.batchBounds = true; }},
        {"Octree", {}, [&] { toggles.octree = true; }},
        {"Block Ref Counts", {}, [&] { toggles.blockRefCounts = true; }},
        {"Layer Bounds", {}, [&] { toggles.layerBounds = true; }},
        {"LOD Target Screen Area", {}, [&] { toggles.lodLowBound = 5000; }},
        {"Override Lod", {}, [&] { toggles.overrideLod = true, toggles.overrideLodLevel = 3; }},
        {"Override Level", [&] { toggles.overrideLod = true; }, [&] { toggles.overrideLodLevel = 2; }},
        {"No Sculpt", {}, [&] { live.noSculpt = true; }},
        {"AO", {}, mode(AO)},
        {"Normals", {}, mode(Normals)},
        {"Roughness", {}, mode(Roughness)},
        {"Color", {}, mode(Color)},
        {"LightCount", sun, mode(LightCount)},
        {"Color Code Triangles", {}, mode(ColorCodeTriangles)},
        {"Color Code Transvoxel Blocks", {}, mode(ColorCodeTransvoxelBlocks)},
        {"Color Code LOD", {}, mode(ColorCodeLod)},
        {"Show Overdraw", {}, mode(ShowOverdraw)},
        {"Tangents", {}, mode(Tangents)},
        {"Helper Invocations", {}, mode(HelperInvocations)},
        {"Show Deformer Masks", {}, mode(ShowDeformerMasks)},
        // The bending's shades are shown untoned, as the shading is without the tone curve.
        {"Cavity", [&] { live.toneMapEnabled = false; }, mode(Cavity)},
        {"Light Grid", sun, [&] { live.showLightGrid = true; }},
        {"Light Bounds", sun, [&] { live.showLightBounds = true; }},
        {"Visualize HZB Depth Pyramid", {}, depthPyramid},
        {"HZB Mip Level", depthPyramid, [&] { live.hzbMipLevel = 3; }},
        {"HZB Visualization Mode", depthPyramid, [&] { live.hzbVisualizationMode = HzbVisualizationMode::Fullscreen; }},
    };
    const RenderFrameInfo savedLive = live;
    const StudioLightingSettings savedLighting = settings::studioLighting.get();
    const auto restore = [&] {
        live = savedLive;
        settings::studioLighting.set(savedLighting);
        debugSpotLightSettings() = {};
        toggles = {};
    };
    for (const Case& c : cases) {
        restore();
        if (c.base) c.base();
        const PixelImage before = frame();
        c.change();
        const PixelImage after = frame();
        int changed = 0;
        for (size_t i = 0; i < before.pixels.size(); ++i)
            for (int channel = 0; channel < 3; ++channel)
                if (std::abs(before.pixels[i][channel] - after.pixels[i][channel]) > 0.01f) {
                    ++changed;
                    break;
                }
        std::printf("[ measured ] %-30s %6d pixels changed\n", c.name, changed);
        EXPECT_GT(changed, 50) << c.name;
    }
    restore();
}

} // namespace
} // namespace morvane::test
