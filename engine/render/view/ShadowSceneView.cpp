#include "engine/render/view/ShadowSceneView.h"

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/reflect/RTTIBuilder.h"
#include "engine/render/view/SettingsUniforms.h"

namespace morvane {

namespace {
const Uses<ShadowSceneView, RenderDeviceSystem> uses;
} // namespace

MORVANE_REFLECT(ShadowSceneView, "ShadowSceneView") {
    // A view holds the render device's resources from its construction on: without a device there is none to make.
    type.factory([]() -> RTTIObject* { return gRenderDevice ? new ShadowSceneView() : nullptr; });
}

ShadowSceneView::ShadowSceneView()
    : SceneView(RenderableFlags::Visible | RenderableFlags::CastsShadow, passBits(RenderPass::Opaque)) {}

bool ShadowSceneView::drawsNothing() const {
    return !outputTarget() || outputTarget()->empty() || m_keepDrawnMap;
}

void ShadowSceneView::_renderView(RenderCommandContext& context, const SceneGraph& graph,
                                  const RenderFrameInfo& frame) {
    if (drawsNothing()) return;
    RenderTarget* target = outputTarget();
    context.markPass("shadow map");
    SettingsUniforms block;
    fillSettingsUniforms(frame, block);
    uploadSettings(context, block);

    context.beginRenderPass(*target,
                            {.clear = ClearFlags::All, .clearColors = {ClearColor(0, 0, 0, 1)}, .area = m_redrawn});
    setViewports(context);
    // The hooks run even without entries, so that renderers that draw shadows themselves can.
    drawPass(context, graph, frame, RenderPass::Opaque, true);
    context.endRenderPass();
    if (target->depthTextureRaw()) context.transitionTexture(*target->depthTextureRaw(), TextureState::ShaderReadOnly);
}

} // namespace morvane
