#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/Namespaces.h"
#include "engine/core/memory/PoolAllocator.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/program/ProgramOptions.h"
#include "engine/math/Color.h"
#include "engine/math/Mat.h"
#include "engine/math/Pose.h"
#include "engine/render/ISceneGraphPlugin.h"
#include "engine/resource/ResRef.h"
#include "engine/shader/ShaderBranch.h"

namespace morvane {
class Material;
class Mesh;
class SceneView;
class Texture;
class ShaderProgram;
template <class Program>
class Technique;
} // namespace morvane

namespace zq {

/// What a caller asks to be drawn for one frame.
struct MeshRenderableDesc {
    /// A mesh built in memory, which then stands in for `mesh`.
    std::shared_ptr<const Mesh> meshData;
    ResRef<Mesh> mesh;
    /// What the mesh's material slots draw with, in their order, in place of the resources that the mesh's paths
    /// name: an imported mesh's materials live in memory only. When null, a mesh read from a file draws with the
    /// materials that it brought (`meshMaterials`).
    std::shared_ptr<const std::vector<ResRef<Material>>> materials;
    ResRef<Texture> lightmap;
    Pose pose;
    /// sRGB, with the share of the material's colour that they replace as alpha.
    std::array<color4, 4> colors = {};
    enum class TintMode : int32_t { None, First, PerSubmesh };
    TintMode tintMode = TintMode::None;
    bool shadowCaster = true;
    /// The highlight flags, or the kind of model.
    uint32_t tag = 0;
    /// A view that leaves the mesh out, as the picture that a camera takes leaves out the camera's own body; null
    /// for none.
    const SceneView* hiddenFrom = nullptr;
};

/// The block "Uniform_PerMesh"; data/shaders/render/Mesh.glfx is its twin.
struct PerMeshUniforms {
    Mat4 model;
    Mat4 modelAgain;
    Vec4 tint;
    int32_t one = 1;
    uint32_t objectIndex = 0;
    std::array<uint32_t, 2> unused0 = {};
    uint32_t tag = 0;
    std::array<uint32_t, 3> unused1 = {};
};
static_assert(sizeof(PerMeshUniforms) == 176);

/// What the GPU holds of a mesh.
struct MeshVertexIndexData {
    std::vector<std::byte> vertices;
    /// The index data as 32-bit words, whatever the index type; a partial last word is filled with zero bytes.
    std::vector<uint32_t> indices;
};

/// A mesh's vertices and indices on the GPU.
struct MeshBuffers {
    explicit MeshBuffers(const Mesh& mesh);

    /// Copies both buffers back, and waits for the GPU to do so. For saving and conversion, never for drawing.
    MeshVertexIndexData readBack() const;

    Buffer vertices;
    Buffer indices;
};

class ZqMeshRenderer;

/// One mesh for one frame. It draws each submesh with its material, in the passes that the materials ask for.
class ZqMeshRenderable : public Renderable {
public:
    ZqMeshRenderable(ZqMeshRenderer& renderer, MeshRenderableDesc desc);

    /// Whether the mesh and all its materials are loaded, and so whether it can draw this frame.
    bool prepare(const RenderFrameInfo& frame);
    /// What drawing a document's mesh asks of every submesh's program, before its material adds its own: nothing.
    void addDefines(ProgramDefines& defines) const {}

    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;
    void renderShadow(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                      RenderPass pass) override;
    uint64_t shadowKey() const override;

    const MeshRenderableDesc& desc() const { return m_desc; }
    const PerMeshUniforms& uniforms() const { return m_uniforms; }

private:
    /// The uniforms with the tint of one submesh.
    PerMeshUniforms uniformsOf(size_t submesh) const;
    bool bindGeometry(RenderCommandContext& context) const;
    void applyFacing(RenderCommandContext& context, const Material& material, bool culls) const;

    ZqMeshRenderer& m_renderer;
    MeshRenderableDesc m_desc;
    const Mesh* m_mesh = nullptr;
    std::shared_ptr<MeshBuffers> m_buffers;
    PerMeshUniforms m_uniforms;
    /// Null for a material that failed to load; such a submesh is not drawn.
    std::vector<const Material*> m_materials;
    /// The reference of each submesh's material, for the warning about one that is null.
    std::vector<Path> m_materialPaths;
    std::vector<const Technique<ShaderProgram>*> m_techniques;
    int m_perMeshSlot;
    int m_lightmapSlot;
};

/// Draws the meshes that the editor hands it each frame: imported models, camera nodes, controllers. It keeps no scene
/// of its own, only the GPU copies of the meshes that it drew lately. Main thread.
class ZqMeshRenderer : public ISceneGraphPlugin {
public:
    explicit ZqMeshRenderer(SceneGraph& graph);
    ~ZqMeshRenderer() override;

    /// Joins the graph's plug-ins; its owner calls it once, right after construction.
    void _onAddedToScene();

    /// For this frame only.
    ZqMeshRenderable& add(MeshRenderableDesc desc);
    /// Forgets what was added for a frame that was not drawn, so that the next frame draws only its own.
    void dropUndrawn() { m_renderables.clear(); }
    size_t renderableCount() const { return m_renderables.size(); }

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    /// Forgets the frame's renderables, and the copies of meshes that were not drawn.
    void onFrameEnd(RenderCommandContext& context) override;

    std::shared_ptr<MeshBuffers> buffersOf(const Mesh& mesh);
    /// Tells of a submesh left undrawn for want of its material, once for each material, however many frames draw it.
    void warnOfNullMaterial(const Path& path);

private:
    struct CachedBuffers {
        std::shared_ptr<MeshBuffers> buffers;
        bool used = true;
    };

    SceneGraph& m_graph;
    /// Listed among the memory pools for the diagnostics; the renderables come from the heap.
    PoolAllocator m_pool;
    std::vector<std::unique_ptr<ZqMeshRenderable>> m_renderables;
    std::unordered_map<uint64_t, CachedBuffers> m_buffers;
    std::unordered_set<std::string> m_warnedMaterials;
};

} // namespace zq
