/*
 * These tests set cameras and targets on views, then read back the size, draw list or settings
 * block that results. Size and lazy pose carry over from one call to the next, so the steps within
 * a test depend on their order. The draw list test goes through the scene graph, which filters
 * renderables for each view and sorts them by key. The headset tests render whole frames through
 * the scene's own views and check which target, size and ray trace textures each view ends up
 * with.
 */
#include <gtest/gtest.h>

#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/math/testing/MathAssertions.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/SceneViews.h"
#include "engine/render/testing/SceneTest.h"
#include "engine/render/tests/TestShapes.h"
#include "engine/render/view/SceneView.h"
#include "engine/render/view/SettingsUniforms.h"

namespace morvane::test {
namespace {

/// Counts the changes of its size.
class CountingView : public SceneView {
public:
    // The widest pass filter; a test that needs less narrows the pass mask and the required flags
    // on the finished view.
    CountingView() : SceneView(RenderableFlags::Visible, kAllPasses) {}

    void _renderView(RenderCommandContext&, const SceneGraph&, const RenderFrameInfo&) override {}

    int resizes = 0;

private:
    void onResize() override { ++resizes; }
};

// The last range value, 100, is what sort depths are measured against: a box 60 ahead of the eye
// has depth 0.6.
ViewCamera cameraAt(Vec3 position) {
    const Mat4 projection = offAxisProjection(-1, 1, -1, 1, 0.01f);
    return makeViewCamera(true, 0.01f, 100, Pose::fromPosition(position), projection, projection);
}

// Transforming the origin leaves the translation of the pose alone, so its rotation cannot affect
// the comparison.
Vec3 lazyPosition(const SettingsUniforms& block) {
    return transformPoint(block.lazyPose, Vec3());
}

class SceneViewTest : public GpuTest {
protected:
    // The two targets differ in width and height, so that moving a view from one to the other is a
    // real change of size.
    RenderTarget small{device, 64, 32, PixelFormat::RGBA8};
    RenderTarget large{device, 96, 48, PixelFormat::RGBA8};
    CountingView view;
    RenderFrameInfo frame;
};

TEST_F(SceneViewTest, AViewTakesItsTargetsSizeOnceAChangeAndKeepsAFixedSizeWhateverItIsGiven) {
    view.setCamera(&small, cameraAt({}));
    // The first camera already counts as a change, because the view had not taken this target's
    // size before.
    EXPECT_EQ(view.resizes, 1);
    view.setCamera(&small, cameraAt({0, 0, 1}));
    EXPECT_EQ(view.resizes, 1) << "the same size again";
    // The call for several eyes must follow the same size rule as the one for a single camera.
    view.setCameras(&large, {{PixelRect::ofSize(96, 48), cameraAt({})}}, cameraAt({}),
                    {PixelRect::ofSize(96, 48), cameraAt({})});
    EXPECT_EQ(view.resizes, 2);
    EXPECT_EQ(view.width(), 96u);

    // The fixed size takes effect at once, without waiting for the next camera, so the count is
    // read after it and must stand still from here on.
    view.setFixedSize(40, 20);
    EXPECT_EQ(view.resizes, 3);
    const int resizes = view.resizes;
    for (RenderTarget* target : {&small, &large}) {
        // The viewport handed in spans 25 by 34 pixels and starts off the corner. A view of fixed
        // size ignores it and renders to the whole 40 by 20 from the origin, for its only eye and
        // for the primary eye alike.
        view.setCamera(target, cameraAt({}), cameraAt({}), {5, 6, 30, 40}, cameraAt({}));
        EXPECT_EQ(view.resizes, resizes);
        EXPECT_EQ(view.width(), 40u);
        EXPECT_EQ(view.height(), 20u);
        ASSERT_EQ(view.eyes().size(), 1u);
        const PixelRect rendered = view.eyes().front().viewport;
        EXPECT_EQ(rendered, PixelRect::ofSize(40, 20));
        EXPECT_EQ(view.primaryEye().viewport, rendered);
    }
}

/// Draws nothing; the test reads the draw lists.
struct Mark : Renderable {
    // An empty box stays as given here; the draw list test relies on that for the marks that have
    // no bounds.
    Mark(RenderableFlags flags, PassMask passes, Aabb3f box) : Renderable(flags, passes) { bounds = box; }
    void render(RenderCommandContext&, SceneView&, const RenderFrameInfo&, RenderPass) override {}
};

struct Marks : ISceneGraphPlugin {
    void collectRenderables(const RenderFrameInfo&, std::vector<Renderable*>& renderables) override {
        // The graph gets pointers into the vector, so marks must not grow or be reassigned while a
        // draw list is still read. The test also turns those pointers back into indices.
        for (Mark& mark : marks)
            renderables.push_back(&mark);
    }
    std::vector<Mark> marks;
};

/// Asks for an extra view before it.
class ViewWithExtra : public CountingView {
public:
    void collectSubViews(SceneViewList& views, const RenderFrameInfo&, const SceneGraph&) override {
        if (extra) views.push_back(extra);
    }
    // Null means that no extra view is asked for.
    std::shared_ptr<ViewWithExtra> extra;
};

// The main view requires Visible, the shadow view Visible and CastsShadow together, and both look
// through the same camera. Each mark below differs from its neighbours in one reason to be
// admitted or dropped, so a wrong index in the result points at the rule that broke.
TEST_F(SceneViewTest, EachViewDrawsWhatItsFlagsPassesAndFrustumAdmitByPassAndThenByDepth) {
    const ViewCamera camera = cameraAt({});
    // A unit cube on the camera's axis; a negative distance puts it behind the eye.
    const auto boxAt = [&](float distance) {
        const Vec3 centre = camera.eyePose.position + camera.forward * distance;
        return Aabb3f(centre - Vec3(0.5f), centre + Vec3(0.5f));
    };
    using enum RenderableFlags;
    using enum RenderPass;
    const PassMask blended = passBits(Opaque, Transparent, Alpha);
    SceneGraph graph;
    Marks plugin;
    plugin.marks = {
        {Visible, blended, boxAt(60)},                             // 0: far, in all three passes of the main view
        {Visible | CastsShadow, passBits(Opaque), boxAt(10)},      // 1: near, also in the shadow view
        {Visible | CastsShadow, passBits(Opaque), boxAt(-10)},     // 2: behind the eye
        {AlwaysVisible | CastsShadow, passBits(Opaque), Aabb3f()}, // 3: empty but never culled
        {Visible, passBits(Opaque), Aabb3f()},                     // 4: empty
        {Visible, passBits(Gizmo), boxAt(10)},                     // 5: in no pass of either view
        {CastsShadow, passBits(Opaque), boxAt(10)},                // 6: not visible
        {Visible, passBits(Transparent), boxAt(10)},               // 7: near, blended
        {Visible, passBits(Opaque), boxAt(-99)},                   // 8: behind by almost the whole range
    };
    graph.addPlugin(plugin);

    auto main = std::make_shared<ViewWithExtra>();
    main->passMask = blended;
    main->extra = std::make_shared<ViewWithExtra>();
    // This one exists to be left out: if extra views were asked for extras too, the list would
    // hold four views instead of three. It gets no camera for the same reason.
    main->extra->extra = std::make_shared<ViewWithExtra>();
    auto shadow = std::make_shared<CountingView>();
    shadow->requiredFlags = Visible | CastsShadow;
    shadow->passMask = passBits(Opaque);
    // The views have different types, so the list names the common base explicitly.
    for (SceneView* view : std::initializer_list<SceneView*>{main.get(), shadow.get(), main->extra.get()})
        view->setCamera(&small, camera);
    // The list is changed in place: two views go in and the extra one is inserted ahead of its
    // owner.
    SceneViewList views{main, shadow};
    graph.collectDrawItems(views, frame);

    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0], main->extra) << "an extra view comes before its view, and is not asked for more";
    EXPECT_EQ(views[1], main);
    const auto drawn = [&](const SceneView& view) {
        std::vector<std::pair<RenderPass, ptrdiff_t>> items;
        // Subtracting the start of the vector gives the number of the mark in the table above.
        for (const DrawEntry& entry : view.drawList)
            items.emplace_back(entry.pass(), static_cast<Mark*>(entry.renderable) - plugin.marks.data());
        return items;
    };
    using Items = std::vector<std::pair<RenderPass, ptrdiff_t>>;
    // Opaque runs from near to far: mark 1 at depth 0.1, mark 0 at 0.6, then mark 3, whose empty
    // box gives the largest key. Transparent runs from far to near, so mark 0 comes ahead of mark
    // 7. Marks 2 and 8 are behind the eye, 4 is empty, 5 has no matching pass and 6 lacks Visible.
    EXPECT_EQ(drawn(*main),
              (Items{{Opaque, 1}, {Opaque, 0}, {Opaque, 3}, {Transparent, 0}, {Transparent, 7}, {Alpha, 0}}));
    // Marks 0, 4 and 7 do not cast shadows and 6 is not visible; of the casters left, 2 is behind
    // the eye.
    EXPECT_EQ(drawn(*shadow), (Items{{Opaque, 1}, {Opaque, 3}}));

