#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/gpu/GraphicsSettings.h"
#include "engine/math/Ray.h"
#include "engine/math/ViewCamera.h"
#include "engine/render/HighlightFlags.h"
#include "engine/render/lights/ViewLights.h"
#include "engine/render/testing/SceneTest.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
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
    lightByAmbientAlone();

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
    EXPECT_GT(renderer.lastViewStatistics().drawsFirstPhase(), 0u);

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
        renderer.lastViewStatistics().totalTriangles());
    savePng(*output->colorTexture(), "sculpt-main-view-lit");
}

TEST_F(SculptMainViewTest, TheKeyLightsMapOfASculptedLayerIsDrawnAgainWhenTheLayerChangesAndNotWhenTheEyeGoesRound) {
    ASSERT_TRUE(frame.studioLighting.keyLightEnable && frame.studioLighting.keyLightShadows);
    constexpr float kResolution = 40;
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    renderer.layerInstances() = {{.layer = layer, .flags = HighlightFlags::InScope}};
    const auto drawn = [&] { return view->lights().studioMapsDrawn(); };
    render();
    const uint64_t first = drawn();
    ASSERT_GE(first, 1u);
    const PixelImage still = render();
    EXPECT_EQ(drawn(), first) << "a layer that has not changed keeps its map";
    // Round the layer at the same distance: the eye chooses the level of detail of the view, not of the map.
    lookAt({2.1f, -2.1f, 0.5f});
    render();
    lookAt({0, -3, 0});
    EXPECT_EQ(render().pixels, still.pixels);
    EXPECT_EQ(drawn(), first);

    // Hovering and selecting change the colour and the outline, not the depth that the light sees.
    for (const uint32_t flags :
         std::initializer_list<uint32_t>{HighlightFlags::Hovered, HighlightFlags::Selected | HighlightFlags::Hovered,
                                         HighlightFlags::Selected | HighlightFlags::Focused}) {
        renderer.layerInstances() = {{.layer = layer, .flags = HighlightFlags::InScope | flags}};
        render();
        EXPECT_EQ(drawn(), first) << "flags " << flags;
    }
    // Moving a layer, showing a second one and hiding that again change what the light sees.
    const SculptLayerInstance here{.layer = layer, .flags = HighlightFlags::InScope};
    SculptLayerInstance moved = here;
    moved.scenePose = Pose::fromPosition({0.3f, 0, 0});
    SculptLayerInstance beside = here;
    beside.scenePose = Pose::fromPosition({-1.5f, 0, 0});
    const std::vector<std::vector<SculptLayerInstance>> changes = {{moved}, {moved, beside}, {moved}, {here}};
    for (size_t change = 0; change < changes.size(); ++change) {
        const uint64_t before = drawn();
        renderer.layerInstances() = changes[change];
        render();
        EXPECT_GT(drawn(), before) << "change " << change;
    }
    const uint64_t shown = drawn();

    // A stroke's change to the layer draws the map again.
    runtime.run(layer, [&](SculptLevelSet& levelSet) {
        addShape(levelSet, analyticSphere(0.4f * kResolution, Vec3(0.8f, 0, 0.8f) * kResolution));
        levelSet.refreshSurface();
    });
    runtime.manager().waitUntilIdle();
    render();
    EXPECT_GT(drawn(), shown);
}

TEST_F(SculptMainViewTest, WhileALayerChangesTheKeyLightsMapTakesCoarserCellsAndAtRestItIsDrawnWholeAgain) {
    constexpr float kResolution = 40;
    frame.lodTargetScreenArea = 30;
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    renderer.layerInstances() = {{.layer = layer, .flags = HighlightFlags::InScope}};
    const ViewLights& lights = view->lights();
    const auto map = [&] { return readBack<float>(*lights.studioMap(0)); };
    render();
    render();
    ASSERT_TRUE(lights.studioMap(0));
    const uint64_t drawn = lights.studioMapsDrawn();

    // A bump on the layer, as a stroke's dab makes, within its bounds.
    runtime.run(layer, [&](SculptLevelSet& levelSet) {
        addShape(levelSet, analyticSphere(0.2f * kResolution, normalize(Vec3(-1, -1, 1)) * kResolution));
        levelSet.refreshSurface();
    });
    runtime.manager().waitUntilIdle();
    const PixelImage changing = render();
    EXPECT_EQ(lights.studioMapsDrawn(), drawn + 1);
    const std::vector<float> whileChanging = map();
    // At rest, once nothing has changed for a few frames, the map is drawn whole, once.
    PixelImage atRest = render();
    EXPECT_EQ(lights.studioMapsDrawn(), drawn + 1) << "a frame without a change, as between dabs, keeps the map";
    for (int frames = 0; frames < 10 && lights.studioMapsDrawn() == drawn + 1; ++frames)
        atRest = render();
    render();
    EXPECT_EQ(lights.studioMapsDrawn(), drawn + 2);
    const std::vector<float> rested = map();
    EXPECT_NE(whileChanging, rested) << "the cells drawn while the layer changed are coarser";
    EXPECT_NE(changing.pixels, atRest.pixels);

    // As a map drawn from nothing: another level of detail draws it whole, and so does the first one again.
    frame.lodTargetScreenArea = 60;
    render();
    frame.lodTargetScreenArea = 30;
    EXPECT_EQ(render().pixels, atRest.pixels);
    EXPECT_EQ(lights.studioMapsDrawn(), drawn + 4);
    EXPECT_EQ(map(), rested);
}

