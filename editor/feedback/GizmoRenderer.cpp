/*
 * Draws two lists that other code fills during a frame, gizmo handles and preview lines, in the
 * gizmo pass. For both, collecting fetches the techniques and enters the renderer only when its
 * list has something in it. Handles are then sorted and uploaded for a view, while lines are
 * copied to a buffer already on collecting. Rendering takes its counts from the lists, so they
 * must stay unchanged from the upload until the draws are recorded.
 */
#include "editor/feedback/GizmoRenderer.h"

#include <algorithm>
#include <cstring>

#include "engine/formats/VertexFormat.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/view/SceneView.h"

namespace morvane {
namespace {

// Six faces of two triangles, three vertices each.
constexpr uint32_t kCubeVertices = 36;
constexpr size_t kReservedGizmos = 64;
constexpr size_t kReservedPreviewVertices = 32768;

/// The techniques load front first; the part behind the scene is drawn first.
enum Draw : size_t { Front, Hidden };

// Where a future is not valid, the technique keeps what it had, null at first, and `render` skips
// that step.
template <size_t N>
void resolve(std::array<Future<const ShaderTechnique*>, N>& pending,
             std::array<const ShaderTechnique*, N>& techniques) {
    for (size_t i = 0; i < N; ++i)
        if (pending[i].valid()) techniques[i] = pending[i].get();
}

} // namespace

// The order of the two techniques must match `Draw`, whose values index them.
GizmoRenderer::GizmoRenderer(RenderDevice& device)
    : Renderable(RenderableFlags::AlwaysVisible, passBits(RenderPass::Gizmo)),
      m_device(device),
      m_pending{device.programRegistry().loadShaderTechnique("GizmoOpaque"),
                device.programRegistry().loadShaderTechnique("GizmoBackOpaque")},
      m_instancesSlot(device.storageBufferSlot("Buffer_Instances")) {
    gizmos.reserve(kReservedGizmos);
}

// `kind` comes second here but last in the instance, whose field order the shaders rely on.
void GizmoRenderer::addInstance(const Pose& pose, int32_t kind, const std::array<float, 12>& params,
                                const Aabb3f& bound, uint32_t color, uint32_t hiddenColor) {
    gizmos.push_back({pose, params, bound.min, bound.max, color, hiddenColor, kind});
}

void GizmoRenderer::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    resolve(m_pending, m_techniques);
    if (!gizmos.empty()) renderables.push_back(this);
}

void GizmoRenderer::prepareView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame) {
    if (gizmos.empty() || view.eyes().empty()) return;
    // The view looks down -z: the farthest, with the lowest z, is drawn first.
    const Pose& viewFromWorld = view.eyes().front().camera.viewPose;
    // Sorts a copy, since the order holds for one view only and `gizmos` serves them all. Handles
    // at z -5 and -2 in the view are drawn in that order. The first eye decides for every eye of
    // the view.
    std::vector<GizmoInstance> sorted = gizmos;
    std::ranges::sort(sorted, {},
                      [&](const GizmoInstance& gizmo) { return viewFromWorld.transformPoint(gizmo.pose.position).z; });
    m_viewBuffer = Buffer(m_device, {.kind = BufferKind::ShaderStorage, .size = sorted.size() * sizeof(GizmoInstance)},
                          sorted.data(), &context);
}

void GizmoRenderer::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                           RenderPass pass) {
    if (frame.hideEditorOverlays || gizmos.empty() || m_viewBuffer.empty()) return;
    // One instance per handle and eye: 5 handles in a view with two eyes make 10. A view that
    // counts no eyes still draws each handle once.
    const uint32_t instances = uint32_t(gizmos.size()) * std::max(view.eyeCount(), 1u);
    for (Draw step : {Hidden, Front}) {
        if (!m_techniques[step]) continue;
        context.setProgram(*m_techniques[step]);
        context.setVertexBuffer(nullptr, nullptr);
        context.bindBuffer(m_instancesSlot, &m_viewBuffer);
        context.draw(PrimitiveTopology::TriangleList, kCubeVertices, instances);
    }
}

// `m_format` is declared before `m_pending` and so is set first, which matters because loading the
// techniques takes it. Its attributes, 12 and 4 bytes, fill the 16 of a `PreviewVertex`.
PrimitivePreview::PrimitivePreview(RenderDevice& device)
    : Renderable(RenderableFlags::AlwaysVisible, passBits(RenderPass::Gizmo)),
      m_device(device),
      m_format(VertexFormat("preview")
                   .addAttribute("a_position", DataType::kFloat, 3)
                   .addAttribute("a_color_srgb", DataType::kUnsignedInt, 1)
                   .finalize()),
      m_pending{device.programRegistry().loadShaderTechnique("PrimPreview", m_format),
                device.programRegistry().loadShaderTechnique("PrimPreviewBack", m_format)} {
    vertices.reserve(kReservedPreviewVertices);
}

void PrimitivePreview::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    resolve(m_pending, m_techniques);
    if (vertices.empty()) return;
    // A frame still in flight may be reading last frame's buffer, so every frame writes a new one, as large as the
    // largest so far. The device keeps the old one until its draws are done.
    const uint64_t bytes = std::max<uint64_t>(vertices.size() * sizeof(PreviewVertex), m_buffer.size());
    m_buffer = Buffer(m_device, {.kind = BufferKind::Array, .size = bytes, .flags = BufferFlags::HostVisible});
    // Only the current lines are copied: after a frame of 1000 vertices, one of 10 gets a buffer
    // of 16000 bytes and writes 160.
    std::memcpy(m_buffer.mapped(), vertices.data(), vertices.size() * sizeof(PreviewVertex));
    renderables.push_back(this);
}

void PrimitivePreview::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                              RenderPass pass) {
    for (Draw step : {Hidden, Front}) {
        if (!m_techniques[step]) continue;
        context.setProgram(*m_techniques[step]);
        context.setVertexBuffer(&m_buffer, m_format);
        context.draw(PrimitiveTopology::LineList, uint32_t(vertices.size()), std::max(view.eyeCount(), 1u));
    }
}

} // namespace morvane