    // Depths from a twentieth of the range behind the eye to its end spread over the key; beyond both they clamp.
    const auto depthKey = [](const Renderable& renderable, RenderPass pass, const ViewCamera& eye) {
        // The low 24 bits of the key hold the depth, from 0 to 0xFFFFFF. The cast is needed
        // because an entry refers to a renderable it may change, while the callers here pass
        // temporaries and constants.
        return DrawEntry::make(const_cast<Renderable&>(renderable), pass, eye).key & 0xFFFFFF;
    };
    // At 99 behind the eye the depth is -0.99, far below the lower limit of -0.05.
    EXPECT_EQ(depthKey(plugin.marks[8], Opaque, camera), 0u);
    EXPECT_EQ(depthKey(Mark(Visible, passBits(Opaque), boxAt(200)), Opaque, camera), 0xFFFFFFu);
    // A box without extent has no distance to measure and sorts to the end of the opaque pass.
    EXPECT_EQ(depthKey(plugin.marks[4], Opaque, camera), 0xFFFFFFu);
    // The key's scale is the rounded factor, not a division by the range: at 0.9 the two part by one.
    struct AtDepth : Mark {
        explicit AtDepth(float depth) : Mark(Visible, passBits(Opaque), Aabb3f{}), depth(depth) {}
        // Feeds an exact depth to the key, free of the rounding that a box and a camera would add.
        float sortDepth(RenderPass, const ViewCamera&) const override { return depth; }
        float depth;
    };
    // Exact arithmetic for 0.9 gives 0.95 / 1.05 * 0xFFFFFF = 15179385, one less than the key
    // expected here; for 0.5 both ways give 8788065.
    for (const auto& [depth, key] : {std::pair{0.9f, 15179386u}, {0.5f, 8788065u}, {-0.05f, 0u}, {1.0f, 0xFFFFFFu}})
        EXPECT_EQ(depthKey(AtDepth(depth), Opaque, camera), key) << depth;
    // Depth 0.6 gives about 10385895. The margin of 2 absorbs the rounding of the box centre and
    // the scale.
    EXPECT_NEAR(depthKey(plugin.marks[0], Opaque, camera), (0.6 + 0.05) / 1.05 * 0xFFFFFF, 2);
    // A blended pass takes one minus the depth, 0.4 here, for a key of about 7190235; that
    // reversal is what draws far surfaces first.
    EXPECT_NEAR(depthKey(plugin.marks[0], Transparent, camera), (0.4 + 0.05) / 1.05 * 0xFFFFFF, 2);
}