/// Two eyes, each with its own off-axis field of view, the second the mirror image of the first.
struct EyePair {
    static constexpr uint32_t kWidth = 96, kHeight = 80;
    std::array<ViewCamera, 2> cameras;

    EyePair(Vec3 between, float separation) {
        for (int eye = 0; eye < 2; ++eye) {
            const float side = eye == 0 ? -1.0f : 1.0f;
            // Looking along +y from beside `between`, with +z up: the identity pose of an eye.
            const Pose pose{Quat::identity(), between + Vec3(side * separation / 2, 0, 0), 1};
            const float outer = 0.62f, inner = 0.48f;
            const Mat4 projection = eye == 0 ? offAxisProjection(-outer, inner, -0.45f, 0.5f, 0.01f)
                                             : offAxisProjection(-inner, outer, -0.45f, 0.5f, 0.01f);
            cameras[eye] = makeViewCamera(true, 0.01f, 10000, pose, projection, projection);
        }
    }

    PixelRect viewport(int eye) const {
        return {eye * int32_t(kWidth), 0, (eye + 1) * int32_t(kWidth), int32_t(kHeight)};
    }
};

TEST_F(SculptMainViewTest, OneViewOfTwoEyesDrawsEachAsAViewOfThatEyeAlone) {
    constexpr float kResolution = 40;
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    renderer.layerInstances() = {{.layer = layer, .flags = HighlightFlags::InScope}};
    frame.ambientOcclusion = true;
    const EyePair eyes({0.2f, -3, 0.1f}, 0.4f);

    // Each eye alone, through a view of one eye.
    std::array<std::vector<std::byte>, 2> alone;
    for (int eye = 0; eye < 2; ++eye) {
        RenderTarget target(device, EyePair::kWidth, EyePair::kHeight, PixelFormat::SRGB8A8);
        for (int frameCount = 0; frameCount < 2; ++frameCount) {
            view->setCamera(&target, eyes.cameras[eye]);
            view->setAmbientOcclusion(true);
            graph.drawViews({view}, frame);
            graph.endFrame();
        }
        alone[eye] = readBytes(*target.colorTexture());
        savePng(*target.colorTexture(), eye == 0 ? "two-eyes-alone-left" : "two-eyes-alone-right");
    }

    // Both at once, side by side, through the one view.
    RenderTarget both(device, 2 * EyePair::kWidth, EyePair::kHeight, PixelFormat::SRGB8A8);
    const std::vector<ViewEye> records{{eyes.viewport(0), eyes.cameras[0]}, {eyes.viewport(1), eyes.cameras[1]}};
    for (int frameCount = 0; frameCount < 2; ++frameCount) {
        view->setCameras(&both, records, makeCullCameraOfEyes(eyes.cameras[0], eyes.cameras[1]), records.front());
        view->setAmbientOcclusion(true);
        graph.drawViews({view}, frame);
        graph.endFrame();
    }
    const std::vector<std::byte> together = readBytes(*both.colorTexture());
    savePng(*both.colorTexture(), "two-eyes-together");

    const std::byte background = alone[0][0];
    for (int eye = 0; eye < 2; ++eye) {
        int covered = 0, wrong = 0, worst = 0;
        for (uint32_t y = 0; y < EyePair::kHeight; ++y) {
            for (uint32_t x = 0; x < EyePair::kWidth; ++x) {
                const size_t own = (size_t(y) * EyePair::kWidth + x) * 4;
                const size_t shared = (size_t(y) * 2 * EyePair::kWidth + eye * EyePair::kWidth + x) * 4;
                int difference = 0;
                for (int channel = 0; channel < 3; ++channel)
                    difference = std::max(difference,
                                          std::abs(int(alone[eye][own + channel]) - int(together[shared + channel])));
                covered += alone[eye][own] != background;
                worst = std::max(worst, difference);
                // As the headset's captures are compared: a channel may move by 12 of 255.
                wrong += difference > 12;
            }
        }
        EXPECT_GT(covered, 1000) << "eye " << eye;
        EXPECT_EQ(wrong, 0) << "eye " << eye << ": the largest difference is " << worst;
    }
}

