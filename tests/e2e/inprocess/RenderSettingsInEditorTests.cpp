#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/Editor.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/host/Core.h"
#include "editor/host/DeveloperRenderToggles.h"
#include "editor/settings/ViewSettings.h"
#include "engine/core/RedrawRequest.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/render/SceneGraph.h"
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
    // The box's yellow, which nothing else in the picture has.
    const auto isBoundsColor = [](const PixelImage::Pixel& pixel) {
        return pixel[0] > 0.5f && pixel[1] > 0.6f * pixel[0] && pixel[2] < 0.45f * pixel[1];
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
    // which the eye, a little above, sees some of the upper side.
    RenderFrameInfo& live = SceneGraph::instance()->renderSettings();
    const float baseLower = sphereBrightness(lit, false);
    live.noDynamicLights = false;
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

} // namespace
} // namespace morvane::test
