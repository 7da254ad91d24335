/*
 * Turns the render-target debug mode into one instanced draw in the alpha pass. The constructor
 * starts the program loads, the first collectRenderables stores their results, and each call
 * decides whether the object joins the frame; render then picks the program by mode.
 */
#include "apps/formwell/RenderTargetDebugger.h"

#include <algorithm>

#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/view/SceneView.h"

namespace zq {
namespace {

// Four vertices of a strip make two triangles, enough for one rectangle.
constexpr uint32_t kStripVertices = 4;

} // namespace

RenderTargetDebugger::RenderTargetDebugger(RenderDevice& device)
    : Renderable(RenderableFlags::AlwaysVisible, passBits(RenderPass::Alpha)) {
    // Its bounds stay empty: it covers the view, not a place in it.
    for (size_t mode = 0; mode < kTechniques.size(); ++mode)
        m_pending[mode] = device.programRegistry().loadShaderProgram(kTechniques[mode]);
}

void RenderTargetDebugger::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    if (!m_resolved) {
        // A technique that failed to load leaves its mode drawing nothing.
        for (size_t mode = 0; mode < m_pending.size(); ++mode) {
            Try<const ShaderProgram*> loaded = m_pending[mode].getTry();
            m_programs[mode] = loaded.hasValue() ? loaded.value() : nullptr;
        }
        // Set once all the results are taken, so the futures are read a single time and a failed
        // technique is not tried again.
        m_resolved = true;
    }
    if (frame.renderTargetDebugMode != RenderTargetDebugMode::Off) renderables.push_back(this);
}

const ShaderProgram* RenderTargetDebugger::programOf(RenderTargetDebugMode mode) const {
    // The mode's number is the index into kTechniques, so their orders must agree: 2 gives
    // "DebugObjectRT", while 4 or more falls outside the array and gives null.
    const auto index = static_cast<size_t>(mode);
    return index < m_programs.size() ? m_programs[index] : nullptr;
}

void RenderTargetDebugger::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                                  RenderPass pass) {
    const ShaderProgram* program = programOf(frame.renderTargetDebugMode);
    if (!program) return;
    context.setProgram(program);
    context.setVertexBuffer(nullptr, nullptr);
    // One instance for each eye: two eyes make two instances of four vertices, and a view that
    // reports no eyes still gets one.
    context.draw(PrimitiveTopology::TriangleStrip, kStripVertices, std::max(view.eyeCount(), 1u));
}

} // namespace zq