TEST_F(SceneViewTest, OnlyTheFirstTwoEyesEnterTheSettings) {
    std::vector<ViewEye> eyes;
    for (float x : {-1.0f, 1.0f, 3.0f})
        eyes.push_back({PixelRect::ofSize(64, 32), cameraAt({x, 0, 0})});
    view.setCameras(&small, eyes, eyes.front().camera, eyes.front());
    SettingsUniforms block;
    view.fillSettingsUniforms(frame, block);
    // The view was given three eyes, and the one at x = 3 must neither be counted nor displace one
    // of the first two.
    EXPECT_EQ(block.eyeCount, 2);
    EXPECT_TRUE(isNear(block.eyes[0].position, Vec3(-1, 0, 0), 1e-6f));
    EXPECT_TRUE(isNear(block.eyes[1].position, Vec3(1, 0, 0), 1e-6f));
}

TEST_F(SceneViewTest, TheLazyPoseFollowsTheFirstEyeOnlyByWhatItMovedBeyondTheRadius) {
    // Each call continues from the pose the previous call left, so the steps below cannot be
    // reordered or run alone.
    const auto settingsAt = [&](Vec3 eye) {
        view.setCamera(&small, cameraAt(eye));
        SettingsUniforms block;
        view.fillSettingsUniforms(frame, block);
        return block;
    };
    EXPECT_TRUE(isNear(lazyPosition(settingsAt({1, 2, 3})), Vec3(1, 2, 3), 1e-5f)) << "the first frame takes the eye";
    EXPECT_TRUE(isNear(lazyPosition(settingsAt({1.04f, 2, 3})), Vec3(1, 2, 3), 1e-5f)) << "within the radius";
    // The eye is 0.1 from the pose and the radius is 0.05, so the pose moves by the remaining
    // 0.05, from 1 to 1.05.
    EXPECT_TRUE(isNear(lazyPosition(settingsAt({1.1f, 2, 3})), Vec3(1.05f, 2, 3), 1e-5f)) << "dragged by the excess";

    frame.mirageLazyRadius = 0;
    // With no radius the whole distance of 0.07 is excess, and the pose lands on the eye.
    EXPECT_TRUE(isNear(lazyPosition(settingsAt({1.12f, 2, 3})), Vec3(1.12f, 2, 3), 1e-5f));
}

