/*
 * Renders small scenes through a sky plugin and compares the pixels with a CPU formula or with an
 * earlier rendering. The fixture's `frame` is the shared input: the tests set its background
 * colours, visibility, camera and environment handle, and the next `renderScene()` draws with
 * them. Images are returned by value into locals, so a reference picture taken before a change can
 * be compared with one taken after it.
 */
#include <cmath>

#include "editor/feedback/SkyRenderer.h"
#include "engine/draw/testing/DrawTest.h"
#include "engine/gpu/TextureLoading.h"
#include "engine/math/Scalar.h"
#include "engine/render/lights/EnvironmentMaps.h"
#include "engine/resource/ResMan.h"

namespace morvane {
namespace {

/// The frame's environment maps, loaded for as long as it lives.
struct LoadedEnvironment {
    // The resource types are registered before anything is requested or loaded. The result goes
    // into `loaded` because a constructor cannot use `ASSERT_TRUE`; each test asserts it instead.
    explicit LoadedEnvironment(RenderFrameInfo& frame) : frame(frame) {
        registerResourceTypes(resources);
        registerTextureResources(resources);
        requestEnvironmentMaps(frame);
        loaded = resources.loadSync(frame.specularEnvironment) != nullptr;
    }
    ~LoadedEnvironment() {
        // Clears the handle in the frame, which outlives this object, before the resources behind
        // it are unloaded.
        frame.specularEnvironment = {};
        resources.unloadAll();
    }

    RenderFrameInfo& frame;
    ResMan resources;
    bool loaded = false;
};

class Sky : public test::DrawTest {
protected:
    Sky() { graph.addPlugin(sky); }

    /// The backdrop's gradient of linear colours, worked out as the description of the view block gives it.
    color3 expectedBackdrop(Vec2 pixel) const {
        // Maps the target to -1..1 with y growing downwards, so the top edge gives a height of 1
        // and `bgColorHi`, the bottom edge almost 0 and `bgColorLo`. The clamp keeps the base of
        // the power above zero.
        const Vec2 device = pixel / Vec2(float(target->width()), float(target->height())) * 2 - Vec2(1);
        const float height = std::pow(std::clamp(0.5f - 0.5f * device.y, 1e-4f, 1.0f), frame.bgColorRamp);
        // The squared distance from the centre is 0 there and 2 in the corners, so half of it runs
        // from 0 to 1. The vignette is then 1 at the centre and exactly `bgVignetteShoulder` in a
        // corner; halfway, at 0.5, it is 0.5 + 0.25 toe + 0.25 shoulder.
        const float outwards = dot(device, device);
        const float vignette =
            std::lerp(1.0f, std::lerp(frame.bgVignetteToe, frame.bgVignetteShoulder, 0.5f * outwards), 0.5f * outwards);
        return lerp(frame.bgColorLo, frame.bgColorHi, height) * vignette;
    }

    /// The view from (0, -4, 1.5) onto the origin, through a perspective of the desktop's default field of view, or
    /// orthographic over four units of height, from a unit behind the eye to ten thousand in front of it.
    void setCamera(bool orthographic) {
        constexpr float kFieldOfView = toRadians(45.0f), kNear = -1, kFar = 10000, kHeight = 4;
        const Vec3 eye{0, -4, 1.5f}, forward = normalize(-eye), right = normalize(cross(forward, Vec3(0, 0, 1)));
        const Pose eyePose{quatFromBasis(right, forward, cross(right, forward)), eye, 1};
        const float aspect = float(target->width()) / float(target->height());
        if (orthographic) {
            Mat4 projection;
            projection[0].x = 2 / (kHeight * aspect);
            projection[1].y = 2 / kHeight;
            // These two terms take a view-space z of 1, a unit behind the eye, to 2/10001 +
            // 9999/10001 = 1, and a z of -10000 to -1.
            projection[2].z = 2 / (kFar - kNear);
            projection[3].z = (kNear + kFar) / (kFar - kNear);
            frame.camera = makeViewCamera(false, kNear, kFar, eyePose, projection, projection);
        } else {
            frame.camera = makePerspectiveCamera(eyePose, kFieldOfView, aspect);
        }
        view->setCamera(target.get(), frame.camera);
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
        // The formula takes positions in pixels, so half a pixel is added to reach the centre that
        // the image's texel stands for.
        const color3 expected = expectedBackdrop(pixel + Vec2(0.5f));
        EXPECT_TRUE(test::pixelNear(image.at(uint32_t(pixel.x), uint32_t(pixel.y)),
                                    {expected.r, expected.g, expected.b, 1}, 0.01f))
            << pixel.x << ", " << pixel.y;
    }
    const Vec2 box = pixelOf({0, -0.5f, 0});
    EXPECT_TRUE(test::pixelNear(image.at(uint32_t(box.x), uint32_t(box.y)), {0, 1, 0, 1}));
}

TEST_F(Sky, AnEnvironmentFadedOutEntirelyLeavesExactlyTheBackdropAndOneShownReplacesIt) {
    // Taken before the environment is loaded, so that it holds the backdrop alone.
    const test::PixelImage backdrop = renderScene();
    const LoadedEnvironment environment{frame};
    ASSERT_TRUE(environment.loaded);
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
}

TEST_F(Sky, AnOrthographicViewShowsTheSkyOfAPerspectiveViewTurnedAsItIs) {
    const LoadedEnvironment environment{frame};
    ASSERT_TRUE(environment.loaded);
    const struct {
        float visibility;
        const char* name;
    } cases[] = {{1, "Backdrop"}, {0, "Environment"}};
    for (const auto& [visibility, name] : cases) {
        frame.bgVisibility = visibility;
        setCamera(false);
        const test::PixelImage perspective = renderScene();
        setCamera(true);
        // Without this check, two perspective pictures would match each other and the test would
        // pass without covering the orthographic path.
        ASSERT_TRUE(frame.camera.orthographic);
        const test::PixelImage orthographic = renderScene();
        test::savePng(image(), std::string("Sky.Orthographic.") + name);
        size_t differing = 0;
        for (size_t i = 0; i < orthographic.pixels.size(); ++i)
            differing += !test::pixelNear(orthographic.pixels[i], perspective.pixels[i], 0.01f);
        EXPECT_EQ(differing, 0u) << name << ", of " << orthographic.pixels.size();
    }
}

} // namespace
} // namespace morvane
