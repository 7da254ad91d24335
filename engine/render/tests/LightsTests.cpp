#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/RedrawRequest.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/mesh/Mesh.h"
#include "engine/render/RenderTargetPool.h"
#include "engine/render/SceneViews.h"
#include "engine/render/lights/DebugSpotLight.h"
#include "engine/render/lights/LightGridFrustum.h"
#include "engine/render/lights/ViewLights.h"
#include "engine/render/mesh/MeshRenderer.h"
#include "engine/render/testing/SceneTest.h"
#include "engine/render/tests/TestMeshes.h"
#include "engine/render/view/SettingsUniforms.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

/// A grey floor seen from above, lit by nothing but its dynamic lights; the sun among them is out but where a test
/// lights it.
class DynamicLightTest : public SceneTest {
protected:
    DynamicLightTest() : pool(startSystem<RenderTargetPoolSystem>()), renderer(graph) {
        renderer._onAddedToScene();
        frame.toneMapEnabled = false;
        frame.noDynamicLights = false;
        frame.globalLightBrightness = 0;
        frame.studioLighting.keyLightEnable = frame.studioLighting.filLightEnable = false;
        frame.studioLighting.rimLightEnable = frame.studioLighting.iblEnable = false;
        lookAt({0, -0.01f, 6});
    }

    /// The key light alone, from above and behind a blocker a unit over the floor, so that its shadow falls a unit
    /// further along +Y than the blocker stands.
    StudioLightingSettings& keyLightFromBehind() {
        frame.noDynamicLights = true;
        StudioLightingSettings& studio = frame.studioLighting;
        studio.keyLightEnable = true;
        studio.keyLightAzimElevDeg = {0, 45};
        studio.keyLightWrap = 0;
        studio.keyLightBrightness = 1;
        return studio;
    }

    PixelImage renderFloor(const std::vector<std::shared_ptr<const Mesh>>& extras = {}) {
        renderer.add({.meshData = floor});
        for (const auto& mesh : extras)
            renderer.add({.meshData = mesh});
        return render();
    }

    RenderTargetPoolSystem& pool;
    zq::ZqMeshRenderer renderer;
    std::shared_ptr<const Mesh> floor = boxMesh({0, 0, -0.1f}, {4, 4, 0.1f});
};

TEST_F(DynamicLightTest, APointLightReachesItsRangeThroughTheGrid) {
    const float dark = pixelAt(renderFloor(), pixelOf({0, 0, 0}))[0];
    graph.lights().points.push_back(
        {.source = {.pose = Pose::fromPosition({1, 0.5f, 0.5f}), .intensity = 2}, .range = 1.5f});
    const PixelImage lit = renderFloor();
    EXPECT_GT(pixelAt(lit, pixelOf({1, 0.5f, 0}))[0], dark + 0.2f);
    EXPECT_GT(pixelAt(lit, pixelOf({2, 0.5f, 0}))[0], dark + 0.01f);
    // Beyond the range the light adds nothing.
    EXPECT_NEAR(pixelAt(lit, pixelOf({-1.5f, -1.5f, 0}))[0], dark, 0.004f);
}

TEST_F(DynamicLightTest, TheSunLightsWhatFacesItWithItsColoursAndOnlyWithTheDynamicLights) {
    const float dark = pixelAt(renderFloor(), pixelOf({0, 0, 0}))[0];
    frame.globalLightBrightness = 0.5f;
    frame.globalLightDirection = {0, 0, 2};
    const PixelImage overhead = renderFloor();
    const float lit = pixelAt(overhead, pixelOf({0, 0, 0}))[0];
    EXPECT_GT(lit, dark + 0.1f);
    frame.globalLightDiffuseColor = frame.globalLightSpecularColor = {0, 1, 1};
    const PixelImage tinted = renderFloor();
    // Its colours tint it: without red, the floor gets little of it, as much as the greying of what lies out of scope
    // takes from the other channels.
    EXPECT_LT(pixelAt(tinted, pixelOf({0, 0, 0}))[0], 0.5f * pixelAt(tinted, pixelOf({0, 0, 0}))[1]);
    EXPECT_GT(pixelAt(tinted, pixelOf({0, 0, 0}))[1], lit * 0.8f);
    frame.globalLightDiffuseColor = frame.globalLightSpecularColor = {1, 1, 1};
    // From below, or along the floor, it lights nothing; with its wrap at 1 the light along the floor reaches it.
    frame.globalLightDirection = {0, 0, -1};
    EXPECT_LT(pixelAt(renderFloor(), pixelOf({0, 0, 0}))[0], dark + 0.005f);
    frame.globalLightDirection = {1, 0, 0};
    EXPECT_LT(pixelAt(renderFloor(), pixelOf({0, 0, 0}))[0], dark + 0.02f);
    frame.wrapLighting = 1;
    EXPECT_GT(pixelAt(renderFloor(), pixelOf({0, 0, 0}))[0], dark + 0.2f * lit);
    // With the dynamic lights off the sun is out.
    frame.globalLightDirection = {0, 0, 1};
    frame.noDynamicLights = true;
    EXPECT_LT(pixelAt(renderFloor(), pixelOf({0, 0, 0}))[0], dark + 0.005f);
}

