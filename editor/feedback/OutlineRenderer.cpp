#include "editor/feedback/OutlineRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/view/SceneView.h"

namespace morvane {
namespace {

/// Vulkan's standard positions of four samples within a pixel.
constexpr Vec2 kSamplePositions[] = {{0.375f, 0.125f}, {0.875f, 0.375f}, {0.125f, 0.625f}, {0.625f, 0.875f}};
constexpr uint32_t kStripVertices = 4;

/// The block "Uniform_BruteForceOutline".
struct OutlineUniforms {
    uint32_t sampleCount = 0;
    float sampleRadius = 0;
};

} // namespace

std::vector<OutlineSample> buildOutlineSampleTable(float radius) {
    const int reach = int(std::ceil(radius));
    std::vector<OutlineSample> samples;
    for (int y = -reach; y <= reach; ++y) {
        for (int x = -reach; x <= reach; ++x) {
            if (x == 0 || y == 0) continue;
            for (int index = 0; index < 4; ++index) {
                const Vec2 offset = Vec2(0.5f) - (Vec2(float(x), float(y)) + kSamplePositions[index]);
                const float distance = length(offset);
                if (distance < radius) samples.push_back({x, y, index, distance});
            }
        }
    }
    std::ranges::sort(samples, {}, &OutlineSample::distance);
    return samples;
}

OutlineRenderer::OutlineRenderer(RenderDevice& device)
    : Renderable(RenderableFlags::AlwaysVisible, passBits(RenderPass::ObjectIdRead)),
      m_device(device),
      m_pending(device.programRegistry().loadShaderTechnique("BruteForceOutline")),
      m_samplesSlot(device.storageBufferSlot("Buffer_Samples")),
      m_uniformSlot(device.uniformBufferSlot("Uniform_BruteForceOutline")),
      m_sampleRadius(std::numeric_limits<float>::quiet_NaN()) {}

void OutlineRenderer::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    if (m_pending.valid()) m_technique = m_pending.get();
    renderables.push_back(this);
}

void OutlineRenderer::prepareView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame) {
    const float radius = frame.contentScale.y * outlineWidth;
    if (radius == m_sampleRadius) return;
    const std::vector<OutlineSample> samples = buildOutlineSampleTable(radius);
    // A table without samples still gets a buffer, of one record, so that the binding is never empty.
    const OutlineSample none;
    const size_t records = std::max<size_t>(samples.size(), 1);
    m_samples = Buffer(m_device, {.kind = BufferKind::ShaderStorage, .size = records * sizeof(OutlineSample)},
                       samples.empty() ? &none : samples.data(), &context);
    m_sampleCount = uint32_t(samples.size());
    m_sampleRadius = radius;
}

void OutlineRenderer::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                             RenderPass pass) {
    if (frame.hideEditorOverlays || !m_technique || m_samples.empty()) return;
    // The pass compares every pixel with its neighbours, which a software rasteriser feels, so it covers only the
    // pixels near what takes an outline.
    const Aabb3f outlined = view.drawnBounds(&Renderable::outlinedBounds);
    if (outlined.isEmpty()) return;
    // A sample counts from the cells up to the radius away, each of which the sample may lie anywhere in.
    const int reach = static_cast<int>(std::ceil(m_sampleRadius)) + 1;
    const std::vector<PixelRect> scissors = view.pixelsCovering(outlined, reach);
    if (!scissors.empty() && std::ranges::all_of(scissors, &PixelRect::empty)) return;

    context.bindBuffer(m_samplesSlot, &m_samples);
    context.setUniforms(m_uniformSlot, OutlineUniforms{m_sampleCount, m_sampleRadius});
    context.setProgram(*m_technique);
    context.setVertexBuffer(nullptr, nullptr);
    if (!scissors.empty()) context.setScissors(scissors);
    context.draw(PrimitiveTopology::TriangleStrip, kStripVertices, std::max(view.eyeCount(), 1u));
    // The draws after this one in the pass cover the eyes.
    if (!scissors.empty()) view.setViewports(context);
}

} // namespace morvane