TEST_F(SculptMainViewTest, InAViewOfTwoEyesOcclusionCullingLeavesOutOnlyWhatBothEyesCannotSee) {
    lightByAmbientAlone();
    const auto material = [](color3 colour) {
        return SculptMaterial{.diffuseColor = colour, .vertexColorRole = VertexColorRole::None};
    };

    // The eyes stand at x = ±0.8. Behind the wide ball, the green one lies in the shadow of both eyes; the red one,
    // further right, only in that of the left eye.
    constexpr float kResolution = 30;
    auto wall = runtime.makeLayer(analyticSphere(1.2f * kResolution), kResolution);
    auto hiddenFromBoth =
        runtime.makeLayer(analyticSphere(0.3f * kResolution, Vec3(0, 3, 0) * kResolution), kResolution);
    auto seenByOne = runtime.makeLayer(analyticSphere(0.3f * kResolution, Vec3(2, 3, 0) * kResolution), kResolution);
    renderer.layerInstances() = {{.layer = wall, .material = material({1, 1, 1})},
                                 {.layer = hiddenFromBoth, .material = material({0, 1, 0})},
                                 {.layer = seenByOne, .material = material({1, 0, 0})}};
    const EyePair eyes({0, -3, 0}, 1.6f);
    RenderTarget both(device, 2 * EyePair::kWidth, EyePair::kHeight, PixelFormat::SRGB8A8);
    const std::vector<ViewEye> records{{eyes.viewport(0), eyes.cameras[0]}, {eyes.viewport(1), eyes.cameras[1]}};
    // The first frame with culling builds the pyramids from which the next culls.
    const auto draw = [&](bool occlusionCulling) {
        frame.hzbCulling = occlusionCulling;
        for (int frameCount = 0; frameCount < 2; ++frameCount) {
            view->setCameras(&both, records, makeCullCameraOfEyes(eyes.cameras[0], eyes.cameras[1]), records.front());
            graph.drawViews({view}, frame);
            graph.endFrame();
        }
        return std::pair{readBytes(*both.colorTexture()), renderer.lastViewStatistics()};
    };
    // Pixels of one eye that show mostly one colour channel.
    const auto countOf = [](const std::vector<std::byte>& image, int eye, int channel) {
        int count = 0;
        for (uint32_t y = 0; y < EyePair::kHeight; ++y) {
            for (uint32_t x = 0; x < EyePair::kWidth; ++x) {
                const size_t pixel = (size_t(y) * 2 * EyePair::kWidth + eye * EyePair::kWidth + x) * 4;
                const int wanted = int(image[pixel + channel]);
                const int others =
                    std::max(int(image[pixel + (channel + 1) % 3]), int(image[pixel + (channel + 2) % 3]));
                count += wanted > 128 && others < 64;
            }
        }
        return count;
    };
    constexpr int kRed = 0, kGreen = 1;

    const auto [plain, plainStatistics] = draw(false);
    EXPECT_EQ(countOf(plain, 0, kRed), 0);
    EXPECT_GT(countOf(plain, 1, kRed), 30);
    for (int eye = 0; eye < 2; ++eye)
        EXPECT_EQ(countOf(plain, eye, kGreen), 0) << "eye " << eye;

    for (const bool softwareProfile : {false, true}) {
        settings::softwareProfile.set(softwareProfile);
        const auto [culled, statistics] = draw(true);
        savePng(*both.colorTexture(), softwareProfile ? "two-eyes-culled-one-pyramid-a-frame" : "two-eyes-culled");
        // The red ball stays for the right eye, and no pixel changes.
        EXPECT_EQ(countOf(culled, 1, kRed), countOf(plain, 1, kRed)) << softwareProfile;
        EXPECT_TRUE(culled == plain) << softwareProfile;
        EXPECT_GT(statistics.hizCulled, 0u) << softwareProfile;
        EXPECT_LT(statistics.draws(), plainStatistics.drawsFirstPhase()) << softwareProfile;
        std::printf("[ measured ] two eyes with occlusion culling%s: %u + %u draws instead of %u\n",
                    softwareProfile ? " and one pyramid a frame" : "", statistics.drawsFirstPhase(),
                    statistics.drawsSecondPhase, plainStatistics.drawsFirstPhase());
    }
    settings::softwareProfile.set(settings::softwareProfile.defaultValue());
}