TEST_F(SceneViewTest, EachEnabledStudioLightTakesTheNextEntryAndEachShadowingOneTheNextShadow) {
    StudioLightingSettings& lighting = frame.studioLighting;
    // Entries are filled in the order key, fill, rim, which the indices below count on.
    lighting.keyLightEnable = lighting.filLightEnable = lighting.rimLightEnable = true;
    lighting.keyLightShadows = lighting.rimLightShadows = false;
    lighting.filLightShadows = true;
    // Overhead, and level from the side.
    lighting.keyLightAzimElevDeg = {0, 90};
    lighting.filLightAzimElevDeg = {90, 0};
    lighting.filLightBrightness = 2;
    SettingsUniforms block = makeFrameUniforms(frame);
    EXPECT_EQ(block.studioLightCount, 3);
    // The two tables are inverses: shadow 0 belongs to light 1, and light 1 owns shadow 0. Slots
    // without a partner hold -1.
    EXPECT_EQ(block.studioLightOfShadow, (std::array<int32_t, 3>{1, -1, -1}));
    EXPECT_EQ(block.studioShadowOfLight, (std::array<int32_t, 3>{-1, 0, -1}));
    EXPECT_EQ(studioShadowCount(frame), 1);
    // An elevation of 90 degrees points along +z whatever the azimuth; azimuth 90 at elevation 0
    // points along +x.
    EXPECT_TRUE(isNear(block.studioLights[0].direction, Vec3(0, 0, 1), 1e-6f));
    EXPECT_TRUE(isNear(block.studioLights[1].direction, Vec3(1, 0, 0), 1e-6f));
    EXPECT_NEAR(block.studioLights[1].color.r, 2, 1e-6f);

    // A light that is off takes no entry: the shadowing one moves up.
    lighting.keyLightEnable = false;
    block = makeFrameUniforms(frame);
    EXPECT_EQ(block.studioLightCount, 2);
    // The fill light is now entry 0 and still has shadow 0, so both tables start with 0. The rim
    // light follows as entry 1 without a shadow.
    EXPECT_EQ(block.studioLightOfShadow, (std::array<int32_t, 3>{0, -1, -1}));
    EXPECT_EQ(block.studioShadowOfLight, (std::array<int32_t, 3>{0, -1, -1}));
    EXPECT_TRUE(isNear(block.studioLights[0].direction, Vec3(1, 0, 0), 1e-6f));
}

class HeadsetFrameViews : public SceneTest {
protected:
    HeadsetFrameViews() {
        graph.addPlugin(shapes);
        shapes.add({0, 0, 0}, 1);
    }

    /// Both eyes side by side in the headset's image, the window's picture from `camera`, or through `view`.
    void renderHeadsetFrame(const ViewCamera* camera, RenderTarget* cameraTarget,
                            std::shared_ptr<SceneView> view = {}) {
        // Viewports are given by their corners, not by a size: the second eye covers x from 64 to
        // 128.
        const std::array<ViewEye, 2> eyes{ViewEye{{0, 0, 64, 64}, frame.camera},
                                          ViewEye{{64, 0, 128, 64}, frame.camera}};
        scene.renderHeadsetFrame(graph, frame, headset, eyes, {}, &window, camera, cameraTarget, std::move(view));
    }

