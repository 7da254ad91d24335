#pragma once

#include "engine/core/async/Future.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/program/Technique.h"
#include "engine/render/ISceneGraphPlugin.h"

namespace morvane {

class RenderDevice;
class VertexFormat;

/// Draws the background of the scene views: the backdrop gradient or the environment image, on a sphere at infinity
/// behind everything else. It draws every frame, except while the headset shows its cameras' view behind the scene.
/// Main thread.
class SkyRenderer : public ISceneGraphPlugin, public Renderable {
public:
    explicit SkyRenderer(RenderDevice& device);

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;

private:
    const VertexFormat* m_format;
    Buffer m_vertices;
    Buffer m_indices;
    uint32_t m_indexCount = 0;
    Future<const ShaderTechnique*> m_pending;
    const ShaderTechnique* m_technique = nullptr;
};

} // namespace morvane
