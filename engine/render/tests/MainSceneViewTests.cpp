/*
 * Draws small scenes through a main scene view and checks the pixels that come back, from the
 * background's exact value to occlusion, tone curve and bloom. The fixtures build on each other:
 * the base one registers a set of shapes with the scene graph, and two more set up a lone ambient
 * light or the occlusion picture. A test adds shapes, changes the frame's settings, draws, and
 * then reads the output either as floats or as the stored bytes. A few tests go below the view and
 * drive the post-processing or the ray-trace textures directly. The occlusion tuning and the
 * software profile are shared beyond a single test, so whoever changes them has to put them back.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/gpu/Buffer.h"
#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/math/testing/MathAssertions.h"
#include "engine/render/lights/EnvironmentMaps.h"
#include "engine/render/testing/SceneTest.h"
#include "engine/render/tests/TestShapes.h"
#include "engine/render/view/MainViewTargets.h"
#include "engine/render/view/PostProcessing.h"
#include "engine/render/view/SettingsUniforms.h"

namespace morvane::test {
namespace {

// Shared by the tests below, whose pixel arithmetic counts on an output of 128 by 128 until a test
// resizes it: byte index 64 * 128 + 64 is column 64 of row 64.
class MainSceneViewTest : public SceneTest {
protected:
    // The shapes join the graph before a test body runs, so a test has only to add to them.
    MainSceneViewTest() { graph.addPlugin(shapes); }

    /// The output's bytes, which the window would show.
    std::vector<std::array<uint8_t, 4>> renderBytes() {
        // Draws first, since the read-back returns whatever the colour texture holds at that
        // moment.
        drawFrame();
        return readBack<std::array<uint8_t, 4>>(*output->colorTexture());
    }

    TestShapes shapes;
};

// No shape is added, so the frame has nothing to draw. The red put there beforehand has to survive
// it, which a clear or a resolve of an empty frame would overwrite.
TEST_F(MainSceneViewTest, AFrameWithoutEntriesLeavesTheOutputAlone) {
    RenderDevice& device = this->device;
    auto context = device.beginRenderContext("Mark");
    context->clearTexture(*output->colorTexture(), ClearColor(1, 0, 0, 1));
    device.submit(std::move(context));
    EXPECT_TRUE(pixelNear(render().at(64, 64), {1, 0, 0, 1}));
}

TEST_F(MainSceneViewTest, TheBackgroundKeepsItsSrgbValueWhenNothingIsToned) {
    shapes.add({0, 0, 0}, 0.1f);
    frame.toneMapEnabled = false;
    const auto bytes = renderBytes();
    // Opposite corners of the image: index 127 * 128 + 127 = 16383 is the last of its 16384
    // pixels. The small sphere in the middle reaches neither.
    for (const auto& pixel : {bytes[0], bytes[127 * 128 + 127]}) {
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(pixel[channel], 64, 1) << channel;
    }
}

TEST_F(MainSceneViewTest, TheToneCurveKeepsTheBackgroundAndBringsHighlightsUnderWhite) {
    // Ambient light of this amount on a white surface makes a highlight well above the background.
    // The bounds below take it as near white but short of 255, so a picture that merely clips
    // fails as surely as one that comes out too dark.
    frame.studioLighting.ambientAmount = 4;
    shapes.add({0, 0, 0}, 0.5f).m_uniforms.albedo = {1, 1, 1, 1};
    const auto bytes = renderBytes();
    EXPECT_NEAR(bytes[0][0], 64, 1);
    const auto& centre = bytes[64 * 128 + 64];
    EXPECT_GE(centre[0], 240);
    EXPECT_LE(centre[0], 253);
}

TEST_F(MainSceneViewTest, ThePictureLeavesTheBackgroundUncoveredAndWhatIsDrawnCoversItWhetherItIsTonedOrNot) {
    // What a headset blends over its cameras by: nothing where only the background shows, all where a shape does.
    shapes.add({0, 0, 0}, 0.5f);
    const struct {
        const char* name;
        bool toned, bloom;
    } cases[] = {{"plain", false, false}, {"toned", true, false}, {"toned with bloom", true, true}};
    // The three cases take different ways to the output, and each has to carry the alpha through.
    // The comparison is exact because a headset would show a coverage of 1 or 254 as a faint veil.
    for (const auto& [name, toned, bloom] : cases) {
        frame.toneMapEnabled = toned;
        frame.bloomEnabled = bloom;
        const auto bytes = renderBytes();
        EXPECT_EQ(bytes[0][3], 0) << name;
        EXPECT_EQ(bytes[127 * 128 + 127][3], 0) << name;
        EXPECT_EQ(bytes[64 * 128 + 64][3], 255) << name;
    }
}

/// White, lit by ambient light alone, on black.
class SilhouetteTest : public MainSceneViewTest {
protected:
    // Runs after the base constructor, so it replaces the lighting that the frame started with.
    SilhouetteTest() { lightByAmbientAlone(); }
};

TEST_F(SilhouetteTest, ASphereCoversItsAnalyticDisc) {
    shapes.add({0, 0, 0}, 1).m_uniforms.albedo = {1, 1, 1, 1};
    const PixelImage image = render();
    // Seen from 3 away, the sphere's outline subtends asin(1 / 3) of the 22.5 degrees to the image's edge.
    const float radius = std::tan(std::asin(1.0f / 3)) / std::tan(std::numbers::pi_v<float> / 8) * 64;
    // The radius comes to 0.3536 / 0.4142 * 64, about 54.6 pixels, so the whole disc fits in the
    // image with some nine pixels to spare on each side.
    const Vec2 centre = pixelOf({0, 0, 0});
    int faults = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            // Distances are taken from the pixel's centre, hence the half added to both
            // coordinates.
            const float distance = length(Vec2(x + 0.5f, y + 0.5f) - centre);
            const bool covered = image.at(x, y)[0] > 0.5f;
            // Pixels within one pixel of the outline are not judged, since the edge may cover them
            // in part. Beyond that band the test catches both kinds of error, a hole inside the
            // disc and a stray bright pixel outside it.
            if (std::abs(distance - radius) > 1 && covered != (distance < radius)) ++faults;
        }
    }
    EXPECT_EQ(faults, 0);
}

// Recovers the light's direction from the picture: the surface normals under the brightest pixels
// are averaged, and the mean has to point at the light. Ambient light is off and the surface fully
// rough, so that neither an even fill nor a sharp reflection moves the peak.
TEST_F(SilhouetteTest, TheKeyLightBrightensTheSideThatFacesIt) {
    frame.studioLighting.ambientAmount = 0;
    frame.studioLighting.keyLightEnable = true;
    auto& sphere = shapes.add({0, 0, 0}, 1);
    sphere.m_uniforms.albedo = {1, 1, 1, 1};
    sphere.m_uniforms.roughness = 1;
    // Seen from the light, the brightest part lies whole within the outline.
    const Vec3 towardsLight = makeFrameUniforms(frame).studioLights[0].direction;
    // Three units out along the light's direction, so the eye looks down the light at the unit
    // sphere.
    lookAt(3 * towardsLight);
    const PixelImage image = render();

    // The peak of the light's falloff is flat, so its middle is found from all that comes close to the brightest.
    const auto normalAt = [&](Vec2 pixel) {
        // Maps pixels 0 to 128 onto -1 to 1, without turning the rows over; pixel 96 becomes 0.5.
        const Vec2 device = pixel / 64.0f - Vec2(1);
        const Vec4 far = frame.camera.inverseViewProjection() * Vec4(device.x, device.y, 0.5f, 1);
        const Vec3 eye = frame.camera.eyePose.position;
        const Vec3 ray = normalize(far.xyz() / far.w - eye);
        // The nearer root of the ray's crossing with the unit sphere at the origin. From 3 away
        // straight at the centre, dot(eye, ray) is -3, so along = 3 - sqrt(9 - 9 + 1) = 2, which
        // lands on the surface. A ray that misses has a negative number under the root and gives
        // no usable normal.
        const float along = -dot(eye, ray) - std::sqrt(square(dot(eye, ray)) - dot(eye, eye) + 1);
        return normalize(eye + ray * along);
    };
    float brightest = 0;
    for (const PixelImage::Pixel& pixel : image.pixels)
        brightest = std::max(brightest, pixel[0]);
    Vec3 sum;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            // A pixel covers more of the sphere the more the surface turns away from the eye.
            const Vec3 normal = normalAt({x + 0.5f, y + 0.5f});
            // The cosine between the normal and the direction back to the viewer. Dividing by it
            // weighs a pixel by the surface it covers, and the lower limit of 0.1 keeps a pixel
            // near the outline from counting more than ten times.
            const float facing = -dot(normal, frame.camera.forward);
            // Also keeps out the pixels beside the sphere, whose normals are not numbers: they are
            // dark, and a single one would spoil the whole sum.
            if (image.at(x, y)[0] >= 0.97f * brightest) sum += normal / std::max(facing, 0.1f);
        }
    }
    const Vec3 normal = normalize(sum);
    EXPECT_GT(dot(normal, towardsLight), std::cos(toRadians(4.0f)))
        << testing::PrintToString(normal) << testing::PrintToString(towardsLight);
}

// One object acts as plugin and as renderable, so the order of hooks and draws ends up in a single
// list. The test compares that list first with all passes admitted, then with one pass masked by
// the frame, then with another masked by the view.
TEST_F(MainSceneViewTest, APassCallsThePluginsHooksOnlyWhenTheFrameAndTheViewAdmitItAndItHasEntries) {
    /// Draws nothing, in three passes, and writes down the hooks and draws that the main view makes; the studio
    /// lights' shadow views call their hooks in every frame.
    struct Recorder : ISceneGraphPlugin, Renderable {
        // Asks for three passes and is not subject to culling, so the masks alone decide which of
        // them run.
        explicit Recorder(const SceneView& watched)
            : Renderable(RenderableFlags::AlwaysVisible,
                         passBits(RenderPass::Opaque, RenderPass::Overlay, RenderPass::Gizmo)),
              watched(watched) {}
        // Hands itself over as the one entry; without it the passes would have nothing to draw and
        // their hooks would stay silent.
        void collectRenderables(const RenderFrameInfo&, std::vector<Renderable*>& renderables) override {
            renderables.push_back(this);
        }
        void beginPass(RenderCommandContext&, SceneView& view, const RenderFrameInfo&, RenderPass pass) override {
            // Views are told apart by address, so the calls of the shadow views drop out.
            if (&view == &watched) seen.push_back("begin " + std::to_string(int(pass)));
        }
        void endPass(RenderCommandContext&, SceneView& view, const RenderFrameInfo&, RenderPass pass) override {
            if (&view == &watched) seen.push_back("end " + std::to_string(int(pass)));
        }
        void render(RenderCommandContext&, SceneView& view, const RenderFrameInfo&, RenderPass pass) override {
            if (&view == &watched) seen.push_back("draw " + std::to_string(int(pass)));
        }
        const SceneView& watched;
        std::vector<std::string> seen;
    } recorder{*view};
    graph.addPlugin(recorder);
    // The numbers are the values of the pass enumeration: 0 is opaque, 4 the overlay and 5 the
    // gizmos. The passes between them have no entry here, so they must not appear although the
    // masks admit them.
    const std::vector<std::string> everyPass = {"begin 0", "draw 0",  "end 0",  "begin 4", "draw 4",
                                                "end 4",   "begin 5", "draw 5", "end 5"};
    drawFrame();
    EXPECT_EQ(recorder.seen, everyPass);

    // As the desktop's frames leave out the overlay; then as a view that leaves out the gizmos.
    recorder.seen.clear();
    frame.passMask = kAllPasses & ~passBits(RenderPass::Overlay);
    drawFrame();
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"begin 0", "draw 0", "end 0", "begin 5", "draw 5", "end 5"}));
    recorder.seen.clear();
    // Opens the frame's mask again, so that what is missing next is due to the view's mask alone.
    frame.passMask = kAllPasses;
    view->passMask = kAllPasses & ~passBits(RenderPass::Gizmo);
    drawFrame();
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"begin 0", "draw 0", "end 0", "begin 4", "draw 4", "end 4"}));
    view->passMask = kAllPasses;
    // The recorder is a local and ends before the fixture's graph does, so it has to be taken out
    // first.
    graph.removePlugin(recorder);
}

TEST_F(MainSceneViewTest, TargetsFollowTheSizeAndTinyViewsStillRender) {
    shapes.add({0, 0, 0}, 1);
    // Neither size is a round one, and the second is smaller than a single tile of most
    // screen-space work, where a size divided down could reach zero.
    for (const auto& [width, height] : {std::pair{100u, 70u}, std::pair{5u, 3u}}) {
        resize(width, height);
        drawFrame();
        // Stops the test here on null, as the next lines read through the pointer.
        ASSERT_NE(view->mainTarget(), nullptr);
        EXPECT_EQ(view->mainTarget()->width(), width);
        EXPECT_EQ(view->mainTarget()->samples(), device.viewSamples());
    }
    // Back up from 5 by 3, so the grid that is read belongs to a view that has just grown.
    resize(100, 70);
    drawFrame();
    const Texture& grid = *view->lightGridTexture();
    EXPECT_EQ(Vec3u(grid.width(), grid.height(), grid.depth()), Vec3u(4, 4, 32));
}

TEST_F(MainSceneViewTest, InTheRayTracedModeAPictureOfAnotherAspectIsFittedIntoTheOutputWhichItOtherwiseFills) {
    shapes.add({0, 0, 0}, 0.1f);
    // Twice as wide as high, into the square output: fitted, it covers the middle half of the rows.
    view->setFixedSize(128, 64);
    for (const bool traced : {false, true}) {
        // The fitted picture is 64 rows high in an output of 128, which leaves (128 - 64) / 2 = 32
        // rows above and below: it covers rows 32 to 95. Untraced, the same picture is stretched
        // over all rows.
        view->setRayTraced(traced);
        // The red is laid down anew in each round, because the round before has drawn over it.
        // Where it still shows, the view wrote nothing.
        auto context = device.beginRenderContext("Mark");
        context->clearTexture(*output->colorTexture(), ClearColor(1, 0, 0, 1));
        device.submit(std::move(context));
        const auto bytes = renderBytes();
        const auto red = [&](uint32_t x, uint32_t y) {
            const auto& pixel = bytes[y * 128 + x];
            return pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0;
        };
        // The outermost rows and the ones just outside the picture; 31 and 96 border on 32 and 95
        // in the next loop, so a shift by one row shows up.
        for (const uint32_t y : {0u, 31u, 96u, 127u})
            EXPECT_EQ(red(64, y), traced) << "row " << y << (traced ? ", traced" : "");
        for (const uint32_t y : {32u, 64u, 95u})
            EXPECT_FALSE(red(64, y)) << "row " << y << (traced ? ", traced" : "");
    }
    view->setRayTraced(false);
}

// Follows the textures through their life by the generation number: made at the switch, kept while
// nothing changes, made anew on a resize, dropped when the mode ends. The steps build on one
// another, so their order matters.
TEST_F(MainSceneViewTest, TheRayTracedModeHoldsRayTraceTexturesOfTheViewsSizeFromTheSwitchUntilItEnds) {
    using Target = RayTraceTextureSet::Target;
    resize(100, 70);
    drawFrame();
    EXPECT_TRUE(view->rayTraceTextures.empty()) << "a view that was never traced makes none";
    EXPECT_EQ(view->rayTraceTextures.generation, 0u);

    view->setRayTraced(true);
    // Later generations are compared with this one and not with fixed numbers, because the counter
    // is shared and other views may have moved it on.
    const uint32_t made = view->rayTraceTextures.generation;
    ASSERT_FALSE(view->rayTraceTextures.empty()) << "made at the switch, before anything is traced";
    EXPECT_EQ(made, rayTraceTextureGeneration());
    EXPECT_EQ(Vec2u(view->rayTraceTextures.width, view->rayTraceTextures.height), Vec2u(100, 70));
    // Storage images that the programs also sample, the shadows a band of whole tiles of rows for each studio light
    // (70 rows round up to 72). The normals' three components take four, as a storage image needs.
    const struct {
        Target target;
        PixelFormat format;
        // The shadows are the one set with a height of its own: three bands of 72 rows make 216.
        // The width is that of the view for all of them.
        uint32_t height;
    } formats[] = {{Target::Albedo, PixelFormat::RGBA16, 70},        {Target::Image, PixelFormat::R32F, 70},
                   {Target::Normal, PixelFormat::RGBA16_SNORM, 70},  {Target::Id, PixelFormat::RG32UI, 70},
                   {Target::Occlusion, PixelFormat::R8, 70},         {Target::Shadows, PixelFormat::R8, 216},
                   {Target::Accumulation, PixelFormat::RGBA32F, 70}, {Target::Count, PixelFormat::R32UI, 70},
                   {Target::AltView, PixelFormat::RGBA16, 70}};
    for (const auto& [target, format, height] : formats) {
        const Texture& texture = *view->rayTraceTextures[target];
        EXPECT_EQ(storedPixelFormat(texture.format()), format) << target;
        EXPECT_EQ(Vec2u(texture.width(), texture.height()), Vec2u(100, height)) << target;
        EXPECT_EQ(texture.mipCount(), 1u) << target;
        EXPECT_EQ(texture.usageFlags(), TextureUsage::Storage | TextureUsage::Sampled) << target;
    }
    // Holding the old texture keeps its memory from being reused, so a different pointer after the
    // resize does mean a different texture.
    const std::shared_ptr<Texture> first = view->rayTraceTextures[Target::Image];
    view->setRayTraced(true);
    EXPECT_EQ(view->rayTraceTextures.generation, made) << "switching on again keeps them";

    resize(100, 70);
    drawFrame();
    EXPECT_EQ(view->rayTraceTextures.generation, made) << "the same size keeps them";
    resize(120, 70);
    drawFrame();
    // One step for the whole set, not one for each texture in it.
    EXPECT_EQ(view->rayTraceTextures.generation, made + 1);
    EXPECT_EQ(rayTraceTextureGeneration(), made + 1);
    EXPECT_EQ(Vec2u(view->rayTraceTextures.width, view->rayTraceTextures.height), Vec2u(120, 70));
    EXPECT_EQ(view->rayTraceTextures[Target::Shadows]->width(), 120u);
    EXPECT_NE(view->rayTraceTextures[Target::Image], first);

    view->setRayTraced(false);
    EXPECT_TRUE(view->rayTraceTextures.empty()) << "dropped at the switch";
    // Zero stands for having no textures. The shared counter does not go back with it, which is
    // why the next set gets made + 2.
    EXPECT_EQ(view->rayTraceTextures.generation, 0u);
    resize(90, 60);
    drawFrame();
    EXPECT_TRUE(view->rayTraceTextures.empty()) << "a resize makes none while the mode is off";
    view->setRayTraced(true);
    EXPECT_EQ(view->rayTraceTextures.generation, made + 2) << "off and on again makes them anew, one generation on";
    EXPECT_EQ(Vec2u(view->rayTraceTextures.width, view->rayTraceTextures.height), Vec2u(90, 60));

    // A view without a size yet makes them at its first one.
    const auto unsized = std::make_shared<MainSceneView>();
    unsized->setRayTraced(true);
    EXPECT_TRUE(unsized->rayTraceTextures.empty());
    // The camera call brings the output, and with it the size; the last resize left that at 90 by
    // 60. No frame is drawn in between.
    unsized->setCamera(output.get(), frame.camera);
    EXPECT_EQ(Vec2u(unsized->rayTraceTextures.width, unsized->rayTraceTextures.height), Vec2u(90, 60));
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

/// The occlusion alone, as the output shows it.
class OcclusionTest : public MainSceneViewTest {
protected:
    // Tone mapping is off so that the occlusion reaches the output as it is. Tests that want the
    // lit scene turn showJustAo off again for themselves.
    OcclusionTest() {
        frame.toneMapEnabled = false;
        frame.ambientOcclusion = true;
        frame.ambientOcclusionRadius = 0.5f;
        Ssao::tuning().showJustAo = true;
        lookAt({0, -3, 2.5f}, {0, 0, 0});
    }
    // The tuning is not part of the fixture and would carry over into the next test, so its
    // defaults are restored here.
    ~OcclusionTest() override { Ssao::tuning() = {}; }

    // Gives the occlusion, 1 for open, only while showJustAo is set; with the flag off the same
    // call returns the shaded picture.
    PixelImage occlusion() { return render(); }
};

// The boxes are given by centre and half size: the floor's top lies at -0.5 + 0.5 = 0, and the
// wall's front at y = 1 - 0.5 = 0.5. The crease is where the two meet.
TEST_F(OcclusionTest, AFlatFloorStaysOpenAndAnInsideCornerDarkens) {
    shapes.add({0, 0, -0.5f}, 0, {3, 3, 0.5f});
    const PixelImage floor = occlusion();
    float darkest = 1;
    // Leaves out the top quarter of the image, towards the floor's far edge, and judges the floor
    // alone.
    for (uint32_t y = 32; y < 128; ++y) {
        for (uint32_t x = 0; x < 128; ++x)
            darkest = std::min(darkest, floor.at(x, y)[0]);
    }
    EXPECT_GE(darkest, 0.98f);

    shapes.add({0, 1, 0.5f}, 0, {3, 0.5f, 1});
    const PixelImage corner = occlusion();
    const Vec2 crease = pixelOf({0, 0.5f, 0.02f});
    EXPECT_LT(pixelAt(corner, crease)[0], 0.8f);
    // This point is 2 units in front of the wall, four times the occlusion radius of 0.5, so the
    // wall must not reach it.
    EXPECT_GE(pixelAt(corner, pixelOf({0, -1.5f, 0}))[0], 0.98f);
}

TEST_F(OcclusionTest, SlicedAndFullSizeOcclusionAgree) {
    shapes.add({0, 0, -0.5f}, 0, {3, 3, 0.5f});
    shapes.add({0, 1, 0.5f}, 0, {3, 0.5f, 1});
    shapes.add({-0.5f, -0.5f, 0.3f}, 0.3f);
    const PixelImage sliced = occlusion();
    // Changes the way the occlusion is computed and nothing in the scene, so the second picture
    // can be held against the first pixel by pixel.
    Ssao::tuning().slices = false;
    const PixelImage full = occlusion();

    double difference = 0;
    // Absolute differences, so that lighter and darker pixels cannot cancel out in the mean.
    for (size_t i = 0; i < sliced.pixels.size(); ++i)
        difference += std::abs(sliced.pixels[i][0] - full.pixels[i][0]);
    EXPECT_LT(difference / static_cast<double>(sliced.pixels.size()), 0.02);
}

TEST_F(OcclusionTest, AtHalfResolutionTheSceneDarkensNearlyAsAtFull) {
    Ssao::tuning().showJustAo = false;
    shapes.add({0, 0, -0.5f}, 0, {3, 3, 0.5f});
    shapes.add({0, 1, 0.5f}, 0, {3, 0.5f, 1});
    shapes.add({-0.5f, -0.5f, 0.3f}, 0.3f);
    // Leaves the profile as it set it, so the setting has to be put back once both pictures are
    // taken.
    const auto picture = [&](bool softwareProfile) {
        settings::softwareProfile.set(softwareProfile);
        return render();
    };
    const PixelImage full = picture(false);
    const PixelImage half = picture(true);
    // Restored before the checks, which need just the two pictures.
    settings::softwareProfile.set(settings::softwareProfile.defaultValue());
    // The profile follows the device: on a GPU both are the full occlusion.
    EXPECT_EQ(half.pixels != full.pixels, device.capabilities().isSoftware);

    // The occlusion is smooth, so the pixels differ by little. A crease of a few pixels is lighter at half the
    // resolution, but still darkens most of what it does at full.
    double difference = 0;
    for (size_t i = 0; i < full.pixels.size(); ++i)
        difference += std::abs(full.pixels[i][0] - half.pixels[i][0]);
    EXPECT_LT(difference / static_cast<double>(full.pixels.size()), 0.01);
    const Vec2 crease = pixelOf({0, 0.5f, 0.02f});
    const Vec2 openFloor = pixelOf({0, -1.5f, 0});
    // Each picture is measured against its own open floor, so an overall shift in brightness does
    // not pass for occlusion.
    const float fullDarkening = pixelAt(full, openFloor)[0] - pixelAt(full, crease)[0];
    const float halfDarkening = pixelAt(half, openFloor)[0] - pixelAt(half, crease)[0];
    // Without a real darkening at full size the ratio below would mean little. With 0.2 at full,
    // for instance, half resolution has to reach more than 0.12.
    EXPECT_GT(fullDarkening, 0.1f);
    EXPECT_GT(halfDarkening, 0.6f * fullDarkening);
}

TEST_F(OcclusionTest, OnlyWhatTheObjectBoundsCoverIsDarkenedAndJustAsOverTheWholeView) {
    Ssao::tuning().showJustAo = false;
    // A corner in the middle of the view, which leaves most of it to the sky.
    TestShape& floor = shapes.add({0, 0, -0.1f}, 0, {0.6f, 0.6f, 0.1f});
    // Both references are used after this second add, so adding a shape must not move the ones
    // already there.
    TestShape& wall = shapes.add({0, 0.4f, 0.2f}, 0, {0.6f, 0.2f, 0.2f});
    const PixelImage bounded = occlusion();
    // Spreads the bounds over the whole view while the shape itself stays the same. The pictures
    // have to match exactly, which shows that the bounds save work and cut nothing off.
    floor.objectBounds = kAnywhere;
    EXPECT_EQ(occlusion().pixels, bounded.pixels);

    // Without bounds the renderers say that they drew nothing that takes the occlusion.
    const Vec2 crease = pixelOf({0, 0.18f, 0.02f});
    // Both have to be emptied, since either one's bounds would still cover the crease. The shapes
    // go on being drawn, now without occlusion.
    floor.objectBounds = wall.objectBounds = Aabb3f::empty();
    const float open = pixelAt(occlusion(), crease)[0];
    EXPECT_LT(pixelAt(bounded, crease)[0], 0.9f * open);
}

// Guards against a value that is shown but has lost its effect. Each case changes one value from
// the defaults and has to alter more than a handful of pixels by a visible amount.
TEST_F(OcclusionTest, EveryTuningValueOfTheDeveloperWindowChangesTheOcclusion) {
    shapes.add({0, 0, -0.5f}, 0, {3, 3, 0.5f});
    shapes.add({0, 1, 0.5f}, 0, {3, 0.5f, 1});
    shapes.add({-0.5f, -0.5f, 0.3f}, 0.3f);
    // "viewspace calculations" is left out: it measures the falloff in other units, to the same occlusion.
    struct Case {
        const char* label;
        std::function<void(SsaoTuning&)> change;
    };
    const Case cases[] = {
        {"slices", [](SsaoTuning& t) { t.slices = false; }},
        {"fPowExponent", [](SsaoTuning& t) { t.powExponent = 4; }},
        {"fNDotVBias", [](SsaoTuning& t) { t.nDotVBias = 0.5f; }},
        {"fSmallScaleAOAmount", [](SsaoTuning& t) { t.smallScaleAmount = 2; }},
        {"fLargeScaleAOAmount", [](SsaoTuning& t) { t.largeScaleAmount = 2; }},
        {"maxScreenSpacePixelRadius", [](SsaoTuning& t) { t.maxScreenSpacePixelRadius = 4; }},
        {"brightnessBias", [](SsaoTuning& t) { t.brightnessBias = 1; }},
        {"blur", [](SsaoTuning& t) { t.blur = false; }},
        {"fBlurSharpness1", [](SsaoTuning& t) { t.blurSharpness = 0; }},
        {"show just AO", [](SsaoTuning& t) { t.showJustAo = false; }},
    };
    // The reference, taken with the defaults and the occlusion view that the fixture sets.
    const PixelImage tuned = occlusion();
    for (const Case& c : cases) {
        // Starts from the defaults again, so that the change of the case before does not add to
        // this one.
        Ssao::tuning() = {.showJustAo = true};
        c.change(Ssao::tuning());
        const PixelImage changed = occlusion();
        size_t differing = 0;
        for (size_t i = 0; i < tuned.pixels.size(); ++i)
            differing += std::abs(tuned.pixels[i][0] - changed.pixels[i][0]) > 0.01f ? 1 : 0;
        // More than 20 of the 16384 pixels, each by over 0.01, so a rounding difference here and
        // there is not enough.
        EXPECT_GT(differing, 20u) << c.label;
    }
    // And the radius, which the frame carries.
    Ssao::tuning() = {.showJustAo = true};
    // A tenth of the fixture's radius.
    frame.ambientOcclusionRadius = 0.05f;
    EXPECT_NE(occlusion().pixels, tuned.pixels);
}

TEST_F(OcclusionTest, SwitchingItOnDarkensTheNextFrame) {
    Ssao::tuning().showJustAo = false;
    frame.ambientOcclusion = false;
    shapes.add({0, 0, -0.5f}, 0, {3, 3, 0.5f});
    shapes.add({0, 1, 0.5f}, 0, {3, 0.5f, 1});
    const Vec2 crease = pixelOf({0, 0.5f, 0.02f});
    const float open = pixelAt(occlusion(), crease)[0];
    // No frame comes between the switch and the check: the very first one drawn with occlusion on
    // has to show it.
    frame.ambientOcclusion = true;
    EXPECT_LT(pixelAt(occlusion(), crease)[0], 0.9f * open);
}

TEST_F(OcclusionTest, APictureTracedWithItsOwnOcclusionIsNotDarkenedAgain) {
    /// Stands for the tracer, which draws its picture in the opaque pass.
    struct TracedPicture : ISceneGraphPlugin {
        // Adds no entries. The shapes give the opaque pass its entries, and so its hooks are
        // called.
        void collectRenderables(const RenderFrameInfo&, std::vector<Renderable*>&) override {}
        void beginPass(RenderCommandContext&, SceneView& view, const RenderFrameInfo&, RenderPass pass) override {
            // Marks the view while the frame is being drawn, before the occlusion would be applied
            // to it.
            if (pass == RenderPass::Opaque) view.markTracedPicture();
        }
    } traced;
    Ssao::tuning().showJustAo = false;
    shapes.add({0, 0, -0.5f}, 0, {3, 3, 0.5f});
    shapes.add({0, 1, 0.5f}, 0, {3, 0.5f, 1});
    frame.ambientOcclusion = false;
    const PixelImage open = occlusion();
    frame.ambientOcclusion = true;
    const PixelImage darkened = occlusion();
    savePng(*output->colorTexture(), "rasterised_picture_with_occlusion_on");
    // If occlusion changed nothing in this scene, the equalities below would hold for the wrong
    // reason, so the test ends here.
    ASSERT_NE(darkened.pixels, open.pixels);

    graph.addPlugin(traced);
    EXPECT_EQ(occlusion().pixels, open.pixels);
    savePng(*output->colorTexture(), "traced_picture_with_occlusion_on");
    // The next frame that rasterises is darkened again.
    graph.removePlugin(traced);
    EXPECT_EQ(occlusion().pixels, darkened.pixels);
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

TEST_F(MainSceneViewTest, TheShippedStudioIsACubeMapWithARoughnessChain) {
    const Texture* specular = frame.specularEnvironment.get();
    const Texture* irradiance = frame.irradianceEnvironment.get();
    ASSERT_TRUE(specular && irradiance);
    EXPECT_EQ(specular->type(), TextureType::kCubeMap);
    EXPECT_EQ(irradiance->type(), TextureType::kCubeMap);
    // A full chain runs down to a single texel, so that each roughness finds a level; faces of 256
    // by 256 would have 9.
    EXPECT_EQ(specular->mipCount(), fullMipCount(specular->width(), specular->height()));
}

TEST_F(MainSceneViewTest, AStudioSceneIsLitFromAboveAndShaded) {
    resize(320, 200);
    lookAt({0.4f, -3.2f, 1.4f}, {0, 0, 0.35f});
    frame.ambientOcclusion = true;
    shapes.add({0, 0, -0.25f}, 0, {2.5f, 2.5f, 0.25f}).m_uniforms.albedo = {0.55f, 0.55f, 0.55f, 1};
    auto& clay = shapes.add({-0.75f, 0, 0.5f}, 0.5f);
    clay.m_uniforms.albedo = {0.72f, 0.45f, 0.36f, 1};
    clay.m_uniforms.roughness = 0.6f;
    auto& glossy = shapes.add({0.55f, 0.3f, 0.4f}, 0.4f);
    glossy.m_uniforms.albedo = {0.3f, 0.42f, 0.7f, 1};
    glossy.m_uniforms.roughness = 0.2f;
    shapes.add({0.35f, -0.7f, 0.2f}, 0, {0.2f, 0.2f, 0.2f});
    Ssao::tuning().showJustAo = true;
    // Drawn for the saved image alone; the checks use the picture after it.
    render();
    savePng(*output->colorTexture(), "studio_scene_ao");
    // This fixture does not restore the tuning, so the flag is set back here, before the lit
    // picture is drawn.
    Ssao::tuning().showJustAo = false;
    const PixelImage image = render();
    savePng(*output->colorTexture(), "studio_scene");

    // Both points lie on the clay sphere's surface, within a hundredth of its radius of 0.5, on
    // the side towards the camera: one near the top, the other low down. Green is compared.
    const float top = pixelAt(image, pixelOf({-0.75f, -0.2f, 0.95f}))[1];
    const float underside = pixelAt(image, pixelOf({-0.75f, -0.35f, 0.15f}))[1];
    EXPECT_GT(top, 1.5f * underside);
    // Where the sphere meets the floor the occlusion shades the floor.
    const float contact = pixelAt(image, pixelOf({-0.75f, -0.3f, 0.01f}))[1];
    // The same floor well away from the shapes, for comparison with the point under the sphere.
    const float open = pixelAt(image, pixelOf({-1.9f, -1.5f, 0.0f}))[1];
    EXPECT_LT(contact, open);
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

TEST_F(MainSceneViewTest, EveryResolveFilterKeepsFlatColours) {
    shapes.add({0, 0, 0}, 0.1f);
    frame.toneMapEnabled = false;
    for (const ResolveFilter filter :
         {ResolveFilter::Box, ResolveFilter::Lanczos, ResolveFilter::BSpline, ResolveFilter::Gaussian}) {
        // The filter is chosen when a view is made, so each round replaces the view that the
        // fixture draws with.
        view = std::make_shared<MainSceneView>(MainSceneViewSettings{.resolveFilter = filter});
        const auto bytes = renderBytes();
        // A pixel near the corner, where the neighbourhood is all background. It keeps its value
        // only if the filter's weights add up to one, which matters most for Lanczos with its
        // negative lobes.
        EXPECT_NEAR(bytes[5 * 128 + 5][0], 64, 1) << static_cast<int>(filter);
    }
}

TEST_F(MainSceneViewTest, TheBloomBlursSpreadATexelOverNineWithBinomialWeights) {
    // C(12, 6 + k) for k = 0 to 4, over the sum of the nine.
    constexpr std::array<double, 5> kBinomials = {924, 792, 495, 220, 66};
    // 924 + 2 * (792 + 495 + 220 + 66). The middle texel thus keeps 924 / 4070, about 0.227.
    constexpr double kNine = 4070;
    // What single-precision weights and filtering leave of the exact shares.
    constexpr double kRounding = 1e-5;
    // With 24 texels and the lit one at 12, the blur covers 8 to 16 and stays clear of both edges.
    // The edge row at 4 is far enough away for the two not to mix.
    constexpr uint32_t kSize = 24;
    constexpr uint32_t kMiddle = 12;
    // One row across the middle, and one along the image's first column, whose clamped edge takes in what falls off.
    constexpr uint32_t kEdgeRow = 4;
    const auto weight = [&](int distance) { return std::abs(distance) <= 4 ? kBinomials[std::abs(distance)] : 0.0; };
    // Adds up the weights whose sample falls on texel 0 once it is clamped. At texel 0 these are
    // five, 66 + 220 + 495 + 792 + 924 = 2497; at texel 4 just the outermost, 66; from texel 5 on
    // none.
    const auto edgeWeight = [&](int along) {
        double sum = 0;
        for (int from = -4; from <= 4; ++from)
            sum += std::max(along + from, 0) == 0 ? weight(from) : 0.0;
        return sum;
    };

    const struct {
        const char* program;
        bool vertical;
    } blurs[] = {{"GaussianBlur9H", false}, {"GaussianBlur9V", true}};
    for (const auto& [name, vertical] : blurs) {
        // Texel (along, across) of the blur's direction.
        const auto index = [&](uint32_t along, uint32_t across) {
            // Swaps the roles of row and column, so the same expectations serve both directions.
            return vertical ? along * kSize + across : across * kSize + along;
        };
        std::vector<std::array<float, 4>> texels(kSize * kSize, {0, 0, 0, 1});
        // Two single white texels on black, so each result can be read directly as a weight.
        texels[index(kMiddle, kMiddle)] = texels[index(0, kEdgeRow)] = {1, 1, 1, 1};
        const Texture source(device, {.width = kSize, .height = kSize, .format = PixelFormat::RGBA32F}, texels.data());
        const RenderTarget blurred(device, kSize, kSize, PixelFormat::RGBA32F);
        const PostProcessing post(device, ResolveFilter::Box, true);
        auto context = device.beginRenderContext("Blur");
        post.blit(*context, device.programRegistry().getShaderProgram(name), source, blurred);
        device.submit(std::move(context));

        const std::vector<std::array<float, 4>> result = readBack<std::array<float, 4>>(*blurred.colorTexture());
        for (uint32_t along = 0; along < kSize; ++along) {
            const int fromMiddle = static_cast<int>(along) - static_cast<int>(kMiddle);
            EXPECT_NEAR(result[index(along, kMiddle)][0], weight(fromMiddle) / kNine, kRounding)
                << name << " " << along;
            EXPECT_NEAR(result[index(along, kEdgeRow)][0], edgeWeight(static_cast<int>(along)) / kNine, kRounding)
                << name << " " << along;
            // Exactly zero beside the lit texel's line: a blur along one axis must not spread
            // across the other.
            EXPECT_EQ(result[index(along, kMiddle + 5)][0], 0) << name << " " << along;
        }
    }
}

// Compares the shortcut taken when the glow adds nothing with the full chain drawn by hand, byte
// for byte, for each of the three reasons to leave the glow out.
TEST_F(MainSceneViewTest, AFrameThatDoesNotBloomTonesEveryPixelAsTheWholeChainWould) {
    constexpr uint32_t kWidth = 96;
    constexpr uint32_t kHeight = 64;
    // A ramp past the threshold and the tone curve's knee, with an overflowed patch in a corner, whose glow is
    // infinite wherever the blurs carry it.
    std::vector<std::array<float, 4>> texels(kWidth * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const float ramp = 12.0f * static_cast<float>(x) / kWidth;
            // The last 8 by 8 texels. Infinity times zero is not zero in floating point, so this
            // patch is where a glow of no strength could still change the picture.
            const bool patch = x >= 88 && y >= 56;
            texels[y * kWidth + x] = {patch ? std::numeric_limits<float>::infinity() : ramp, ramp * 0.5f,
                                      static_cast<float>(y) / kHeight, 1};
        }
    }
    const Texture source(device, {.width = kWidth, .height = kHeight, .format = PixelFormat::RGBA32F}, texels.data());
    const PostProcessing post(device, ResolveFilter::Box, true);
    BloomChain chain(device, kWidth, kHeight, PixelFormat::RGBA16F);
    const RenderTarget skipped(device, kWidth, kHeight, PixelFormat::SRGB8A8);
    const RenderTarget whole(device, kWidth, kHeight, PixelFormat::SRGB8A8);
    const RenderTarget bloomed(device, kWidth, kHeight, PixelFormat::SRGB8A8);
    const int imageAdd = device.textureSlot("image_add");
    const ShaderProgram* combine = device.programRegistry().getShaderProgram("BloomCombineToneMap");

    RenderFrameInfo on;
    on.bloomEnabled = true;
    on.bloomThreshold = {1, 1, 1};
    // A tint other than white, so that a path that forgets it gives a different picture.
    on.sceneTint = {0.9f, 1, 1.1f};
    // Copied once the shared values are set, so each case differs from the blooming frame in one
    // field.
    RenderFrameInfo off = on;
    off.bloomEnabled = false;
    RenderFrameInfo weak = on;
    weak.bloomStrength = 0;
    RenderFrameInfo untinted = on;
    untinted.bloomTint = {0, 0, 0};
    const struct {
        const char* name;
        const RenderFrameInfo& frame;
    } cases[] = {{"switched off", off}, {"no strength", weak}, {"no tint", untinted}};
    for (const auto& [name, frame] : cases) {
        auto context = device.beginRenderContext("Tone");
        post.toneMap(*context, frame, source, chain, skipped);
        // What the frame drew before it learnt to skip: every level refreshed, and the glow read by the combine.
        post.bloomLevels(*context, source, chain);
        const Texture& glow = *chain.levels[0].result().colorTexture();
        // The blur has just rendered into this texture, so it has to become readable before the
        // combine samples it, and be bound before the blit.
        context->transitionTexture(glow, TextureState::ShaderReadOnly);
        context->bindTexture(imageAdd, &glow);
        post.blit(*context, combine, source, whole);
        device.submit(std::move(context));
        const auto shown = readBack<std::array<uint8_t, 4>>(*skipped.colorTexture());
        const auto expected = readBack<std::array<uint8_t, 4>>(*whole.colorTexture());
        ASSERT_EQ(shown.size(), expected.size());
        // The position of the first mismatch equals the size when there is none. On failure the
        // number tells the pixel: 200 would be column 8 of row 2, as 2 * 96 + 8 = 200.
        EXPECT_EQ(std::ranges::mismatch(shown, expected).in1 - shown.begin(), std::ssize(shown))
            << name << ": the first pixel that differs";
    }

    // The glow that the others leave out is there to be seen.
    auto context = device.beginRenderContext("Bloom");
    post.toneMap(*context, on, source, chain, bloomed);
    device.submit(std::move(context));
    const auto withGlow = readBack<std::array<uint8_t, 4>>(*bloomed.colorTexture());
    // Still holds the last case's picture, which has the same tint and threshold but no glow.
    const auto without = readBack<std::array<uint8_t, 4>>(*skipped.colorTexture());
    // Column 12 of row 8, where the ramp gives red 12 * 12 / 96 = 1.5: past the threshold of 1,
    // and far from the infinite patch.
    EXPECT_GT(withGlow[8 * kWidth + 12][0], without[8 * kWidth + 12][0]);
}

TEST_F(MainSceneViewTest, TheNormalsPictureShowsItsValuesWithoutToning) {
    shapes.add({0, 0, 0}, 1);
    frame.debugVisualization = SceneDebugModeVisualize::Normals;
    const auto bytes = renderBytes();
    // The middle of the sphere faces the eye, along -Y.
    const auto& middle = bytes[64 * 128 + 64];
    // A component from -1 to 1 is shown as 0 to 255, so the normal (0, -1, 0) becomes about (128,
    // 0, 128). Tone mapping would move these values. The margin of 3 allows for a pixel that is
    // not quite at the centre.
    EXPECT_NEAR(middle[0], 128, 3);
    EXPECT_NEAR(middle[1], 0, 3);
    EXPECT_NEAR(middle[2], 128, 3);
}

} // namespace
} // namespace morvane::test
