#include <chrono>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/math/Ray.h"
#include "engine/reflect/RTTIBuilder.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/view/SceneView.h"
#include "engine/render/view/SettingsUniforms.h"
#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/ops/brush/BooleanStamping.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/render/SculptSurfaceUploader.h"
#include "sculpt/volume/testing/SculptRuntime.h"

namespace morvane::test {

/// The opaque pass of a main view, into a target of its own: colour, the object word and reversed depth.
class OpaqueView final : public SceneView {
    MORVANE_RTTI_OBJECT(OpaqueView, SceneView);

    OpaqueView(RenderDevice& device, uint32_t width, uint32_t height)
        : SceneView(RenderableFlags::Visible, passBits(RenderPass::Opaque)),
          target(device, {.width = width,
                          .height = height,
                          .colors = {{PixelFormat::RGBA16F}, {PixelFormat::R32UI}},
                          .depth = {PixelFormat::D32F}}),
          m_noLights(device, {.width = 1, .height = 1, .depth = 2, .format = PixelFormat::R32UI},
                     kNoLightTexels.data()),
          m_lightGridSlot(device.textureSlot("light_grid")) {}

    void _renderView(RenderCommandContext& context, const SceneGraph& graph, const RenderFrameInfo& frame) override {
        SettingsUniforms settings;
        fillSettingsUniforms(frame, settings);
        context.beginRenderPass(target, {.clear = ClearFlags::All, .reversedDepth = true});
        uploadSettings(context, settings);
        bindEnvironmentTextures(context, frame);
        context.bindTexture(m_lightGridSlot, &m_noLights);
        drawPass(context, graph, frame, RenderPass::Opaque);
        context.endRenderPass();
    }

    RenderTarget target;

private:
    static constexpr std::array<uint32_t, 2> kNoLightTexels{};
    /// A light grid in which no light reaches anywhere.
    Texture m_noLights;
    int m_lightGridSlot;
};

MORVANE_REFLECT(OpaqueView, "SculptTestOpaqueView") {}

namespace {

constexpr uint32_t kImageSize = 96;
constexpr float kFieldOfView = 45 * 3.14159265f / 180;

class SculptSurfaceRendererTest : public GpuTest {
protected:
    SculptSurfaceRendererTest()
        : runtime([this](SculptLayerManager& manager) {
              auto sink = std::make_unique<SculptSurfaceUploader>(device, manager.updateQueue(), SculptGpuHeapSizes{});
              uploader = sink.get();
              return std::make_unique<SculptSurfaceGenerator>(std::move(sink));
          }) {
        EXPECT_TRUE(renderer._onAddedToScene());
        graph.addPlugin(renderer);
        view->setCamera(nullptr, camera());
        lookFrom({0, -150, 0});
    }
    ~SculptSurfaceRendererTest() override {
        graph.removePlugin(renderer);
        renderer._onRemovedFromScene();
    }

    static ViewCamera camera(const Vec3& eye = {0, -150, 0}) {
        // The eye looks along its +Y axis, which this eye keeps.
        return makePerspectiveCamera(Pose::fromPosition(eye), kFieldOfView, 1);
    }

    void lookFrom(const Vec3& eye) {
        m_camera = camera(eye);
        view->setCameras(nullptr, {{PixelRect::ofSize(kImageSize, kImageSize), m_camera}}, m_camera,
                         {PixelRect::ofSize(kImageSize, kImageSize), m_camera});
    }

    void drawFrame() {
        RenderFrameInfo frame = graph.renderSettings();
        frame.camera = m_camera;
        SceneViewList views{view};
        graph.drawViews(views, frame);
        graph.endFrame();
        device.flush();
    }

    /// The ray through the centre of a pixel.
    Ray rayThrough(uint32_t x, uint32_t y) const {
        const Mat4 inverse = m_camera.inverseViewProjection();
        const Vec2 device((x + 0.5f) / kImageSize * 2 - 1, (y + 0.5f) / kImageSize * 2 - 1);
        const Vec3 nearPoint = projectPoint(inverse, Vec3(device, 1.0f));
        const Vec3 farPoint = projectPoint(inverse, Vec3(device, 0.5f));
        return {nearPoint, normalize(farPoint - nearPoint)};
    }

    float depthOf(const Vec3& point) const {
        const Vec4 clip = m_camera.viewProjection * Vec4(point, 1);
        return clip.z / clip.w;
    }

    SculptSurfaceUploader* uploader = nullptr;
    SculptRuntime runtime;
    SceneGraph graph;
    SculptSurfaceRenderer renderer;
    std::shared_ptr<OpaqueView> view = std::make_shared<OpaqueView>(device, kImageSize, kImageSize);
    ViewCamera m_camera;
};

/// How far a ray passes from the centre of a sphere, and where it first meets it.
struct SphereHit {
    float missDistance;
    std::optional<Vec3> point;
};

SphereHit hitSphere(const Ray& ray, const Vec3& centre, float radius) {
    const float along = dot(centre - ray.origin, ray.direction);
    const Vec3 closest = ray.origin + ray.direction * along;
    const float miss = length(centre - closest);
    if (miss > radius) return {miss, std::nullopt};
    return {miss, closest - ray.direction * std::sqrt(radius * radius - miss * miss)};
}

TEST_F(SculptSurfaceRendererTest, ASculptedSphereHasTheSilhouetteAndDepthOfTheTrueOne) {
    constexpr float kRadius = 40;
    auto layer = runtime.makeLayer(analyticSphere(kRadius));
    renderer.layerInstances() = {{.layer = layer, .objectIndex = 7}};
    drawFrame();
    const auto start = std::chrono::steady_clock::now();
    renderer.layerInstances() = {{.layer = layer, .objectIndex = 7}};
    drawFrame();
    std::printf("[ measured ] a sphere of radius %g at %ux%u: %.1f ms for a frame\n", kRadius, kImageSize, kImageSize,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());

    const std::vector<uint32_t> words = readBack<uint32_t>(*view->target.colorTexture(1));
    const std::vector<float> depths = readBack<float>(*view->target.depthTexture());
    savePng(*view->target.colorTexture(0), "sculpt-sphere");

    // A pixel whose centre lies this far from the silhouette, in the sphere's units, must be decided.
    const float pixelSize = 150 * 2 * std::tan(kFieldOfView / 2) / kImageSize;
    int inside = 0, mismatches = 0;
    float worstDepth = 0;
    for (uint32_t y = 0; y < kImageSize; ++y) {
        for (uint32_t x = 0; x < kImageSize; ++x) {
            const SphereHit hit = hitSphere(rayThrough(x, y), {}, kRadius);
            if (std::abs(hit.missDistance - kRadius) < pixelSize) continue;
            const size_t index = size_t{y} * kImageSize + x;
            const bool drawn = words[index] != 0;
            if (drawn != hit.point.has_value()) ++mismatches;
            if (!hit.point || !drawn) continue;
            ++inside;
            EXPECT_EQ(words[index] >> 24, 7u % 255 + 1) << x << ", " << y;
            worstDepth = std::max(worstDepth, std::abs(depths[index] - depthOf(*hit.point)) / depthOf(*hit.point));
        }
    }
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(mismatches, 0);
    // Half a voxel at 110 units is a relative depth error of about 0.5%.
    EXPECT_LT(worstDepth, 0.005f);
}

} // namespace
} // namespace morvane::test
