#include "editor/feedback/GridRenderer.h"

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

constexpr float kStartDistance = 15;
constexpr float kWidestLine = 0.015f, kThinnestLine = 0.0015f;
/// The grid reaches this far beyond the scene's bounds, then fades over a fifth more.
constexpr float kExtentMargin = 1.5f, kFadeOutShare = 1.2f;
constexpr Vec4 kEmptySceneExtent{0, 0, 1, 1.5f};

/// 1 over the lower half of an interval of length 1 around x = 0, easing to 0 at its ends.
float decadeFade(float x) {
    const float t = std::clamp(2 * std::abs(x) - 1, 0.0f, 1.0f);
    return 1 - t * t * (3 - 2 * t);
}

Vec3 xyz(Vec4 v) {
    return {v.x, v.y, v.z};
}

} // namespace

GridRenderer::GridRenderer(RenderDevice& device)
    : Renderable(RenderableFlags::AlwaysVisible, passBits(RenderPass::ObjectIdRead)),
      m_pendingTechnique(device.programRegistry().loadShaderTechnique("InfiniteGrid")),
      m_uniformSlot(device.uniformBufferSlot("Uniform_InfiniteGrid")) {
    setLevelDistance(kStartDistance);
}

void GridRenderer::setView(const Mat4& viewFromWorld, const Mat4& worldFromGrid) {
    m_rootTransform = worldFromGrid;
    uniforms.viewFromGrid = viewFromWorld * placement.value_or(worldFromGrid);
    uniforms.gridFromView = inverse(uniforms.viewFromGrid);
}

void GridRenderer::setLevelDistance(float distance) {
    // On the plane itself the finest decade that a float holds stands in for an infinitely fine one.
    const float level = std::log10(std::max(distance, std::numeric_limits<float>::min()));
    const float fine = std::floor(level), coarse = std::ceil(level);
    uniforms.levels = {std::pow(10.0f, -fine), std::pow(10.0f, -coarse), decadeFade(level - fine),
                       decadeFade(level - coarse)};
    const float coarseWidth = kThinnestLine + (kWidestLine - kThinnestLine) * (level - fine);
    uniforms.lineWidths = {kWidestLine, kWidestLine, coarseWidth, coarseWidth};
    m_levelDistance = distance;
}

void GridRenderer::fitExtent(const Aabb3f& box) {
    if (box.min.x == kInfinity && box.min.y == kInfinity && box.min.z == kInfinity) {
        uniforms.extent = kEmptySceneExtent;
        return;
    }
    const Vec3 origin = xyz(uniforms.origin);
    float radius = 0;
    for (uint32_t corner = 0; corner < 8; ++corner) {
        const Vec3 point{corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                         corner & 4 ? box.max.z : box.min.z};
        const Vec3 offset = point - origin;
        radius = std::max(radius, std::hypot(dot(xyz(uniforms.basis[0]), offset), dot(xyz(uniforms.basis[1]), offset)));
    }
    const float extent = std::pow(10.0f, std::ceil(2 * std::log10(kExtentMargin * radius)) / 2);
    uniforms.extent = {0, 0, extent, kFadeOutShare * extent};
}

void GridRenderer::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    if (m_pendingTechnique.valid()) m_technique = m_pendingTechnique.get();
    if (opacity > 0 && m_technique) renderables.push_back(this);
}

void GridRenderer::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                          RenderPass pass) {
    if (frame.hideEditorOverlays) return;
    GridUniforms drawn = uniforms;
    // The shader casts each pixel's ray through the view's first eye: the grid is placed in that eye's view, which is
    // the desktop's camera only in the desktop's own view, and a headset's left eye in the headset's.
    if (!view.eyes().empty()) {
        drawn.viewFromGrid = view.eyes().front().camera.viewPose.toMatrix() * placement.value_or(m_rootTransform);
        drawn.gridFromView = inverse(drawn.viewFromGrid);
    }
    const Vec3 viewer = xyz(drawn.gridFromView.columns[3]);
    const Vec4 plane = uniforms.basis[2];
    const float offset = dot(xyz(plane), xyz(uniforms.origin)) + plane.w * uniforms.origin.w;
    setLevelDistance(0.5f * std::abs(dot(xyz(plane), viewer) - offset));
    drawn.levels = uniforms.levels;
    drawn.lineWidths = uniforms.lineWidths;

    if (infinite) drawn.extent = {};
    if (lineWidth) drawn.lineWidths = Vec4(*lineWidth);
    drawn.lineColor.a *= opacity;
    drawn.baseColor.a *= opacity;
    context.setProgram(*m_technique);
    context.setVertexBuffer(nullptr, nullptr);
    context.setUniforms(m_uniformSlot, drawn);
    context.draw(PrimitiveTopology::TriangleStrip, 4, std::max(view.eyeCount(), 1u));
}

} // namespace morvane