TEST_F(DynamicLightTest, ASpotLightCastsTheShadowOfWhatStandsInItsCone) {
    const Pose above{quatFromAxisAngle(Vec3::unitX(), kPi), {0, 0, 3}, 1};
    const SpotLightRecord spot{.source = {.pose = above, .intensity = 8},
                               .range = 6,
                               .halfAngle = 0.6f,
                               .shadow = {.enabled = true, .resolution = 512, .bias = 0.0005f}};
    const auto blocker = boxMesh({0.5f, 0, 1.5f}, {0.3f, 0.3f, 0.3f});
    for (const bool shadows : {false, true}) {
        SpotLightRecord light = spot;
        light.shadow.enabled = shadows;
        graph.lights().spots.push_back(light);
        const PixelImage image = renderFloor({blocker});
        // The blocker's shadow falls a little further out than the blocker itself.
        const float under = pixelAt(image, pixelOf({1.6f, 0, 0}))[0];
        const float beside = pixelAt(image, pixelOf({-1.6f, 0, 0}))[0];

        if (shadows) {
            EXPECT_LT(under, 0.2f * beside);
            EXPECT_EQ(RenderTargetPoolSystem::inUseCount(), 0u);
            EXPECT_EQ(RenderTargetPoolSystem::freeCount(), 1u);
        } else {
            EXPECT_GT(under, 0.5f * beside);
        }
    }
}

TEST_F(DynamicLightTest, InTheHeadsetEachEyeSeesTheShadowOfASpotLight) {
    const Pose above{quatFromAxisAngle(Vec3::unitX(), kPi), {0, 0, 3}, 1};
    graph.lights().spots.push_back({.source = {.pose = above, .intensity = 8},
                                    .range = 6,
                                    .halfAngle = 0.6f,
                                    .shadow = {.enabled = true, .resolution = 512, .bias = 0.0005f}});
    renderer.add({.meshData = floor});
    renderer.add({.meshData = boxMesh({0.5f, 0, 1.5f}, {0.3f, 0.3f, 0.3f})});
    // Both eyes side by side in one image, each as the desktop camera sees the floor.
    constexpr int32_t kEye = 128;
    HeadsetImage headset = makeHeadsetImage(kEye, frame.camera);
    SceneViews scene;
    scene.renderHeadsetFrame(graph, frame, headset.target, headset.eyes, {}, output.get());
    const PixelImage image = readPixels(*headset.target.colorTexture());
    for (const int32_t eye : {0, 1}) {
        const Vec2 offset(float(eye * kEye), 0);
        const float under = pixelAt(image, pixelOf({1.6f, 0, 0}) + offset)[0];
        const float beside = pixelAt(image, pixelOf({-1.6f, 0, 0}) + offset)[0];
        EXPECT_GT(beside, 0.05f) << "eye " << eye;
        EXPECT_LT(under, 0.2f * beside) << "eye " << eye;
    }
    EXPECT_EQ(RenderTargetPoolSystem::inUseCount(), 0u);
}

TEST_F(DynamicLightTest, AnAreaLightShadowsOnlyWhatLiesBehindWhatStandsInItsBox) {
    const Pose above{quatFromAxisAngle(Vec3::unitX(), kPi), {0, 0, 3}, 1};
    const AreaLightRecord area{.source = {.pose = above, .intensity = 2},
                               .size = {3, 3, 6},
                               .shadow = {.enabled = true, .resolution = 512, .bias = 0.0005f}};
    const auto blocker = boxMesh({0.5f, 0, 1.5f}, {0.3f, 0.3f, 0.3f});
    // From the side, so that the blocker hides none of the floor under it.
    lookAt({-3, -0.01f, 5});
    std::array<float, 2> beside{};
    for (const bool shadows : {false, true}) {
        AreaLightRecord light = area;
        light.shadow.enabled = shadows;
        graph.lights().areas = {light};
        const PixelImage image = renderFloor({blocker});
        // The light falls straight down: the blocker's shadow lies right under it.
        const float under = pixelAt(image, pixelOf({0.5f, 0, 0}))[0];
        beside[shadows] = pixelAt(image, pixelOf({-0.8f, 0.6f, 0}))[0];
        if (shadows) {
            EXPECT_LT(under, 0.2f * beside[shadows]);
        } else {
            EXPECT_GT(under, 0.5f * beside[shadows]);
        }
    }
    // Where nothing stands between it and the light, the floor is as lit with the shadows on as without them.
    EXPECT_GT(beside[0], 0.1f);
    EXPECT_NEAR(beside[1], beside[0], 0.05f * beside[0]);
}

