#pragma once

#include <memory>
#include <vector>

#include "engine/gpu/Buffer.h"
#include "engine/math/Pose.h"
#include "engine/render/ISceneGraphPlugin.h"
#include "sculpt/convert/SculptMeshExtraction.h"

namespace morvane {

class RenderDevice;
class ShaderProgram;
class VertexFormat;

/// How the debugger draws its mesh; the technique "SculptMeshDraw" shades by the same numbers.
enum class SculptMeshVisualization : uint32_t { Off, Wireframe, VertexColor, Normals, Lit };

/// One extracted and repaired sculpt mesh, drawn in the opaque pass of the views of the scene graph that holds it, in
/// the visualisation that its owner sets. Main thread.
class SculptMesh::Debugger final : public ISceneGraphPlugin, public Renderable {
public:
    /// Uploads the mesh; `meshPose` places its voxels in the scene.
    Debugger(RenderDevice& device, const MeshPosNormalColor& mesh, const Pose& meshPose);

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;

    SculptMeshVisualization visualization = SculptMeshVisualization::Wireframe;
    /// Where the scene stands in the world of the view that shows it, composed before the mesh's pose: where the hands
    /// carried it while the headset shows it, else the identity.
    Pose viewPose;

    static const VertexFormat* vertexFormat();

private:
    void drawTriangles(RenderCommandContext& context, const SceneView& view, const Buffer& indices,
                       SculptMeshVisualization mode);

    Pose m_meshPose;
    /// In pairs: entry j of both is one draw. None for a mesh without triangles.
    std::vector<std::shared_ptr<Buffer>> m_vertexBuffers;
    std::vector<std::shared_ptr<Buffer>> m_indexBuffers;
    const ShaderProgram* m_program;
    int m_uniformSlot;
};

} // namespace morvane
