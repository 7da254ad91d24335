/*
 * Draws a list of rounded boxes as six-vertex instances, read from a storage buffer that draw
 * fills anew at each call, so a list must stay filled until it has been drawn.
 */
#include "ui/render/PanelShapes.h"

#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"

namespace morvane {
namespace {

constexpr uint32_t kQuadVertices = 6;

} // namespace

PanelShapes::PanelShapes(RenderDevice& device)
    : m_device(device),
      m_pending(device.programRegistry().loadShaderTechnique("PanelShape")),
      m_instancesSlot(device.storageBufferSlot("Buffer_Instances")) {}

void PanelShapes::clearFrame() {
    early.clear();
    overSolids.clear();
    late.clear();
}

void PanelShapes::draw(RenderCommandContext& context, const std::vector<PanelShape>& shapes) {
    if (m_pending.valid()) m_technique = m_pending.get();
    // Without a technique the shapes are skipped, not queued for later, and an empty list makes no
    // buffer.
    if (shapes.empty() || !m_technique) return;
    // Made for this draw alone; the device keeps it until the GPU is done with it.
    const Buffer buffer(m_device, {.kind = BufferKind::ShaderStorage, .size = shapes.size() * sizeof(PanelShape)},
                        shapes.data(), &context);
    context.setProgram(*m_technique);
    context.setVertexBuffer(nullptr, nullptr);
    context.bindBuffer(m_instancesSlot, &buffer);
    // Three shapes make one draw of 3 instances with 6 vertices each, in list order.
    context.draw(PrimitiveTopology::TriangleList, kQuadVertices, uint32_t(shapes.size()));
}

} // namespace morvane