TEST_F(DynamicLightTest, TheKeyLightCastsTheShadowOfWhatStandsInItsWayOnlyWithItsShadowsOn) {
    StudioLightingSettings& studio = keyLightFromBehind();
    const auto blocker = boxMesh({0, 0, 1}, {0.5f, 0.5f, 0.05f});
    const Vec3 inShadow = {0, 1, 0};
    const Vec3 beside = {1.5f, 1, 0};
    const Vec3 onTop = {0, 0, 1.05f};

    studio.keyLightShadows = false;
    const PixelImage without = renderFloor({blocker});
    EXPECT_EQ(RenderTargetPoolSystem::freeCount(), 0u) << "a light without shadows has no map";
    studio.keyLightShadows = true;
    const PixelImage with = renderFloor({blocker});
    EXPECT_EQ(view->lights().studioMapsDrawn(), 1u);
    // The view keeps the map for the frames after, rather than handing it back.
    EXPECT_EQ(RenderTargetPoolSystem::inUseCount(), 0u);
    EXPECT_EQ(RenderTargetPoolSystem::freeCount(), 0u);

    const float lit = pixelAt(without, pixelOf(inShadow))[0];
    ASSERT_GT(lit, 0.2f);
    EXPECT_LT(pixelAt(with, pixelOf(inShadow))[0], 0.1f * lit);
    // What the blocker leaves in the light, and the blocker itself, keep their light.
    for (const Vec3 point : {beside, onTop, Vec3(-1.5f, -1.5f, 0)}) {
        EXPECT_NEAR(pixelAt(with, pixelOf(point))[0], pixelAt(without, pixelOf(point))[0], 0.01f)
            << point.x << ", " << point.y << ", " << point.z;
    }
    // The shadow is the blocker's shape: it ends a little beyond the blocker's edge.
    EXPECT_LT(pixelAt(with, pixelOf({0.4f, 1, 0}))[0], 0.1f * lit);
    EXPECT_GT(pixelAt(with, pixelOf({0.65f, 1, 0}))[0], 0.9f * lit);

    // With its switch off again the picture is as before.
    studio.keyLightShadows = false;
    const PixelImage again = renderFloor({blocker});
    EXPECT_EQ(pixelAt(again, pixelOf(inShadow))[0], lit);
}

TEST_F(DynamicLightTest, EachStudioLightWithItsShadowsOnCastsItsOwnShadowBesideTheOthers) {
    // The key light from behind the blocker, the fill light from before it: their shadows fall a unit along +Y and -Y.
    frame.noDynamicLights = true;
    StudioLightingSettings& studio = frame.studioLighting;
    studio.keyLightAzimElevDeg = {0, 45};
    studio.filLightAzimElevDeg = {180, 45};
    studio.keyLightWrap = studio.filLightWrap = 0;
    studio.keyLightBrightness = studio.filLightBrightness = 1;
    const auto blocker = boxMesh({0, 0, 1}, {0.5f, 0.5f, 0.05f});
    const Vec3 keyShadow = {0, 1, 0};
    const Vec3 fillShadow = {0, -1, 0};
    const auto brightness = [&](bool key, bool fill, bool keyShadows, bool fillShadows, Vec3 point) {
        studio.keyLightEnable = key;
        studio.filLightEnable = fill;
        studio.keyLightShadows = keyShadows;
        studio.filLightShadows = fillShadows;
        return pixelAt(renderFloor({blocker}), pixelOf(point))[0];
    };
    // Where the fill light is shadowed only the key light reaches, and the other way round.
    const float keyAlone = brightness(true, false, false, false, fillShadow);
    const float fillAlone = brightness(false, true, false, false, keyShadow);
    ASSERT_GT(brightness(true, true, false, false, fillShadow), keyAlone + 0.05f);
    ASSERT_GT(brightness(true, true, false, false, keyShadow), fillAlone + 0.05f);

    struct Case {
        bool keyShadows;
        const char* name;
    };
    for (const Case& shadows : {Case{false, "the fill light alone casts"}, Case{true, "both cast"}}) {
        EXPECT_NEAR(brightness(true, true, shadows.keyShadows, true, fillShadow), keyAlone, 0.02f) << shadows.name;
        const float underKey = brightness(true, true, shadows.keyShadows, true, keyShadow);
        if (shadows.keyShadows) {
            EXPECT_NEAR(underKey, fillAlone, 0.02f) << shadows.name;
        } else {
            EXPECT_GT(underKey, fillAlone + 0.05f) << shadows.name;
        }
    }
}

