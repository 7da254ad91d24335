/*
 * Uploads a sphere mesh once and draws it in the opaque pass with a shader variant chosen from the
 * frame's environment. The constructor only requests the technique; `collectRenderables` takes it
 * from the future, and until then `render` returns without drawing. The vertex format made in the
 * constructor ties the steps together: the buffer, the technique and the draw all use it.
 */
#include "editor/feedback/SkyRenderer.h"

#include <algorithm>

#include "engine/draw/UnitSphere.h"
#include "engine/formats/VertexFormat.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/lights/EnvironmentMaps.h"
#include "engine/render/view/SceneView.h"
#include "engine/xr/VrUtil.h"

namespace morvane {

SkyRenderer::SkyRenderer(RenderDevice& device)
    : Renderable(RenderableFlags::AlwaysVisible, passBits(RenderPass::Opaque)),
      m_format(VertexFormat("sky").addAttribute("a_position", DataType::kFloat, 3).finalize()) {
    const UnitSphere& sphere = unitSphere();
    // The indices are narrowed to 16 bits here, and `render` binds them as `kUnsignedShort`; the
    // two must change together.
    const std::vector<uint16_t> indices(sphere.triangles.begin(), sphere.triangles.end());
    auto context = device.beginRenderContext("updateGeometry");
    m_vertices = Buffer(device, {.kind = BufferKind::Array, .size = sphere.vertices.size() * sizeof(Vec3)},
                        sphere.vertices.data(), context.get());
    m_indices = Buffer(device, {.kind = BufferKind::ElementArray, .size = indices.size() * sizeof(uint16_t)},
                       indices.data(), context.get());
    device.submit(std::move(context));
    m_indexCount = uint32_t(indices.size());
    m_pending = device.programRegistry().loadShaderTechnique("SkyBackground", m_format);
}

void SkyRenderer::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    if (m_pending.valid()) m_technique = m_pending.get();
    renderables.push_back(this);
}

void SkyRenderer::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                         RenderPass pass) {
    // The headset's cameras show the room around the scene in place of the sky.
    if (!m_technique || (gVrUtil && gVrUtil->isPassthroughShown())) return;
    const bool latLong = isLatLongMap(frame.specularEnvironment);
    // The settings show the backdrop alone without an environment, or when they fade the image out entirely.
    const bool gradientOnly = !frame.specularEnvironment.get() || frame.bgVisibility == 1;
    BranchMask branches = 0;
    // The two bits are independent: a lat-long image at `bgVisibility` 1 sets both, and a frame
    // without an image can still ask for the gradient.
    if (latLong) branches |= branchMask(ShaderBranch::Lit_Dynamic);
    if (gradientOnly) branches |= branchMask(ShaderBranch::SolidColor);
    context.setProgram(*m_technique, branches);
    context.setVertexBuffer(&m_vertices, m_format);
    context.setIndexBuffer(&m_indices, DataType::kUnsignedShort);
    // One instance for each eye; a view that counts none still gets one.
    context.drawIndexed(PrimitiveTopology::TriangleList, m_indexCount, std::max(view.eyeCount(), 1u));
}

} // namespace morvane