    TestShapes shapes;
    SceneViews scene;
    RenderTarget headset{device, 128, 64, PixelFormat::SRGB8A8};
    RenderTarget window{device, 80, 60, PixelFormat::SRGB8A8};
    // Unlike the window, this target has a depth buffer, so a view can render the scene straight
    // into it.
    RenderTarget windowCamera{device, RenderTargetDesc{.width = 80,
                                                       .height = 60,
                                                       .colors = {{.format = PixelFormat::SRGB8A8}},
                                                       .depth = {.format = PixelFormat::D32F}}};
};

TEST_F(HeadsetFrameViews, TheMainViewHoldsRayTraceTexturesForTheTargetItRendersExactlyWhileTheFrameTraces) {
    // Stops the test on a device without ray tracing, where the sizes expected below would say
    // nothing about the view.
    ASSERT_TRUE(device.offersRayTracing());
    // The same view serves window frames and headset frames, so one reference taken before the
    // first frame follows it through both.
    const MainSceneView& main = *scene.mainView();
    const auto texturesSize = [&] { return Vec2u(main.rayTraceTextures.width, main.rayTraceTextures.height); };
    EXPECT_TRUE(main.rayTraceTextures.empty());
    // Nothing here traces: the view holds them for the mode alone.
    frame.renderMode = RenderMode::Trace;
    scene.renderOffscreenFrame(graph, frame, window);
    EXPECT_TRUE(main.rayTraced());
    EXPECT_EQ(texturesSize(), Vec2u(80, 60));
    renderHeadsetFrame(nullptr, nullptr);
    EXPECT_EQ(texturesSize(), Vec2u(128, 64)) << "both eyes side by side";
    EXPECT_TRUE(scene.desktopView()->rayTraceTextures.empty());

    frame.renderMode = RenderMode::Forward;
    // The textures must go on both paths: here through a headset frame, further down through a
    // window frame.
    renderHeadsetFrame(nullptr, nullptr);
    EXPECT_FALSE(main.rayTraced());
    EXPECT_TRUE(main.rayTraceTextures.empty());
    frame.renderMode = RenderMode::Trace;
    scene.renderOffscreenFrame(graph, frame, window);
    // Tracing again after a release has to create the textures anew, at the size of the current
    // target and not of the last headset image.
    EXPECT_EQ(texturesSize(), Vec2u(80, 60));
    frame.renderMode = RenderMode::Forward;
    scene.renderOffscreenFrame(graph, frame, window);
    EXPECT_TRUE(main.rayTraceTextures.empty());
}

TEST_F(HeadsetFrameViews, TheDesktopViewRendersTheWindowsOwnCameraAndASteadiedCameraLeavesItAsItWas) {
    const MainSceneView& desktop = *scene.desktopView();
    // With a camera and a target of its own, the window's picture is rendered by the desktop view,
    // while the main view takes both eyes.
    renderHeadsetFrame(&frame.camera, &windowCamera);
    EXPECT_EQ(desktop.outputTarget(), &windowCamera);
    EXPECT_EQ(desktop.width(), 80u);
    EXPECT_EQ(scene.mainView()->eyeCount(), 2u);

    // The steadied camera renders at the eye's size through a view of its own, and the window's own view keeps its
    // targets.
    RenderTarget eyeSized{device, RenderTargetDesc{.width = 64,
                                                   .height = 64,
                                                   .colors = {{.format = PixelFormat::SRGB8A8}},
                                                   .depth = {.format = PixelFormat::D32F}}};
    const auto steadied = std::make_shared<MainSceneView>();
    steadied->setCamera(&eyeSized, frame.camera);
    // No camera is passed, so the given view is the one source of the window's picture. If the
    // frame set up the desktop view as well, its target and size checked below would change.
    renderHeadsetFrame(nullptr, nullptr, steadied);
    EXPECT_EQ(steadied->outputTarget(), &eyeSized);
    EXPECT_EQ(steadied->width(), 64u);
    EXPECT_EQ(desktop.outputTarget(), &windowCamera);
    EXPECT_EQ(desktop.width(), 80u);
    EXPECT_EQ(desktop.height(), 60u);
}

} // namespace
} // namespace morvane::test