TEST_F(DynamicLightTest, TheKeyLightsMapIsDrawnAgainOnlyWhenTheLightOrWhatCastsChanges) {
    StudioLightingSettings& studio = keyLightFromBehind();
    studio.keyLightShadows = true;
    const auto blocker = boxMesh({0, 0, 1}, {0.5f, 0.5f, 0.05f});
    const Vec3 eye = {0, -0.01f, 6};
    const auto drawn = [&] { return view->lights().studioMapsDrawn(); };
    // Dark where the blocker's shadow falls, a unit along +Y from where it stands, and lit beside it.
    const auto expectShadowUnder = [&](const PixelImage& image, Vec3 blockerAt, const char* when) {
        EXPECT_LT(pixelAt(image, pixelOf(blockerAt + Vec3(0, 1, -1)))[0], 0.05f) << when;
        EXPECT_GT(pixelAt(image, pixelOf(blockerAt + Vec3(1.2f, 1, -1)))[0], 0.2f) << when;
    };

    const PixelImage first = renderFloor({blocker});
    ASSERT_EQ(drawn(), 1u);
    expectShadowUnder(first, {0, 0, 1}, "first");
    // The same scene keeps its map, and the picture is the same to the bit.
    EXPECT_EQ(renderFloor({blocker}).pixels, first.pixels);
    EXPECT_EQ(drawn(), 1u);
    // So does an eye that goes round the scene at the same distance.
    lookAt({3.5f, -3.5f, 3.5f});
    const PixelImage aside = renderFloor({blocker});
    EXPECT_EQ(drawn(), 1u);
    expectShadowUnder(aside, {0, 0, 1}, "seen from aside");
    lookAt(eye);

    // What casts moves: the map is drawn again, and the shadow follows.
    const auto moved = boxMesh({-1, -1, 1}, {0.5f, 0.5f, 0.05f});
    const PixelImage afterMove = renderFloor({moved});
    EXPECT_EQ(drawn(), 2u);
    expectShadowUnder(afterMove, {-1, -1, 1}, "moved");
    EXPECT_GT(pixelAt(afterMove, pixelOf({0, 1, 0}))[0], 0.2f) << "the old shadow is gone";
    // Only the texels of the old place and of the new were drawn again, which gave the map that a whole draw gives.
    EXPECT_EQ(view->lights().studioMapsDrawnInPart(), 1u);
    // A frame in which nothing changed, as between a stroke's dabs, keeps that map; the frames after it are asked for
    // until nothing has changed for a few, and then the map is drawn whole, to the same picture.
    takeRedrawRequest();
    size_t waited = 0;
    for (; drawn() == 2u && waited < 10; ++waited) {
        EXPECT_EQ(renderFloor({moved}).pixels, afterMove.pixels) << "frame " << waited;
        EXPECT_TRUE(takeRedrawRequest() || drawn() == 3u) << "frame " << waited;
    }
    EXPECT_GT(waited, 1u);
    EXPECT_EQ(drawn(), 3u);
    EXPECT_EQ(renderFloor({moved}).pixels, afterMove.pixels);
    EXPECT_EQ(drawn(), 3u);
    EXPECT_FALSE(takeRedrawRequest()) << "a map drawn whole waits for nothing";

    // The light turns: drawn again, its shadow now falls along -Y.
    studio.keyLightAzimElevDeg = {180, 45};
    const PixelImage turned = renderFloor({moved});
    EXPECT_EQ(drawn(), 4u);
    EXPECT_LT(pixelAt(turned, pixelOf({-1, -2, 0}))[0], 0.05f);
    EXPECT_GT(pixelAt(turned, pixelOf({-1, 0, 0}))[0], 0.2f);
    // An eye that comes much nearer may choose finer casters: drawn again, once.
    lookAt({0, -0.01f, 2.5f});
    renderFloor({moved});
    renderFloor({moved});
    EXPECT_EQ(drawn(), 5u);
    EXPECT_EQ(view->lights().studioMapsDrawnInPart(), 1u);
    lookAt(eye);
    renderFloor({moved});
    ASSERT_EQ(drawn(), 6u);

    // A stroke whose dabs leave a frame between them draws only the texels where each fell.
    for (int dab = 0; dab < 4; ++dab) {
        const auto clay = boxMesh({1.0f + 0.1f * static_cast<float>(dab), -1, 0.5f}, {0.1f, 0.1f, 0.1f});
        renderFloor({moved, clay});
        renderFloor({moved, clay});
    }
    EXPECT_EQ(drawn(), 6u + 4u);
    EXPECT_EQ(view->lights().studioMapsDrawnInPart(), 1u + 4u);
}

TEST_F(DynamicLightTest, AFrameShadedWithTheKeyLightsMapOpensEachPassOnce) {
    // Each pass that the view opens binds the view's settings and the studio lights' maps; on a software device a pass
    // broken off to bind them stores and loads every attachment once more.
    keyLightFromBehind().keyLightShadows = true;
    const auto blocker = boxMesh({0, 0, 1}, {0.5f, 0.5f, 0.05f});
    const PlatformDeviceVulkan& platform = device.platform();
    for (const char* when : {"drawing the map", "keeping it"}) {
        const uint64_t before = platform.passesTakenUp();
        renderFloor({blocker});
        EXPECT_EQ(platform.passesTakenUp(), before) << when;
    }
    EXPECT_EQ(view->lights().studioMapsDrawn(), 1u);
}

TEST_F(DynamicLightTest, AFrameWithoutShadowMapsBeginsNoPassForThem) {
    // The map that stands for a missing one is cleared when it is made, not in each frame that binds it.
    const PlatformDeviceVulkan& platform = device.platform();
    ViewLights lights(device);
    for (int frameIndex = 0; frameIndex < 2; ++frameIndex) {
        auto context = device.beginRenderContext("prepareShadowMaps");
        const uint64_t before = platform.passesBegun();
        lights.prepareShadowMaps(*context);
        EXPECT_EQ(platform.passesBegun(), before) << "frame " << frameIndex;
        device.submit(std::move(context));
    }
    device.flush();
}

