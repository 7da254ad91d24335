#pragma once

#include <array>
#include <vector>

#include "engine/core/async/Future.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/program/Technique.h"
#include "engine/math/Aabb.h"
#include "engine/math/Pose.h"
#include "engine/render/ISceneGraphPlugin.h"

namespace morvane {

class RenderDevice;

/// One handle of the transform gizmo, as the shaders read it from "Buffer_Instances".
struct GizmoInstance {
    Pose pose;
    std::array<float, 12> params = {};
    Vec3 boundMin;
    Vec3 boundMax;
    /// Packed sRGB: in front of the scene, and where the scene hides it.
    uint32_t color = 0;
    uint32_t hiddenColor = 0;
    /// An `SdFuncType`, often one of the `Handle` shapes.
    int32_t kind = 0;
};
static_assert(sizeof(GizmoInstance) == 116);

/// Draws the gizmo's handles, each a signed-distance shape ray cast inside a cube, far to near in every view. The list
/// lasts one frame. Main thread.
class GizmoRenderer : public ISceneGraphPlugin, public Renderable {
public:
    explicit GizmoRenderer(RenderDevice& device);

    std::vector<GizmoInstance> gizmos;

    void addInstance(const Pose& pose, int32_t kind, const std::array<float, 12>& params, const Aabb3f& bound,
                     uint32_t color, uint32_t hiddenColor);
    void clearFrame() { gizmos.clear(); }

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    void prepareView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame) override;
    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;

private:
    RenderDevice& m_device;
    std::array<Future<const ShaderTechnique*>, 2> m_pending;
    std::array<const ShaderTechnique*, 2> m_techniques = {};
    int m_instancesSlot;
    Buffer m_viewBuffer;
};

/// One end of a preview line.
struct PreviewVertex {
    Vec3 position;
    /// Packed sRGB.
    uint32_t color = 0;
};
static_assert(sizeof(PreviewVertex) == 16);

/// Draws lines that preview primitives, two vertices each, solid in front of the scene and faint behind it. The list
/// lasts one frame; the buffer is new every frame, and never smaller than the last. Main thread.
class PrimitivePreview : public ISceneGraphPlugin, public Renderable {
public:
    explicit PrimitivePreview(RenderDevice& device);

    std::vector<PreviewVertex> vertices;

    void clearFrame() { vertices.clear(); }
    /// The size of the buffer that the lines go through, in bytes.
    uint64_t bufferSize() const { return m_buffer.size(); }

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;

private:
    RenderDevice& m_device;
    const VertexFormat* m_format;
    std::array<Future<const ShaderTechnique*>, 2> m_pending;
    std::array<const ShaderTechnique*, 2> m_techniques = {};
    Buffer m_buffer;
};

} // namespace morvane