TEST_F(SculptMainViewTest, WithCullingFrozenWhatLayOutsideTheFrozenViewOrFacedAwayFromItStaysOutForOneEyeAndForTwo) {
    lightByAmbientAlone();
    // Without occlusion culling, whose frozen pyramid would leave out the hidden side as well.
    frame.hzbCulling = false;
    const std::shared_ptr<void> thaw(nullptr, [this](void*) { frame.freezeCulling = false; });

    constexpr float kResolution = 40;
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const SculptMaterial white{.diffuseColor = {1, 1, 1}, .vertexColorRole = VertexColorRole::None};
    renderer.layerInstances() = {{.layer = layer, .material = white}};

    // The eyes look at the ball from the front. The culling froze behind the ball, where the side that they see faced
    // away, or in front of them looking away, with the ball outside its view.
    lookAt({0, -3, 0});
    const ViewCamera eyeCamera = frame.camera;
    lookAt({0, 3, 0});
    const ViewCamera behindTheBall = frame.camera;
    lookAt({0, -6, 0}, {0, -9, 0});
    const ViewCamera lookingAway = frame.camera;
    lookAt({3, 0, 0});
    const ViewCamera besideTheBall = frame.camera;
    const EyePair eyes({0, -3, 0}, 0.4f);
    const struct {
        const char* name;
        uint32_t width;
        std::vector<ViewEye> records;
        ViewCamera cullCamera;
    } views[] = {
        {"one eye", EyePair::kWidth, {{PixelRect::ofSize(EyePair::kWidth, EyePair::kHeight), eyeCamera}}, eyeCamera},
        {"two eyes",
         2 * EyePair::kWidth,
         {{eyes.viewport(0), eyes.cameras[0]}, {eyes.viewport(1), eyes.cameras[1]}},
         makeCullCameraOfEyes(eyes.cameras[0], eyes.cameras[1])},
    };
    for (const auto& [name, width, records, cullCamera] : views) {
        RenderTarget target(device, width, EyePair::kHeight, PixelFormat::SRGB8A8);
        // The application's frame carries the frozen camera while the eyes move on.
        const auto coveredPixels = [&](const std::optional<ViewCamera>& frozen) {
            frame.freezeCulling = frozen.has_value();
            frame.camera = frozen.value_or(eyeCamera);
            for (int frameCount = 0; frameCount < 2; ++frameCount) {
                view->setCameras(&target, records, cullCamera, records.front());
                graph.drawViews({view}, frame);
                graph.endFrame();
            }
            const std::vector<std::byte> image = readBytes(*target.colorTexture());
            int covered = 0;
            for (size_t pixel = 0; pixel < image.size(); pixel += 4)
                covered += int(image[pixel]) > 128;
            return covered;
        };
        const int plain = coveredPixels(std::nullopt);
        EXPECT_GT(plain, 1000) << name;
        EXPECT_GT(coveredPixels(eyeCamera), plain * 9 / 10) << name << ": frozen where the eyes stand";
        for (const auto& [where, frozenCamera] :
             {std::pair{"behind the ball", behindTheBall}, std::pair{"looking away", lookingAway}}) {
            const int frozen = coveredPixels(frozenCamera);
            EXPECT_LT(frozen, plain / 4) << name << ", frozen " << where << ": " << frozen << " of " << plain;
            std::printf("[ measured ] %s, culling frozen %s: %d of %d pixels drawn\n", name, where, frozen, plain);
        }
        // Frozen beside the ball, on its right: the eyes see the half of their side that faced it.
        const int beside = coveredPixels(besideTheBall);
        savePng(*target.colorTexture(),
                width > EyePair::kWidth ? "frozen-culling-beside-two-eyes" : "frozen-culling-beside-one-eye");
        EXPECT_GT(beside, plain / 4) << name;
        EXPECT_LT(beside, plain * 3 / 4) << name;
        std::printf("[ measured ] %s, culling frozen beside the ball: %d of %d pixels drawn\n", name, beside, plain);
    }
}

} // namespace
} // namespace morvane::test