TEST_F(DynamicLightTest, MoreThanEightLightsOfAnyKindAreCutToEight) {
    SceneLights& lights = graph.lights();
    for (int i = 0; i < 7; ++i)
        lights.points.push_back({.source = {.pose = Pose::fromPosition({0, 0, 1})}, .range = 2});
    lights.areas.push_back({.source = {.pose = Pose::fromPosition({0, 0, 1})}});
    lights.areas.push_back({.source = {.pose = Pose::fromPosition({0, 0, 1})}});
    lights.spots.push_back({.source = {.pose = Pose::fromPosition({0, 0, 1})}});
    lights.points.push_back({.source = {.pose = Pose::fromPosition({0, 0, 1}), .intensity = 0}, .range = 2});

    ViewLights collected(device);
    view->setCamera(output.get(), frame.camera);
    std::vector<std::shared_ptr<SceneView>> views;
    const LogCapture log(LogLevel::Warning);
    collected.collect(*view, frame, graph, views);
    EXPECT_EQ(collected.count(), ViewLights::kMaxLights);
    EXPECT_TRUE(log.contains("Too many visible lights: 10 > 8"));
    // The spot light goes first, then the last point light; the unlit one is never visible.
    renderFloor();
}

void expectSameMatrix(const Mat4& actual, const Mat4& expected) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(actual(row, column), expected(row, column), 1e-5f) << row << ", " << column;
    }
}

TEST_F(DynamicLightTest, AreaAndSpotLightsProjectThroughTheirOwnCamerasWhetherOrNotTheyCastShadows) {
    SceneLights& lights = graph.lights();
    const Pose above{quatFromAxisAngle(Vec3::unitX(), kPi), {0, 0, 3}, 2};
    lights.areas.push_back({.source = {.pose = above}, .size = {1, 2, 1.5f}, .shadow = {.nearDistance = 0.25f}});
    const SpotLightRecord unshadowed{
        .source = {.pose = above}, .range = 2, .halfAngle = 0.6f, .shadow = {.bias = 0.01f, .nearDistance = 0.1f}};
    SpotLightRecord shadowed = unshadowed;
    shadowed.shadow.enabled = true;
    shadowed.shadow.resolution = 64;
    lights.spots = {unshadowed, shadowed};

    ViewLights collected(device);
    view->setCamera(output.get(), frame.camera);
    std::vector<std::shared_ptr<SceneView>> views;
    collected.collect(*view, frame, graph, views);
    ASSERT_EQ(collected.count(), 3u);
    SettingsUniforms block;
    auto context = device.beginRenderContext("LightUniforms");
    collected.writeLightUniforms(*context, frame, block, nullptr);

    const ViewCamera projector = makeOrthoLightCamera(2 * 0.25f, 2 * 1.5f, {2, 4}, above);
    expectSameMatrix(block.lights[0].projectorMatrix,
                     Mat4::fromTranslation(Vec3(0.5f)) * Mat4::fromScale(Vec3(0.5f)) * projector.viewProjection);
    const ViewCamera cone = makeSpotLightCamera(2 * 0.1f, 2 * 2, 2 * 0.6f, above);
    const Mat4 coneMatrix = Mat4::fromTranslation({0, 0, -0.01f}) * Mat4::fromTranslation({0.5f, 0.5f, 0}) *
                            Mat4::fromScale({0.5f, 0.5f, 1}) * cone.viewProjection;
    for (const size_t spot : {1u, 2u}) {
        SCOPED_TRACE(spot);
        expectSameMatrix(block.lights[spot].projectorMatrix, coneMatrix);
        expectSameMatrix(block.lights[spot].shadowMatrix, coneMatrix);
    }
    EXPECT_EQ(block.lights[1].shadowed, 0u);
    EXPECT_EQ(block.lights[2].shadowed, 1u);
    collected.release();
}

TEST_F(DynamicLightTest, AShadowedLightCutFromTheEightGivesItsMapBackWithTheFrame) {
    SceneLights& lights = graph.lights();
    for (int i = 0; i < 8; ++i)
        lights.points.push_back({.source = {.pose = Pose::fromPosition({0, 0, 1})}, .range = 2});
    const Pose above{quatFromAxisAngle(Vec3::unitX(), kPi), {0, 0, 3}, 1};
    lights.spots.push_back({.source = {.pose = above, .intensity = 8},
                            .range = 6,
                            .halfAngle = 0.6f,
                            .shadow = {.enabled = true, .resolution = 64}});

    ViewLights collected(device);
    view->setCamera(output.get(), frame.camera);
    for (int frameIndex = 0; frameIndex < 3; ++frameIndex) {
        std::vector<std::shared_ptr<SceneView>> views;
        collected.collect(*view, frame, graph, views);
        EXPECT_EQ(collected.count(), ViewLights::kMaxLights);
        // The cut light's view still renders this frame, into its map.
        EXPECT_EQ(std::ranges::count_if(views, [](const auto& each) { return each->isShadowView(); }), 1);
        collected.release();
        EXPECT_EQ(RenderTargetPoolSystem::inUseCount(), 0u) << "frame " << frameIndex;
        EXPECT_EQ(RenderTargetPoolSystem::freeCount(), 1u) << "frame " << frameIndex;
    }
}

