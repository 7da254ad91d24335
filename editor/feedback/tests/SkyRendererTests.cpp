#include <cmath>

#include "editor/feedback/SkyRenderer.h"
#include "engine/draw/testing/DrawTest.h"
#include "engine/gpu/TextureLoading.h"
#include "engine/render/lights/EnvironmentMaps.h"
#include "engine/resource/ResMan.h"

namespace morvane {
namespace {

class Sky : public test::DrawTest {
protected:
    Sky() { graph.addPlugin(sky); }

    /// The backdrop's gradient of linear colours, worked out as the description of the view block gives it.
    color3 expectedBackdrop(Vec2 pixel) const {
        const Vec2 device = pixel / Vec2(float(target->width()), float(target->height())) * 2 - Vec2(1);
        const float height = std::pow(std::clamp(0.5f - 0.5f * device.y, 1e-4f, 1.0f), frame.bgColorRamp);
        const float outwards = dot(device, device);
        const float vignette =
            std::lerp(1.0f, std::lerp(frame.bgVignetteToe, frame.bgVignetteShoulder, 0.5f * outwards), 0.5f * outwards);
        return lerp(frame.bgColorLo, frame.bgColorHi, height) * vignette;
    }

    SkyRenderer sky{device};
};

TEST_F(Sky, TheBackdropFillsWhatNothingElseCovers) {
    frame.bgColorLo = {0.1f, 0.2f, 0.3f};
    frame.bgColorHi = {0.9f, 0.6f, 0.3f};
    draw.addBox({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, {}, {0, 1, 0, 1}, DebugDrawPass::Opaque);
    const test::PixelImage image = renderScene();
    test::savePng(this->image(), "Sky.Backdrop");
    for (Vec2 pixel : {Vec2(5, 5), Vec2(80, 8), Vec2(150, 90)}) {
        const color3 expected = expectedBackdrop(pixel + Vec2(0.5f));
        EXPECT_TRUE(test::pixelNear(image.at(uint32_t(pixel.x), uint32_t(pixel.y)),
                                    {expected.r, expected.g, expected.b, 1}, 0.01f))
            << pixel.x << ", " << pixel.y;
    }
    const Vec2 box = pixelOf({0, -0.5f, 0});
    EXPECT_TRUE(test::pixelNear(image.at(uint32_t(box.x), uint32_t(box.y)), {0, 1, 0, 1}));
}

TEST_F(Sky, AnEnvironmentFadedOutEntirelyLeavesExactlyTheBackdropAndOneShownReplacesIt) {
    const test::PixelImage backdrop = renderScene();
    ResMan resources;
    registerResourceTypes(resources);
    registerTextureResources(resources);
    requestEnvironmentMaps(frame);
    ASSERT_NE(resources.loadSync(frame.specularEnvironment), nullptr);
    const struct {
        float visibility;
        bool backdrop;
    } cases[] = {{1, true}, {0, false}};
    for (const auto& [visibility, showsBackdrop] : cases) {
        frame.bgVisibility = visibility;
        const test::PixelImage image = renderScene();
        size_t differing = 0;
        for (size_t i = 0; i < image.pixels.size(); ++i)
            differing += image.pixels[i] != backdrop.pixels[i];
        if (showsBackdrop)
            EXPECT_EQ(differing, 0u) << "visibility " << visibility;
        else
            EXPECT_GT(differing, image.pixels.size() / 2) << "visibility " << visibility;
    }
    frame.specularEnvironment = {};
    resources.unloadAll();
}

} // namespace
} // namespace morvane
