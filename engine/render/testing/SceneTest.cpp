/*
 * Gives rendering tests a small running scene: it starts the systems, aims a camera, draws frames
 * into an offscreen target and reads the pixels back. Tests change `frame` and the camera, then
 * call render, which draws with whatever those hold at that moment. The output's size feeds both
 * the camera's aspect and pixelOf, so it is changed through resize, which keeps them in step.
 */
#include "engine/render/testing/SceneTest.h"

#include <numbers>

#include "engine/gpu/TextureLoading.h"
#include "engine/render/lights/EnvironmentMaps.h"
#include "engine/resource/ResMan.h"

namespace morvane::test {
namespace {

constexpr uint32_t kStartSize = 128;
constexpr float kFieldOfView = std::numbers::pi_v<float> / 4;

// The world's up is +Z. From (0, -3, 0) towards the origin, forward is +Y, side is +X and up is
// +Z. Near the vertical the cross product with Z would vanish, so side is fixed to +X. The two
// points must differ.
Pose lookingAt(Vec3 eye, Vec3 target) {
    const Vec3 forward = normalize(target - eye);
    const Vec3 side = std::abs(forward.z) > 0.999f ? Vec3::unitX() : normalize(cross(forward, Vec3::unitZ()));
    const Vec3 up = cross(side, forward);
    return {quatFromBasis(side, forward, up), eye, 1};
}

} // namespace

SceneTest::Services::Services() : m_resources(std::make_unique<ResMan>()) {
    registerResourceTypes(*m_resources);
    registerTextureResources(*m_resources);
}

SceneTest::Services::~Services() {
    // As a composition does, so that no later test reaches a stopped system through its instance.
    for (auto system = m_systems.rbegin(); system != m_systems.rend(); ++system) {
        (*system)->_onRemovedFromScene();
        (*system)->_setInstance(nullptr);
    }
    // The systems are destroyed before the resources are unloaded, while what they hold is still
    // there.
    m_systems.clear();
    m_resources->unloadAll();
}

// The instance is set first, so that the system can be reached through it while it starts. A
// failed start is reported but does not stop the test, and the system is still removed at the end.
void SceneTest::Services::start(std::unique_ptr<BaseSystem> system) {
    system->_setInstance(system.get());
    EXPECT_TRUE(system->_onAddedToScene());
    m_systems.push_back(std::move(system));
}

// The graph comes up first because the frame copies its settings. The environment maps are loaded
// synchronously so that the first frame already has them, and lookAt comes after the output, whose
// aspect it reads.
SceneTest::SceneTest()
    : graph(startSystem<SceneGraph>()),
      frame(graph.renderSettings()),
      view(std::make_shared<MainSceneView>()),
      output(std::make_unique<RenderTarget>(device, kStartSize, kStartSize, PixelFormat::SRGB8A8)) {
    startSystem<Ssao>();
    requestEnvironmentMaps(frame);
    ResMan::instance()->loadSync(frame.irradianceEnvironment);
    ResMan::instance()->loadSync(frame.specularEnvironment);
    lookAt({0, -3, 0});
}

void SceneTest::resize(uint32_t width, uint32_t height) {
    output = std::make_unique<RenderTarget>(device, width, height, PixelFormat::SRGB8A8);
    // A new aspect needs a new projection; a point one step ahead of the eye keeps the direction.
    lookAt(frame.camera.eyePose.position, frame.camera.eyePose.position + frame.camera.forward);
}

void SceneTest::lookAt(Vec3 eye, Vec3 target) {
    const float aspect = static_cast<float>(output->width()) / static_cast<float>(output->height());
    frame.camera = makePerspectiveCamera(lookingAt(eye, target), kFieldOfView, aspect);
}

void SceneTest::lightByAmbientAlone() {
    frame.toneMapEnabled = false;
    frame.clearColor = {0, 0, 0, 1};
    frame.studioLighting.ambientAmount = 1;
    frame.studioLighting.keyLightEnable = frame.studioLighting.filLightEnable = false;
    frame.studioLighting.rimLightEnable = frame.studioLighting.iblEnable = false;
}

// The point must lie in front of the camera. One on the view axis has clip x and y of 0 and lands
// at (64, 64) of a 128 by 128 output.
Vec2 SceneTest::pixelOf(Vec3 point) const {
    const Vec4 clip = frame.camera.viewProjection * Vec4(point, 1);
    const Vec2 device = Vec2(clip.x, clip.y) / clip.w;
    return (device * 0.5f + Vec2(0.5f)) * Vec2(Vec2u(output->width(), output->height()));
}

// The camera is handed over for each frame, as resize may have replaced the output since the last.
void SceneTest::drawFrame() {
    view->setCamera(output.get(), frame.camera);
    view->setAmbientOcclusion(frame.ambientOcclusion);
    graph.drawViews({view}, frame);
    graph.endFrame();
}

PixelImage SceneTest::render() {
    drawFrame();
    return readPixels(*output->colorTexture());
}

// Drops the fraction and clamps to the edge: in an image 128 wide, 64.7 reads column 64 and 128
// reads 127. The result refers into the image, which must outlive it.
const PixelImage::Pixel& pixelAt(const PixelImage& image, Vec2 position) {
    const auto clampTo = [](float value, uint32_t size) {
        return static_cast<uint32_t>(std::clamp(value, 0.0f, static_cast<float>(size - 1)));
    };
    return image.at(clampTo(position.x, image.width), clampTo(position.y, image.height));
}

// Both eyes share one camera, side by side: for an eyeSize of 64 the target is 128 by 64 and the
// second eye starts at x = 64.
HeadsetImage makeHeadsetImage(uint32_t eyeSize, const ViewCamera& camera) {
    const auto eye = static_cast<int32_t>(eyeSize);
    return {RenderTarget(*gRenderDevice, RenderTargetDesc{.width = 2 * eyeSize,
                                                          .height = eyeSize,
                                                          .colors = {{.format = PixelFormat::SRGB8A8,
                                                                      .usageFlags = TextureUsage::CopySource}},
                                                          .depth = {.format = PixelFormat::D32F}}),
            {ViewEye{PixelRect::ofSize(eyeSize, eyeSize), camera}, ViewEye{{eye, 0, 2 * eye, eye}, camera}}};
}

} // namespace morvane::test
