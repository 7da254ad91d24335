/*
 * Collects one instance for each material sphere and draws a list of them as instanced geometry
 * without a vertex buffer. Materials must be registered before addSphere, which copies their
 * parameters into the instance. clearFrame sets the registrations aside so that drawAgain can
 * bring them back. drawSpheres works on whichever list it is given: render passes it the scene's,
 * and the logical screen's is left to the caller.
 */
#include "ui/render/MaterialSphereRenderer.h"

#include <algorithm>
#include <utility>

#include "engine/core/Assert.h"
#include "engine/draw/UiClippingSystem.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/view/SceneView.h"

namespace morvane {
namespace {

constexpr uint32_t kCubeVertices = 36;
/// Of the sphere against the box's smallest half extent.
constexpr float kSphereShare = 0.8f;

} // namespace

MaterialSphereRenderer::MaterialSphereRenderer(RenderDevice& device, UiClippingSystem* clipping)
    : Renderable(RenderableFlags::AlwaysVisible, passBits(RenderPass::Portal)),
      m_device(device),
      m_clipping(clipping),
      m_pending(device.programRegistry().loadShaderTechnique("MaterialSpherePortals")),
      m_instancesSlot(device.storageBufferSlot("Buffer_Instances")),
      m_lightsSlot(device.uniformBufferSlot("Uniform_MaterialSphere")) {}

void MaterialSphereRenderer::addSphere(const Pose& widgetPose, bool onLogicalScreen, const Aabb3f& box,
                                       uint64_t materialKey, uint16_t portalId, uint16_t clipIndex) {
    const auto found = materials.find(materialKey);
    if (!MORVANE_VERIFY(found != materials.end(), "Trying to display a material that was never registered.")) return;
    const float half = minComponent(box.size() / 2);
    const Vec3 centre = box.center();
    // A box of 4 by 2 by 6 around the origin has a half of 1, so the centre lies at z = -1 and the
    // scale is 0.8: the sphere spans z from -1.8 to -0.2.
    const Pose local{Quat(), {centre.x, centre.y, centre.z - half}, kSphereShare * half};
    (onLogicalScreen ? spheresLogical : spheres3d).push_back({widgetPose * local, found->second, portalId, clipIndex});
}

void MaterialSphereRenderer::clearFrame() {
    clearDrawn();
    // Moves the map out and leaves an empty one, so registrations for the next interface must come
    // after this call.
    m_drawnMaterials = std::exchange(materials, {});
}

void MaterialSphereRenderer::clearDrawn() {
    spheres3d.clear();
    spheresLogical.clear();
}

void MaterialSphereRenderer::drawAgain(const std::function<void()>& draw) {
    // The sphere lists are not swapped: what draw adds joins the spheres already there, unless
    // clearDrawn came first.
    std::swap(materials, m_drawnMaterials);
    draw();
    std::swap(materials, m_drawnMaterials);
}

void MaterialSphereRenderer::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    if (m_pending.valid()) m_technique = m_pending.get();
    if (!spheres3d.empty()) renderables.push_back(this);
}

void MaterialSphereRenderer::upload(RenderCommandContext& context, const RenderFrameInfo& frame) {
    if (m_clipping) m_clipping->uploadClipSpaces(context);
}

void MaterialSphereRenderer::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                                    RenderPass pass) {
    drawSpheres(context, std::max(view.eyeCount(), 1u), spheres3d);
}

void MaterialSphereRenderer::drawSpheres(RenderCommandContext& context, uint32_t eyes,
                                         const std::vector<MaterialSphereInstance>& list) {
    if (m_pending.valid()) m_technique = m_pending.get();
    // Returning on an empty list also avoids asking for a buffer of zero bytes below.
    if (list.empty() || !m_technique) return;
    // Made for this draw alone; the device keeps it until the GPU is done with it.
    const Buffer instances(m_device,
                           {.kind = BufferKind::ShaderStorage, .size = list.size() * sizeof(MaterialSphereInstance)},
                           list.data(), &context);
    context.setProgram(*m_technique);
    context.setVertexBuffer(nullptr, nullptr);
    context.bindBuffer(m_instancesSlot, &instances);
    if (m_clipping) m_clipping->bindClipSpaces(context);
    context.setUniforms(m_lightsSlot, lights);
    // Each sphere takes one instance per eye, while the buffer holds it once: 5 spheres for 2 eyes
    // make 10 instances over 5 records.
    context.draw(PrimitiveTopology::TriangleList, kCubeVertices, uint32_t(list.size()) * eyes);
}

} // namespace morvane
