#include <chrono>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "engine/math/Ray.h"
#include "engine/render/HighlightFlags.h"
#include "engine/render/testing/SceneTest.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/testing/SculptRuntime.h"

namespace morvane::test {
namespace {

/// The application's road: the renderer as a system, the manager uploading through it, and the main view with its
/// multisampled targets and depth pyramid.
class SculptMainViewTest : public SceneTest {
protected:
    ~SculptMainViewTest() override {
        renderer.layerInstances().clear();
        drawFrame();
        // The renderer goes with the test; no later one may find it.
        renderer._setInstance(nullptr);
    }

    SculptSurfaceRenderer& renderer = startSystem<SculptSurfaceRenderer>();
    SculptRuntime runtime{&SculptSurfaceRenderer::makeSurfaceUpdater};
};

/// How far the ray through a pixel passes from the origin, in the scene's units.
float missDistance(const ViewCamera& camera, Vec2 pixel, Vec2 size) {
    const Vec2 device = pixel / size * 2 - Vec2(1);
    const Mat4 inverse = camera.inverseViewProjection();
    const Vec3 nearPoint = projectPoint(inverse, Vec3(device, 1.0f));
    const Vec3 direction = normalize(projectPoint(inverse, Vec3(device, 0.5f)) - nearPoint);
    return length(nearPoint - direction * dot(nearPoint, direction));
}

TEST_F(SculptMainViewTest, TheMainViewShowsASculptedLayerWhereItStands) {
    const RenderFrameInfo litFrame = frame;
    // White, lit by ambient light alone, on black.
    frame.toneMapEnabled = false;
    frame.clearColor = {0, 0, 0, 1};
    frame.studioLighting.ambientAmount = 1;
    frame.studioLighting.keyLightEnable = frame.studioLighting.filLightEnable = false;
    frame.studioLighting.rimLightEnable = frame.studioLighting.iblEnable = false;

    constexpr float kResolution = 40;
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const SculptMaterial white{.diffuseColor = {1, 1, 1}, .vertexColorRole = VertexColorRole::None};
    renderer.layerInstances() = {{.layer = layer, .material = white, .flags = HighlightFlags::InScope}};
    render();
    const PixelImage image = render();
    savePng(*output->colorTexture(), "sculpt-main-view");

    const Vec2 size(static_cast<float>(image.width), static_cast<float>(image.height));
    const float pixelSize = 3 * 2 * std::tan(3.14159265f / 8) / size.y;
    int inside = 0, wrong = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const float miss = missDistance(frame.camera, {x + 0.5f, y + 0.5f}, size);
            if (std::abs(miss - 1) < pixelSize) continue;
            inside += miss < 1;
            wrong += (image.at(x, y)[0] > 0.5f) != (miss < 1);
        }
    }
    EXPECT_GT(inside, 2000);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(renderer.lastViewStatistics().drawsFirstPhase, 0u);

    // To look at: the painted clay under the studio lights.
    frame = litFrame;
    renderer.layerInstances() = {{.layer = layer, .flags = HighlightFlags::InScope}};
    render();
    const auto start = std::chrono::steady_clock::now();
    render();
    std::printf(
        "[ measured ] the main view at %ux%u with four samples: %.1f ms for a frame and its read-back, %u triangles\n",
        output->width(), output->height(),
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
        renderer.lastViewStatistics().triangles);
    savePng(*output->colorTexture(), "sculpt-main-view-lit");
}

} // namespace
} // namespace morvane::test