TEST_F(DynamicLightTest, TheGridAndTheLightsCellsCanBeDrawnAsLines) {
    std::vector<std::pair<Vec3, color4>> lines;
    graph.debugLines = [&](Vec3 from, Vec3 to, color4 color) {
        EXPECT_TRUE(std::isfinite(length(to - from)));
        lines.emplace_back(from, color);
    };
    frame.showLightGrid = frame.showLightBounds = true;
    graph.lights().points.push_back({.source = {.pose = Pose::fromPosition({0, 0, 0.5f})}, .range = 1});
    renderFloor();
    const auto count = [&](color4 color) {
        return std::ranges::count_if(lines, [&](const auto& line) { return line.second == color; });
    };
    // The cells are a box of twelve edges; 128 pixels make four tiles, with five boundaries, and there are 31 inner
    // slices.
    EXPECT_GT(count({1, 0.9f, 0.2f, 1}), 0);
    EXPECT_EQ(count({1, 0.5f, 0, 1}), 12);
    EXPECT_EQ(count({1, 0, 0, 0.3f}), 5);
    EXPECT_EQ(count({0, 1, 0, 0.3f}), 5);
    EXPECT_EQ(count({0, 0, 1, 0.3f}), 31 * 4);
}

TEST_F(DynamicLightTest, EachLightsBoundsAreDrawnAsItsSphereItsConeOrItsBox) {
    constexpr color4 kBounds = {1, 0.9f, 0.2f, 1};
    std::vector<Vec3> points;
    graph.debugLines = [&](Vec3 from, Vec3 to, color4 color) {
        if (color != kBounds) return;
        points.push_back(from);
        points.push_back(to);
    };
    frame.showLightBounds = true;
    SceneLights& lights = graph.lights();

    // A point light's sphere: every line on it, and its circles reach it along each axis.
    const Vec3 centre = {0.5f, 0, 0.5f};
    lights.points.push_back({.source = {.pose = {Quat(), centre, 2}}, .range = 0.5f});
    renderFloor();
    ASSERT_FALSE(points.empty());
    float reachX = 0;
    for (const Vec3 point : points) {
        EXPECT_NEAR(length(point - centre), 1, 1e-4f);
        reachX = std::max(reachX, point.x - centre.x);
    }
    EXPECT_NEAR(reachX, 1, 1e-4f);

    // A spot light's cone, looking down: nothing beyond its range or outside its angle, its cap reaching the range
    // along the axis and its rim at the angle.
    lights.points.clear();
    points.clear();
    const Vec3 apex = {0, 0, 1.5f};
    constexpr float kRange = 1.2f, kHalfAngle = 0.4f;
    lights.spots.push_back({.source = {.pose = {quatFromAxisAngle(Vec3::unitX(), kPi), apex, 1}},
                            .range = kRange,
                            .halfAngle = kHalfAngle});
    renderFloor();
    ASSERT_FALSE(points.empty());
    float deepest = 0, widest = 0;
    for (const Vec3 point : points) {
        const Vec3 offset = point - apex;
        EXPECT_LE(length(offset), kRange + 1e-4f);
        if (length(offset) < 1e-5f) continue;
        const float angle = std::acos(std::clamp(-offset.z / length(offset), -1.0f, 1.0f));
        EXPECT_LE(angle, kHalfAngle + 1e-3f);
        deepest = std::max(deepest, -offset.z);
        widest = std::max(widest, angle);
    }
    EXPECT_NEAR(deepest, kRange, 1e-4f);
    EXPECT_NEAR(widest, kHalfAngle, 1e-3f);

    // An area light's box turns with the light: its corners stand at the turned box's, not at its bounds'.
    lights.spots.clear();
    points.clear();
    const Pose turned = {quatFromAxisAngle(Vec3::unitZ(), kPi / 4), {0, 0, 0.5f}, 1};
    lights.areas.push_back({.source = {.pose = turned}, .size = {1, 1, 0.5f}});
    renderFloor();
    ASSERT_EQ(points.size(), 24u);
    for (const Vec3 point : points) {
        const Vec3 local = turned.inverseTransformPoint(point);
        EXPECT_NEAR(std::abs(local.x), 0.5f, 1e-4f);
        EXPECT_NEAR(std::abs(local.y), 0.5f, 1e-4f);
    }
}

