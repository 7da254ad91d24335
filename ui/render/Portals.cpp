#include "ui/render/Portals.h"

#include <algorithm>
#include <numeric>

#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/program/Program.h"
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

namespace {

uint16_t append(std::vector<PortalInstance>& portals, const PortalInstance& portal) {
    if (portals.size() >= Portals::kMaxPortals) return 0;
    portals.push_back(portal);
    return uint16_t(portals.size());
}

} // namespace

uint16_t Portals::addLogicalPortal(const PortalInstance& portal) {
    return append(portalsLogical, portal);
}

uint16_t Portals::addScenePortal(const PortalInstance& portal) {
    return append(portals3d, portal);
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

bool Portals::bind(RenderCommandContext& context, Step step, const Buffer& buffer) {
    if (buffer.empty()) return false;
    const ShaderTechnique* technique = m_techniques[size_t(step == Step::PanelDepth ? Step::Background : step)];
    if (!technique) return false;
    context.setProgram(*technique);
    context.setVertexBuffer(nullptr, nullptr);
    context.bindBuffer(m_instancesSlot, &buffer);
    return true;
}

void Portals::drawLogical(RenderCommandContext& context, Step step) {
    if (portalsLogical.empty() || !bind(context, step, m_bufferLogical)) return;
    context.draw(PrimitiveTopology::TriangleList, kQuadVertices, uint32_t(portalsLogical.size()));
}

void Portals::drawInScene(RenderCommandContext& context, Step step, const SceneView& view) {
    if (portals3d.empty() || !bind(context, step, m_buffer3d)) return;
    // On the logical screen the panels' order tells which lies in front. In the scene what a panel holds stands
    // behind its portal, which lies a little in front of the panel's middle, and is drawn after the background: the
    // pre-pass, the background and the varnish are hidden behind what stands before them, and write no depth, which
    // would hide what the panel holds. Once all is drawn the panels' depth is written, so that what is drawn later
    // behind them stays hidden.
    RenderState& states = context.renderState();
    states.depth = {.depthTestEnable = true,
                    .depthWriteEnable = step == Step::PanelDepth,
                    .depthCompare = CompareFunction::kLessEqual};
    if (step == Step::PanelDepth)
        for (BlendAttachment& attachment : states.blend.attachments)
            attachment.colorMask = 0;
    // Without depth, the portal drawn last keeps a pixel: the portals are drawn from the farthest to the nearest. A
    // panel's distance is that of its plane: a tooltip or a menu over the corner of its panel stands nearer than the
    // panel, though its middle may lie farther from the eyes than the panel's.
    const uint32_t eyes = std::max(view.eyeCount(), 1u);
    Vec3 viewer;
    for (const ViewEye& eye : view.eyes())
        viewer += eye.camera.eyePose.position / float(view.eyes().size());
    std::vector<float> planeDistance(portals3d.size());
    for (size_t index = 0; index < portals3d.size(); ++index) {
        const Mat4& frame = portals3d[index].transform;
        const Vec3 normal = transformVector(frame, Vec3::unitZ());
        planeDistance[index] = std::abs(dot(viewer - frame.translation(), normalize(normal)));
    }
    std::vector<uint32_t> order(portals3d.size());
    std::iota(order.begin(), order.end(), 0u);
    const auto farther = [&](uint32_t a, uint32_t b) {
        return planeDistance[a] != planeDistance[b] ? planeDistance[a] > planeDistance[b] : a < b;
    };
    std::ranges::sort(order, farther);
    for (const uint32_t index : order)
        context.draw(PrimitiveTopology::TriangleList, kQuadVertices, eyes, 0, index * eyes);
}

void Portals::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) {
    if (pass == RenderPass::PortalMask) drawInScene(context, Step::PrePass, view);
}

void Portals::beginPass(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) {
    if (pass == RenderPass::Portal) drawInScene(context, Step::Background, view);
}

void Portals::endPass(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) {
    if (pass != RenderPass::Portal) return;
    drawInScene(context, Step::Varnish, view);
    drawInScene(context, Step::PanelDepth, view);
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
        drawLogical(context, Step::PrePass);
    }
    context.endRenderPass();
}

void Portals::drawLogicalBackgrounds(RenderCommandContext& context) {
    drawLogical(context, Step::Background);
}

void Portals::drawLogicalVarnish(RenderCommandContext& context) {
    drawLogical(context, Step::Varnish);
}

} // namespace morvane
