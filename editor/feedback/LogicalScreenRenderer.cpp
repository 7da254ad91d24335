/*
 * Draws the desktop interface in one render pass, using view settings whose units are pixels.
 * There are two routes to the window. One draws into a separate logical target and then resolves
 * it onto the window with a full-screen strip; the other draws straight onto the window's colour,
 * with a depth target and a panel id target that are kept here and remade when the size changes.
 * Both routes go through the longer renderLogicalScreenPass, which fills the panel ids before the
 * draws that read them. The texture and uniform slots are looked up in _onAddedToScene, so that
 * has to run before any drawing.
 */
#include "editor/feedback/LogicalScreenRenderer.h"

#include "editor/feedback/GuiRenderingSystem.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/PrimitiveDrawSystem.h"
#include "engine/draw/UiClippingSystem.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/view/MainSceneView.h"
#include "engine/render/view/SettingsUniforms.h"
#include "ui/render/ColorPickerView.h"
#include "ui/render/MaterialSphereRenderer.h"
#include "ui/render/PanelShapes.h"
#include "ui/render/PatchRenderer.h"
#include "ui/render/Portals.h"
#include "ui/render/StampRenderer.h"

namespace morvane {
namespace {

const DependsOn<LogicalScreenRenderer, RenderDeviceSystem, PrimitiveDrawSystem, GuiRenderingSystem> dependencies;

// Four strip vertices make two triangles, which is enough for one quad.
constexpr uint32_t kStripVertices = 4;

} // namespace

LogicalScreenRenderer::LogicalScreenRenderer() = default;

LogicalScreenRenderer::~LogicalScreenRenderer() = default;

bool LogicalScreenRenderer::_onAddedToScene() {
    RenderDevice& device = *gRenderDevice;
    m_imageSlot = device.textureSlot("image_src");
    m_portalIdSlot = device.textureSlot("portal_id");
    m_settingsSlot = device.uniformBufferSlot("Uniform_Settings");
    // The load hands back a future, which is kept here; resolveOnto collects the technique from
    // it.
    m_pendingResolve = device.programRegistry().loadShaderTechnique("ResolveLogicalScreen");
    return true;
}

void LogicalScreenRenderer::_onRemovedFromScene() {
    // Both targets are made on demand, so a later resized draw finds null and creates them again.
    m_portalIds.reset();
    m_sharedDepthTarget.reset();
}

// Points on the screen have a negative y, since y is up from the top left corner. With a size of
// 200 by 100, the point (50, -25, 100) becomes 50 * 0.01 - 1 = -0.5, -25 * -0.02 - 1 = -0.5 and
// 100 * 0.002 = 0.2. Depth reaches 1 at z = 500. Both sides of `size` are divided by, so neither
// may be zero.
SettingsUniforms LogicalScreenRenderer::buildLogicalScreenSettings(const RenderFrameInfo& frame, Vec2 size) {
    SettingsUniforms settings = makeFrameUniforms(frame);
    // Pixels from the top left corner, y up, depth growing with z.
    const Mat4 screen{Vec4(2 / size.x, 0, 0, 0), Vec4(0, -2 / size.y, 0, 0), Vec4(0, 0, 0.002f, 0), Vec4(-1, -1, 0, 1)};
    ViewEyeUniforms& eye = settings.eyes[0];
    // The view adds no transform, so projection and viewProjection are the same matrix. It also
    // serves as pixelToClip, because positions are already in pixels.
    eye = {.projection = screen,
           .viewProjection = screen,
           .inverseViewProjection = inverse(screen),
           .pixelToClip = screen,
           .view = Mat4(),
           .inverseView = Mat4(),
           .position = {},
           .right = {1, 0, 0},
           .up = {0, 0, 1},
           .forward = {0, 1, 0},
           .nearPlane = 0,
           .farPlane = 1,
           .depthLinearization = {-0.5f, 0.5f},
           .viewportSize = size,
           .inverseViewportSize = Vec2(1) / size,
           .viewportOrigin = {},
           .depthRange = {0, 1},
           .orthographic = 1};
    settings.eyeCount = 1;
    // These repeat the eye's values in the block's own camera fields, so they must follow the
    // assignment of the eye.
    settings.cameraPosition = eye.position;
    settings.cameraRight = eye.right;
    settings.cameraUp = eye.up;
    settings.cameraForward = eye.forward;
    settings.viewSize = size;
    // With an environment present, the value from makeFrameUniforms stands.
    if (!frame.specularEnvironment.get()) settings.bgVisibility = 1;
    return settings;
}

// The reference holds until a call with another size or the removal from the scene, either of
// which destroys the target.
const RenderTarget& LogicalScreenRenderer::portalIdTarget(uint32_t width, uint32_t height) {
    if (!m_portalIds || m_portalIds->width() != width || m_portalIds->height() != height)
        // With the samples of the main view's portal ids, so that the shaders of panels read both alike.
        m_portalIds =
            std::make_unique<RenderTarget>(*gRenderDevice, RenderTargetDesc{.width = width,
                                                                            .height = height,
                                                                            .colors = {{.format = PixelFormat::R8UI}},
                                                                            .samples = gRenderDevice->viewSamples()});
    return *m_portalIds;
}

void LogicalScreenRenderer::renderLogicalScreenPass(const RenderTarget& target, const RenderTarget& portalIds,
                                                    const RenderFrameInfo& frame) {
    // Portals and panel shapes are dereferenced and must exist by now; the four drawers passed
    // with get() may be null, and the pass skips those.
    GuiRenderingSystem& gui = *GuiRenderingSystem::instance();
    renderLogicalScreenPass(target, portalIds, frame,
                            {*PrimitiveDrawSystem::instance()->primitiveDraw(), *gui.portals, *gui.panelShapes,
                             *UiClippingSystem::instance(), gui.colorPickerView.get(), gui.materialSphereRenderer.get(),
                             gui.stampRenderer.get(), gui.patchRenderer.get()});
}

void LogicalScreenRenderer::renderLogicalScreenPass(const RenderTarget& target, const RenderTarget& portalIds,
                                                    const RenderFrameInfo& frame, const LogicalScreenDrawers& drawers) {
    RenderDevice& device = *gRenderDevice;
    PrimitiveDraw& draw = drawers.draw;
    const Vec2 size{float(target.width()), float(target.height())};
    const SettingsUniforms settings = buildLogicalScreenSettings(frame, size);

    auto context = device.beginRenderContext("renderLogicalScreenPass");
    // This runs before the main pass begins because it fills `portalIds`, which the main pass then
    // binds as a texture to read.
    drawers.portals.renderLogicalScreenPrePass(*context, m_settingsSlot, settings, portalIds);
    draw.upload(*context, frame);
    draw.uploadLogicalGlyphCells(*context, size);
    if (drawers.colorPicker) drawers.colorPicker->upload(*context, frame);

    // Only depth is cleared, and only if the target has one; colour is kept so that the interface
    // lies over the picture already there. With reversed depth, a greater z is nearer.
    context->beginRenderPass(
        target, {.clear = target.depthTextureRaw() ? ClearFlags::Depth : ClearFlags::None, .reversedDepth = true});
    context->setUniforms(m_settingsSlot, settings);
    context->bindTexture(m_portalIdSlot, portalIds.colorTexture());
    drawers.clipping.bindClipSpaces(*context);
    drawers.portals.drawLogicalBackgrounds(*context);
    // The solid boxes of the widgets lie over the fills that come before them on their panel, and under the flat marks
    // on them, such as the selections of texts.
    drawers.shapes.draw(*context, drawers.shapes.early);
    // Patches inside portals go between the early shapes and those over solids, so moving this
    // call changes what covers what.
    if (drawers.patches) drawers.patches->drawLogicalList(*context, PatchRenderer::List::OverlayInPortal);
    drawers.shapes.draw(*context, drawers.shapes.overSolids);
    if (drawers.materialSpheres)
        drawers.materialSpheres->drawSpheres(*context, 1, drawers.materialSpheres->spheresLogical);
    draw.renderLayers(*context);
    if (drawers.colorPicker) drawers.colorPicker->drawOnScreen(*context);
    if (drawers.stamps) drawers.stamps->drawLogicalThumbnails(*context);
    drawers.portals.drawLogicalVarnish(*context);
    // The late shapes, the overlay patches and the logical overlay follow the varnish in this
    // order, which leaves them over the panels' contents.
    drawers.shapes.draw(*context, drawers.shapes.late);
    if (drawers.patches) drawers.patches->drawLogicalList(*context, PatchRenderer::List::Overlay);
    draw.renderLogicalOverlay(*context);
    context->endRenderPass();
    // Pairs with uploadLogicalGlyphCells, and comes after the last draws of the pass.
    draw.releaseGlyphCellBuffers();
    device.submit(std::move(context));
}

void LogicalScreenRenderer::blitLogicalScreen(const RenderFrameInfo& frame, const RenderTarget& windowTarget,
                                              const RenderTarget& logicalTarget, const RenderTarget& portalIdTarget) {
    // The pass submits its own context before the resolve records one, so the copy reads the
    // finished picture.
    renderLogicalScreenPass(logicalTarget, portalIdTarget, frame);
    resolveOnto(windowTarget, logicalTarget);
}

void LogicalScreenRenderer::resolveOnto(const RenderTarget& windowTarget, const RenderTarget& logicalTarget) {
    // The technique is kept in m_resolve, so later calls do not depend on the future still being
    // valid.
    if (m_pendingResolve.valid()) m_resolve = m_pendingResolve.get();
    // Until the technique is there, the window keeps what it held.
    if (!m_resolve) return;
    auto context = gRenderDevice->beginRenderContext("blitLogicalScreen");
    context->beginRenderPass(windowTarget);
    context->bindTexture(m_imageSlot, logicalTarget.colorTexture());
    context->setProgram(*m_resolve);
    // No vertex data is bound; the draw supplies only the vertex count.
    context->setVertexBuffer(nullptr, nullptr);
    context->draw(PrimitiveTopology::TriangleStrip, kStripVertices);
    context->endRenderPass();
    gRenderDevice->submit(std::move(context));
}

void LogicalScreenRenderer::blitLogicalScreenResized(const RenderFrameInfo& frame, const RenderTarget& windowTarget) {
    // The temporary target lives until the call returns, by which time the pass has been
    // submitted. No resolve technique is needed on this route.
    renderLogicalScreenPass(windowWithDepth(windowTarget), portalIdTarget(windowTarget.width(), windowTarget.height()),
                            frame);
}

void LogicalScreenRenderer::blitLogicalScreenResized(const RenderFrameInfo& frame, const RenderTarget& windowTarget,
                                                     const LogicalScreenDrawers& drawers) {
    renderLogicalScreenPass(windowWithDepth(windowTarget), portalIdTarget(windowTarget.width(), windowTarget.height()),
                            frame, drawers);
}

RenderTarget LogicalScreenRenderer::windowWithDepth(const RenderTarget& windowTarget) {
    const uint32_t width = windowTarget.width(), height = windowTarget.height();
    // Windows of different sizes drawn in turn would remake the depth on every call.
    if (!m_sharedDepthTarget || m_sharedDepthTarget->width() != width || m_sharedDepthTarget->height() != height) {
        m_sharedDepthTarget = std::make_unique<RenderTarget>(
            *gRenderDevice, RenderTargetDesc{.width = width, .height = height, .depth = {.format = PixelFormat::D32F}});
    }
    // Only the depth is owned here; the colour textures are the window's, so drawing into this
    // target changes the window directly. Having a depth also makes the pass clear it.
    return RenderTarget(*gRenderDevice, windowTarget.colorTextureList(), m_sharedDepthTarget->depthTextureRef());
}

} // namespace morvane