TEST(LightGridFrustum, CellRangesFollowTheTilesAndSlices) {
    const ViewCamera camera = makePerspectiveCamera(Pose::fromPosition({0, -5, 0}), kPi / 3, 33.0f / 64);
    const LightGridFrustum grid =
        LightGridFrustum::build(camera, PixelRect::ofSize(33, 64), DepthSlicing::forRange(0.01f, 10000, 32));
    EXPECT_EQ(grid.tileCount(), Vec2i(2, 2));

    const CellRange crossing = grid.sphereCellRange({{0, 0, -0.5f}, 1});
    EXPECT_EQ(crossing.first.z, 0);
    EXPECT_EQ(crossing.first.xy(), Vec2i(0, 0));
    EXPECT_EQ(crossing.end.xy(), Vec2i(2, 2));

    const CellRange behind = grid.sphereCellRange({{0, 0, 5}, 1});
    EXPECT_TRUE(behind.end.x <= behind.first.x || behind.end.y <= behind.first.y);

    const CellRange far = grid.aabbCellRange({{-1, -1, -101}, {1, 1, -99}});
    const DepthSlicing& slicing = grid.slicing();
    const auto sliceAt = [&](float distance) {
        return slicing.slicesPerOctave * std::log2(slicing.scale * distance + slicing.bias);
    };
    EXPECT_EQ(far.first.z, static_cast<int>(std::floor(sliceAt(99))));
    EXPECT_EQ(far.end.z, static_cast<int>(std::ceil(sliceAt(101))));
    // Slice 0 starts just beyond the near plane and the last ends at the far one.
    EXPECT_NEAR(sliceAt(0.01f + 0.095f), 0, 1e-3f);
    EXPECT_NEAR(sliceAt(10000), 32, 1e-3f);
}

TEST(LightGridFrustum, PlanesAndCornerRaysBoundTheTilesAndSlices) {
    const ViewCamera camera = makePerspectiveCamera(Pose::fromPosition({0, -5, 0}), kPi / 3, 33.0f / 64);
    const LightGridFrustum grid =
        LightGridFrustum::build(camera, PixelRect::ofSize(33, 64), DepthSlicing::forRange(0.01f, 10000, 32));
    ASSERT_EQ(grid.xPlanes().size(), 3u);
    ASSERT_EQ(grid.yPlanes().size(), 3u);
    ASSERT_EQ(grid.cornerRays().size(), 9u);
    for (int row = 0; row <= 2; ++row) {
        for (int column = 0; column <= 2; ++column) {
            const Vec3 ray = grid.cornerRays()[row * 3 + column];
            EXPECT_NEAR(length(ray), 1, 1e-5f);
            EXPECT_NEAR(dot(grid.xPlanes()[column].xyz(), ray), 0, 1e-5f);
            EXPECT_NEAR(dot(grid.yPlanes()[row].xyz(), ray), 0, 1e-5f);
            EXPECT_EQ(grid.xPlanes()[column].w, 0);
            // The ray runs through the corner's pixel; the last column's lies past the right edge, at pixel 64.
            const Vec4 clip = camera.projection * Vec4(ray, 1);
            EXPECT_NEAR((clip.x / clip.w * 0.5f + 0.5f) * 33, 32 * column, 1e-3f);
            const Vec3 corner = grid.cellCorner(column, row, 5, 0);
            EXPECT_NEAR(length(cross(normalize(corner), ray)), 0, 1e-5f);
        }
    }
    const DepthSlicing& slicing = grid.slicing();
    EXPECT_EQ(grid.zPlanes()[0], Vec4(0, 0, -1, camera.nearPlane));
    for (int slice = 1; slice < LightGridFrustum::kSliceCount; ++slice) {
        const Vec4 plane = grid.zPlanes()[slice];
        EXPECT_EQ(plane.xyz(), Vec3(0, 0, -1));
        EXPECT_NEAR(slicing.slicesPerOctave * std::log2(slicing.scale * plane.w + slicing.bias), slice, 1e-3f);
    }

    // A box wholly behind the eye covers no tiles, and its slices are those at the near plane.
    const CellRange behind = grid.aabbCellRange({{-1, -1, 4}, {1, 1, 6}});
    EXPECT_EQ(behind, (CellRange{{0, 0, 0}, {0, 0, 1}}));

    // The empty rectangle, as an eye that sees nothing has it.
    constexpr int32_t kNowhere = std::numeric_limits<int32_t>::max();
    const LightGridFrustum none = LightGridFrustum::build(camera, {kNowhere, kNowhere, 0, 0}, slicing);
    EXPECT_EQ(none.tileOrigin(), Vec2u(0, 0));
    EXPECT_EQ(none.tileCount(), Vec2i(0, 0));
    EXPECT_EQ(none.xPlanes().size(), 1u);
    EXPECT_EQ(none.yPlanes().size(), 1u);
}

