/*
 * Renders one frame into an offscreen target and reads its pixels back for a test to inspect.
 * resize, lookAt and lookWithEyes settle the target and the cameras beforehand. renderScene then
 * goes through the scene graph, which draws by way of PassView, while renderLogicalScreen records
 * its single pass directly. Both empty the draw and clipping lists at the end, so shapes have to
 * be added again for the next frame.
 */
#include "engine/draw/testing/DrawTest.h"

#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/render/view/MainSceneView.h"
#include "engine/render/view/SettingsUniforms.h"

namespace morvane::test {
namespace {

constexpr float kFieldOfView = 0.8f;

} // namespace

void PassView::_renderView(RenderCommandContext& context, const SceneGraph& graph, const RenderFrameInfo& frame) {
    SettingsUniforms settings;
    fillSettingsUniforms(frame, settings);
    // Every opening sets the viewports too, and just the first one asks for a clear, so that
    // reopening keeps what the earlier passes drew.
    const auto open = [&](const RenderPassDesc& desc) {
        context.beginRenderPass(*outputTarget(), desc);
        setViewports(context);
    };
    // An orthographic camera keeps depth the right way round, as the desktop's does.
    const bool reversed = eyes().empty() || eyes().front().camera.reversedDepth;
    open({.clear = ClearFlags::All, .reversedDepth = reversed});
    uploadSettings(context, settings);
    bindEnvironmentTextures(context, frame);
    if (portalIds) context.bindTexture(gRenderDevice->textureSlot("portal_id"), portalIds);
    for (uint32_t index = 0; index < kRenderPassCount; ++index) {
        const auto pass = RenderPass(index);
        // As in the main view, the passes that read the scene's depth cannot write it.
        if (pass == RenderPass::DepthRead || pass == RenderPass::Overlay || pass == RenderPass::Screen) {
            context.endRenderPass();
        }
        if (pass == RenderPass::DepthRead) open({.reversedDepth = reversed, .depthReadOnly = true});
        // Overlay gets a writable depth again. Screen is given no new render pass: its drawPass
        // runs with none open.
        if (pass == RenderPass::Overlay) open({.reversedDepth = reversed});
        drawPass(context, graph, frame, pass);
    }
}

DrawTest::DrawTest() {
    // As in a scene, where the fonts' textures are made while their files are read.
    fonts.uploadTextures(device);
    graph.addPlugin(draw);
    resize(160, 100);
}

DrawTest::~DrawTest() {
    // The body of a destructor runs before the members go, so the flush comes while the targets
    // and lists still exist.
    device.flush();
}

void DrawTest::resize(uint32_t width, uint32_t height) {
    // The view points into both targets, so replacing them means renewing its pointers: the portal
    // ids below, the output target through aim().
    target = std::make_unique<RenderTarget>(device, width, height, PixelFormat::RGBA16F, PixelFormat::D32F);
    portalIds = std::make_unique<RenderTarget>(device, RenderTargetDesc{.width = width,
                                                                        .height = height,
                                                                        .colors = {{.format = PixelFormat::R8UI}},
                                                                        .samples = device.viewSamples()});
    view->portalIds = portalIds->colorTexture();
    // This returns to the single camera of lookAt, so a resize after lookWithEyes loses the eyes.
    aim();
}

void DrawTest::lookAt(Vec3 eye, Vec3 target) {
    m_eye = eye;
    m_target = target;
    aim();
}

namespace {

ViewCamera cameraAt(Vec3 eye, Vec3 target, float aspect) {
    // An eye looks along its +Y axis, with +Z up.
    const Vec3 forward = normalize(target - eye);
    // From (0, -4, 1.5) to the origin, forward is about (0, 0.94, -0.35) and right becomes (1, 0,
    // 0). The target must not lie straight above or below the eye, where the cross product is zero
    // and has no direction.
    const Vec3 right = normalize(cross(forward, Vec3(0, 0, 1)));
    return makePerspectiveCamera({quatFromBasis(right, forward, cross(right, forward)), eye, 1}, kFieldOfView, aspect);
}

} // namespace

void DrawTest::aim() {
    frame.camera = cameraAt(m_eye, m_target, float(target->width()) / float(target->height()));
    view->setCamera(target.get(), frame.camera);
}

void DrawTest::lookWithEyes(std::span<const Vec3> eyes, Vec3 target, Vec2u eyeSize) {
    m_eyeSize = eyeSize;
    // Comes before the cameras are made, because resize aims the view with the old one. Two eyes
    // of 100 pixels make a target 200 wide.
    resize(eyeSize.x * uint32_t(eyes.size()), eyeSize.y);
    std::vector<ViewEye> views;
    for (const Vec3& eye : eyes) {
        // The number of eyes placed so far gives the offset: with 100 pixels each, the second
        // covers x from 100 up to 200.
        const auto left = int32_t(eyeSize.x * views.size());
        views.push_back({{left, 0, left + int32_t(eyeSize.x), int32_t(eyeSize.y)},
                         cameraAt(eye, target, float(eyeSize.x) / float(eyeSize.y))});
    }
    // At least one eye is needed, as front() of an empty list is undefined.
    frame.camera = views.front().camera;
    if (views.size() == 1) {
        view->setCamera(this->target.get(), frame.camera);
    } else {
        // The culling camera is made from the first two eyes.
        view->setCameras(this->target.get(), views, makeCullCameraOfEyes(views[0].camera, views[1].camera),
                         views.front());
    }
}

Vec2 DrawTest::pixelOf(Vec3 point) const {
    // Device coordinates are spread over the whole target: at a width of 160, x = 0 lands on pixel
    // 80. This fits a camera that fills the target, not one of two eyes side by side. y is not
    // flipped, since -1 is the top row.
    const Vec3 device = projectPoint(frame.camera.viewProjection, point);
    return {(device.x + 1) / 2 * float(target->width()), (device.y + 1) / 2 * float(target->height())};
}

size_t DrawTest::coveredInEye(const PixelImage& image, uint32_t eye) const {
    size_t count = 0;
    for (uint32_t y = 0; y < m_eyeSize.y; ++y)
        for (uint32_t x = eye * m_eyeSize.x; x < (eye + 1) * m_eyeSize.x; ++x)
            count += image.at(x, y)[3] > 0.5f ? 1 : 0;
    return count;
}

DrawTest::EyeCoverage DrawTest::coverageOfEyes(Vec3 left, Vec3 right, Vec3 target, Vec2u eyeSize,
                                               const std::function<void()>& add, const std::function<void()>& clear,
                                               const std::string& screenshot) {
    EyeCoverage coverage;
    lookWithEyes(std::array{left}, target, eyeSize);
    add();
    coverage.alone = coveredInEye(renderScene(), 0);
    if (clear) clear();

    lookWithEyes(std::array{left, right}, target, eyeSize);
    // The first render emptied the lists, so the same content is added anew.
    add();
    const PixelImage image = renderScene();
    // The target now has the width of both eyes, so the screenshot shows the pair.
    savePng(this->image(), screenshot);
    if (clear) clear();
    for (uint32_t eye = 0; eye < coverage.both.size(); ++eye)
        coverage.both[eye] = coveredInEye(image, eye);
    return coverage;
}

void DrawTest::clearPortalIds() {
    auto context = device.beginRenderContext("ClearPortalIds");
    // Nothing is drawn in this pass; opening it with a clear is what sets the ids to 0.
    context->beginRenderPass(*portalIds, {.clear = ClearFlags::All, .clearColors = {ClearColor::integer(0)}});
    context->endRenderPass();
    device.submit(std::move(context));
}

PixelImage DrawTest::renderScene() {
    clearPortalIds();
    SceneViewList views{view};
    graph.collectDrawItems(views, frame);
    device.submit(graph.renderViews(views, frame));
    // Resources and lists are let go only after the graph has collected its items and its views
    // have been recorded and submitted.
    view->releaseFrameResources();
    graph.endFrame();
    draw.clear();
    clipping.clear();
    return readPixels(image());
}

PixelImage DrawTest::renderLogicalScreen() {
    clearPortalIds();
    auto context = device.beginRenderContext("LogicalScreen");
    context->bindTexture(device.textureSlot("portal_id"), portalIds->colorTexture());
    draw.upload(*context, frame);
    // The logical screen is as large as the target, so one logical unit is one pixel.
    draw.uploadLogicalGlyphCells(*context, {float(target->width()), float(target->height())});
    context->beginRenderPass(*target, {.clear = ClearFlags::All});
    clipping.bindClipSpaces(*context);
    draw.renderLayers(*context);
    draw.renderLogicalOverlay(*context);
    context->endRenderPass();
    draw.releaseGlyphCellBuffers();
    device.submit(std::move(context));
    draw.clear();
    clipping.clear();
    return readPixels(image());
}

} // namespace morvane::test
