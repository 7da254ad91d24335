#include "ui/render/Portals.h"

#include <algorithm>

#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/view/SceneView.h"
#include "engine/render/view/SettingsUniforms.h"

namespace morvane {
namespace {

constexpr const char* kPortalTechniques[] = {"PortalPrePass", "PortalBackground", "PortalVarnish"};
constexpr uint32_t kQuadVertices = 6;
constexpr size_t kReservedPortals = 254;

} // namespace

Portals::Portals(RenderDevice& device)
    : Renderable(RenderableFlags::AlwaysVisible, passBits(RenderPass::PortalMask, RenderPass::Portal)),
      m_device(device),
      m_instancesSlot(device.storageBufferSlot("Buffer_Instances")) {
    portals3d.reserve(kReservedPortals);
    for (const char* name : kPortalTechniques)
        m_pending.push_back(device.programRegistry().loadShaderTechnique(name));
}

uint16_t Portals::addLogicalPortal(const PortalInstance& portal) {
    if (portalsLogical.size() >= kMaxPortals) return 0;
    portalsLogical.push_back(portal);
    return uint16_t(portalsLogical.size());
}

void Portals::clearFrame() {
    portals3d.clear();
    portalsLogical.clear();
}

void Portals::resolve() {
    for (Future<const ShaderTechnique*>& pending : m_pending)
        m_techniques.push_back(pending.get());
    m_pending.clear();
}

void Portals::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    resolve();
    if (!portals3d.empty()) renderables.push_back(this);
}

void Portals::upload(RenderCommandContext& context, const RenderFrameInfo& frame) {
    if (portals3d.empty()) return;
    m_buffer3d =
        Buffer(m_device, {.kind = BufferKind::ShaderStorage, .size = portals3d.size() * sizeof(PortalInstance)},
               portals3d.data(), &context);
}

void Portals::draw(RenderCommandContext& context, Step step, const Buffer& buffer, size_t count, uint32_t eyes) {
    if (count == 0 || buffer.empty()) return;
    const ShaderTechnique* technique = m_techniques[size_t(step)];
    if (!technique) return;
    context.setProgram(*technique);
    context.setVertexBuffer(nullptr, nullptr);
    context.bindBuffer(m_instancesSlot, &buffer);
    context.draw(PrimitiveTopology::TriangleList, kQuadVertices, uint32_t(count) * eyes);
}

void Portals::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) {
    if (pass == RenderPass::PortalMask)
        draw(context, Step::PrePass, m_buffer3d, portals3d.size(), std::max(view.eyeCount(), 1u));
}

void Portals::beginPass(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) {
    if (pass == RenderPass::Portal)
        draw(context, Step::Background, m_buffer3d, portals3d.size(), std::max(view.eyeCount(), 1u));
}

void Portals::endPass(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) {
    if (pass == RenderPass::Portal)
        draw(context, Step::Varnish, m_buffer3d, portals3d.size(), std::max(view.eyeCount(), 1u));
}

void Portals::renderLogicalScreenPrePass(RenderCommandContext& context, int settingsSlot,
                                         const SettingsUniforms& settings, const RenderTarget& portalIdTarget) {
    if (!m_pending.empty()) resolve();
    m_bufferLogical =
        portalsLogical.empty()
            ? Buffer()
            : Buffer(m_device,
                     {.kind = BufferKind::ShaderStorage, .size = portalsLogical.size() * sizeof(PortalInstance)},
                     portalsLogical.data(), &context);
    context.beginRenderPass(portalIdTarget, {.clear = ClearFlags::All, .clearColors = {ClearColor::integer(0)}});
    if (!portalsLogical.empty()) {
        context.setUniforms(settingsSlot, settings);
        draw(context, Step::PrePass, m_bufferLogical, portalsLogical.size(), 1);
    }
    context.endRenderPass();
}

void Portals::drawLogicalBackgrounds(RenderCommandContext& context) {
    draw(context, Step::Background, m_bufferLogical, portalsLogical.size(), 1);
}

void Portals::drawLogicalVarnish(RenderCommandContext& context) {
    draw(context, Step::Varnish, m_bufferLogical, portalsLogical.size(), 1);
}

} // namespace morvane
