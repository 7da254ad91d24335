#include "editor/camera/CameraHoverPreview.h"

#include <cmath>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/render/view/MainSceneView.h"
#include "ui/widgets/ZoneGui.h"
#include "ui/widgets/basic/Leaves.h"

namespace zq {

namespace {

constexpr float kImageRounding = 28;
/// A picture of the scene through a camera has no gizmos, and none of the panels and handles that float in the scene
/// or stand in the room.
constexpr PassMask kPreviewPasses =
    kAllPasses & ~passBits(RenderPass::Gizmo, RenderPass::Logical, RenderPass::PortalMask, RenderPass::Portal);

} // namespace

ViewCamera cameraNodeView(const CameraConfig& config, const Pose& sceneFromCamera) {
    const Mat4 projection = config.projectionMatrix();
    const bool perspective = config.camType != CameraType::Orthographic;
    return makeViewCamera(perspective, config.near(), config.far(), sceneFromCamera, projection, projection);
}

CameraHoverPreview::CameraHoverPreview() = default;

CameraHoverPreview::~CameraHoverPreview() = default;

void CameraHoverPreview::render(const ViewCamera& camera, float aspect, NodeRef shown) {
    // A picture needs a width.
    if (!std::isfinite(aspect) || aspect <= 0) return;
    m_requested = true;
    m_camera = camera;
    m_shown = shown;
    if (aspect != m_aspect) {
        m_aspect = aspect;
        rebuild();
    }
    if (m_view && m_target) m_view->setCamera(m_target.get(), m_camera);
}

void CameraHoverPreview::rebuild() {
    if (!gRenderDevice) return;
    const auto width = static_cast<uint32_t>(m_aspect * float(kTargetHeight));
    // The old target stays alive as long as a frame in flight holds it.
    m_target = std::make_shared<RenderTarget>(
        *gRenderDevice,
        RenderTargetDesc{.width = std::max(width, 1u),
                         .height = kTargetHeight,
                         .colors = {{.format = PixelFormat::SRGB8A8, .usageFlags = TextureUsage::CopySource}},
                         .depth = {.format = PixelFormat::D32F}});
    // Drawn as the main views draw, with the device's `viewSamples`, less the passes of what floats over the scene.
    m_view = std::make_shared<MainSceneView>(
        MainSceneViewSettings{.colorFormat = PixelFormat::RGBA16F, .depthFormat = PixelFormat::D32F});
    m_view->passMask &= kPreviewPasses;
}

void CameraHoverPreview::draw(const std::function<void()>& onPress) const {
    Texture* texture = m_target ? m_target->colorTexture() : nullptr;
    if (!texture) return;
    zgui::gui().add(zgui::Image{.picture = {.texture = texture},
                                .rounding = kImageRounding,
                                .hittable = bool(onPress),
                                .onClick = onPress,
                                .zone = {.width = m_aspect * kImageHeight, .height = kImageHeight}});
}

const SceneView* CameraHoverPreview::view() const {
    return m_view.get();
}

std::shared_ptr<SceneView> CameraHoverPreview::takeRequestedView() {
    if (!std::exchange(m_requested, false) || !m_target) return nullptr;
    return m_view;
}

} // namespace zq