TEST(RenderTargetPool, TargetsAreReusedByDescriptionAndFreedWithTheirViews) {
    RenderDevice& device = sharedDevice();
    const auto view = std::make_shared<MainSceneView>();
    const RenderTargetPoolSystem::RenderTargetDesc depthOnly{
        .width = 32, .height = 16, .depthFormat = PixelFormat::D32F};
    const std::shared_ptr<RenderTarget> first = RenderTargetPoolSystem::acquire(depthOnly, *view);
    ASSERT_TRUE(first && first->depthTextureRaw() && !first->colorTexture());
    RenderTarget* const firstAddress = first.get();
    RenderTargetPoolSystem::release(first);
    std::shared_ptr<RenderTarget> again = RenderTargetPoolSystem::acquire(depthOnly, *view);
    EXPECT_EQ(again.get(), firstAddress);
    RenderTargetPoolSystem::release(std::move(again));

    const std::shared_ptr<RenderTarget> wider =
        RenderTargetPoolSystem::acquire({.width = 64, .height = 16, .depthFormat = PixelFormat::D32F}, *view);
    EXPECT_NE(wider.get(), firstAddress);
    // A target that the pool never handed out changes nothing.
    RenderTargetPoolSystem::release(
        std::make_shared<RenderTarget>(device, 32, 16, PixelFormat::None, PixelFormat::D32F));
    const size_t inUse = RenderTargetPoolSystem::inUseCount();
    RenderTargetPoolSystem::release(wider);
    EXPECT_EQ(RenderTargetPoolSystem::inUseCount(), inUse - 1);
    const size_t free = RenderTargetPoolSystem::freeCount();
    RenderTargetPoolSystem::releaseView(*view);
    EXPECT_EQ(RenderTargetPoolSystem::freeCount(), free - 2);
}

TEST(RenderTargetPool, AFreeTargetServesAnyViewWhoseUsageItAllowsAndLivesWhileAViewHoldsIt) {
    sharedDevice();
    RenderTargetPoolSystem pool;
    pool._onRemovedFromScene();
    const size_t inUseBefore = RenderTargetPoolSystem::inUseCount();
    const auto first = std::make_shared<MainSceneView>(), second = std::make_shared<MainSceneView>(),
               third = std::make_shared<MainSceneView>(), idle = std::make_shared<MainSceneView>();
    const auto desc = [](TextureUsage usage) {
        return RenderTargetPoolSystem::RenderTargetDesc{
            .width = 16, .height = 8, .colorFormat = PixelFormat::RGBA8, .usage = usage};
    };

    std::shared_ptr<RenderTarget> sampled = RenderTargetPoolSystem::acquire(desc(TextureUsage::Sampled), *first);
    const std::weak_ptr<RenderTarget> sampledTarget = sampled;
    RenderTargetPoolSystem::release(std::move(sampled));
    // The free target cannot be copied from, so a request that must gets a target of its own.
    std::shared_ptr<RenderTarget> copied = RenderTargetPoolSystem::acquire(desc(TextureUsage::CopySource), *second);
    const std::weak_ptr<RenderTarget> copiedTarget = copied;
    EXPECT_NE(copied, sampledTarget.lock());
    // Another view takes the first target again.
    sampled = RenderTargetPoolSystem::acquire(desc(TextureUsage::Sampled), *second);
    EXPECT_EQ(sampled, sampledTarget.lock());
    RenderTargetPoolSystem::release(std::move(sampled));
    RenderTargetPoolSystem::release(std::move(copied));
    EXPECT_EQ(RenderTargetPoolSystem::freeCount(), 2u);

    // The second view still holds both, and a view that never asked for one holds nothing.
    RenderTargetPoolSystem::releaseView(*first);
    RenderTargetPoolSystem::releaseView(*idle);
    EXPECT_EQ(RenderTargetPoolSystem::freeCount(), 2u);

    sampled = RenderTargetPoolSystem::acquire(desc(TextureUsage::Sampled), *third);
    EXPECT_EQ(sampled, sampledTarget.lock());
    RenderTargetPoolSystem::releaseView(*second);
    EXPECT_TRUE(copiedTarget.expired()) << "free, and held by no view";
    RenderTargetPoolSystem::releaseView(*third);
    EXPECT_EQ(RenderTargetPoolSystem::inUseCount(), inUseBefore + 1) << "a target in use stays in use";
    RenderTargetPoolSystem::release(std::move(sampled));
    EXPECT_EQ(RenderTargetPoolSystem::freeCount(), 1u);

    pool._onRemovedFromScene();
    EXPECT_EQ(RenderTargetPoolSystem::freeCount(), 0u);
    EXPECT_TRUE(sampledTarget.expired());
    const std::shared_ptr<RenderTarget> fresh = RenderTargetPoolSystem::acquire(desc(TextureUsage::Sampled), *first);
    EXPECT_TRUE(fresh);
    RenderTargetPoolSystem::release(fresh);
    RenderTargetPoolSystem::releaseView(*first);
    EXPECT_EQ(RenderTargetPoolSystem::freeCount(), 0u);
}

TEST(DebugSpotLight, ShinesAtTheSceneFromAboveAndInFront) {
    test::sharedDevice();
    SceneGraph graph;
    addDebugSpotLight(graph, Pose());
    ASSERT_EQ(graph.lights().spots.size(), 1u);
    const SpotLightRecord& spot = graph.lights().spots.front();
    const Vec3 axis = spot.source.pose.rotation.rotate(Vec3::unitZ());
    EXPECT_GT(dot(axis, -normalize(spot.source.pose.position)), 0.95f);
    EXPECT_GT(spot.source.pose.position.z, 0);
    EXPECT_EQ(spot.shadow.resolution, 1 << 13);
}

} // namespace
} // namespace morvane::test
