#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/async/Future.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/program/Technique.h"
#include "engine/math/Mat.h"
#include "engine/render/ISceneGraphPlugin.h"

namespace morvane {

class RenderDevice;
class UiClippingSystem;

/// One placed patch, as the technique reads it from "Buffer_Instances".
struct PatchInstance {
    /// Patch space to world, column-major.
    Mat4 model;
    /// Packed RGBA8, red in the low byte: the face and the rim.
    uint32_t colorA = 0;
    uint32_t colorB = 0;
    uint32_t patchId = 0;
    /// The portal id shifted left by 8; the low byte is 0xFF when the matrix mirrors the patch.
    uint32_t flags = 0;
    std::array<float, 4> shadingParameters{};
    Vec3 shadingVector;
    float unused = 0;
    /// Of the UI clipping system's clip spaces, or 0xFFFF for none.
    uint32_t clipIndex = 0xFFFF;
};
static_assert(sizeof(PatchInstance) == 116);

/// The ids of the library that `createPatchLibrary` registers, in its order.
enum class Patch : uint32_t {
    Square,
    CornerFill,
    EdgeFillet,
    CornerFillet1,
    CornerFillet2,
    CornerFillet4,
    CornerFillet8,
    CornerFillet16,
    CircularCornerFill,
    ShallowCornerFillet,
    ShallowEdgeFillet,
    Hemisphere,
    Disc,
    Cylinder,
};
inline constexpr uint32_t kLibraryPatchCount = 14;

/// Draws the solid shapes of the interface as instances of a fixed library of patches, each tessellated once into a
/// grid of 16 by 16 vertices that lives on the GPU. The instances of a frame go into one of four lists by pass and
/// portal, and each list is one draw: instanced over the full grid in the scene views, and on the flat screen, where a
/// software rasteriser would spend its time on triangles smaller than a pixel, over each instance's coarse triangles.
/// Main thread.
class PatchRenderer : public ISceneGraphPlugin, public Renderable {
public:
    static constexpr uint32_t kGridSide = 16;
    static constexpr uint32_t kVerticesPerPatch = kGridSide * kGridSide;
    static constexpr uint32_t kMaxPatches = 1024;
    static constexpr uint32_t kGridIndexCount = (kGridSide - 1) * (kGridSide - 1) * 6;

    /// The lists, by the pass and portal of their instances.
    enum class List { Portal, Logical, OverlayInPortal, Overlay };

    PatchRenderer(RenderDevice& device, UiClippingSystem* clipping);
    ~PatchRenderer() override;

    void createPatchLibrary();
    /// Control points P[0][0..3] first; s runs along the first index.
    uint32_t registerBezierPatch(const std::array<Vec3, 16>& points);
    struct SurfacePoint {
        Vec3 position;
        Vec3 normal;
    };
    uint32_t registerParametricPatch(const std::function<SurfacePoint(float u, float v)>& surface);
    /// Each holds `kVerticesPerPatch` entries in Morton order. Returns the new patch's id.
    uint32_t appendPatchVertices(std::span<const Vec3> positions, std::span<const Vec3> normals,
                                 std::span<const Vec2> uvs);
    uint32_t patchCount() const { return m_patchCount; }

    /// Into the list of the pass and portal; passes other than `Portal`, `Logical` and `Overlay` are reported and use
    /// the first list.
    void addInstance(RenderPass pass, uint32_t patchId, uint32_t portal, Vec3 shadingVector,
                     const std::array<float, 4>& shadingParameters, uint32_t colorA, uint32_t colorB, const Mat4& model,
                     bool inverted, uint32_t clipIndex);
    const std::vector<PatchInstance>& instances(List list) const { return m_instanceLists[size_t(list)].instances; }

    /// With the program set on the context and the view block bound. Does nothing for an empty list.
    void drawInstanceList(RenderCommandContext& context, uint32_t viewCount, const Buffer* instances,
                          uint32_t instanceCount);
    /// A flat-screen list, in a pass of the logical screen, with its view block and portal ids bound; its instance
    /// buffer comes from `upload`, or is made here when the scene graph did not collect this frame.
    void drawLogicalList(RenderCommandContext& context, List list);

    /// Empties the lists; the application calls it after every frame.
    void clearFrame();

    /// Every draw uses the wireframe program.
    bool wireframe = false;
    /// How far, in pixels, a curved outline on the flat screen may fall inside its patch's full grid. A patch of the
    /// library that lies within it at its size on screen is drawn with its coarse triangles; at 0 every patch takes its
    /// full grid.
    float maxOutlineError = 0.5f;
    /// The longest step, in pixels, that the coarse triangles may take across a patch's profile on the flat screen: the
    /// line between a face and its rim moves by at most that.
    float maxProfileStep = 1;

    const std::vector<Vec3>& positions() const { return m_positions; }
    const std::vector<Vec3>& normals() const { return m_normals; }
    const std::vector<Vec2>& uvs() const { return m_uvs; }
    const std::vector<uint32_t>& gridIndices() const { return m_gridIndices; }
    /// The triangles of the instance on the flat screen, as Morton indices into its patch's grid: the coarse list of
    /// its patch where that keeps its outline within `maxOutlineError`, else the full grid.
    std::span<const uint32_t> flatScreenTriangles(const PatchInstance& instance) const;

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    void upload(RenderCommandContext& context, const RenderFrameInfo& frame) override;
    void onFrameEnd(RenderCommandContext& context) override;
    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;
    /// First in its pass, whatever the camera.
    float sortDepth(RenderPass pass, const ViewCamera& camera) const override { return -1; }

private:
    struct InstanceList {
        std::vector<PatchInstance> instances;
        std::unique_ptr<Buffer> buffer;
        /// On the flat screen: every instance's triangles, in the order of the instance buffer.
        std::unique_ptr<Buffer> indices;
        uint32_t indexCount = 0;
    };
    /// An axis of a patch's grid: x, the columns, or y, the rows.
    enum class GridAxis { None, Columns, Rows };
    /// How the flat screen may draw a library patch. Its coarse lists keep fewer lines of the grid along its outline,
    /// where it turns a quarter circle, at four levels from its ends alone to the full grid, and across its profile,
    /// where it falls from its face to its rim and its shading turns from colour A to colour B, at two; what runs
    /// straight keeps only its ends. The lists lie outline level first.
    struct CoarseGrid {
        struct Range {
            uint32_t first = 0;
            uint32_t count = 0;
        };
        std::array<Range, 8> lists;
        GridAxis outline = GridAxis::None;
        GridAxis profile = GridAxis::None;
    };

    void resolvePrograms();
    void bindPatchData(RenderCommandContext& context, uint32_t viewCount, const Buffer& instances);
    void uploadVertices(RenderCommandContext& context);
    void uploadList(RenderCommandContext& context, InstanceList& list, bool flatScreen);
    void uploadFlatScreenIndices(RenderCommandContext& context, InstanceList& list,
                                 std::span<const PatchInstance> ordered);
    /// The round axis keeps its full grid; an axis named nowhere runs straight and keeps only its ends.
    void addCoarseGrid(GridAxis outline, GridAxis profile, GridAxis round = GridAxis::None);
    bool turnsAwayFromFlatScreen(const PatchInstance& instance, std::span<const uint32_t> triangles) const;
    /// The coarsest levels whose outline and whose steps across the profile stay within the limits on the flat screen.
    size_t outlineLevel(const PatchInstance& instance) const;
    size_t profileLevel(const PatchInstance& instance, GridAxis profile) const;

    RenderDevice& m_device;
    UiClippingSystem* m_uiClipping;
    std::array<Future<const ShaderTechnique*>, 3> m_pending;
    const ShaderTechnique* m_opaque = nullptr;
    const ShaderTechnique* m_inPortal = nullptr;
    const ShaderTechnique* m_wireframe = nullptr;
    int m_globalsSlot;
    int m_instancesSlot;
    int m_positionsSlot;
    int m_normalsSlot;
    int m_uvsSlot;
    std::vector<uint32_t> m_gridIndices;
    Buffer m_indexBuffer;
    /// By patch id, for the library's patches.
    std::vector<CoarseGrid> m_coarseGrids;
    std::vector<uint32_t> m_coarseIndices;
    uint32_t m_patchCount = 0;
    std::vector<Vec3> m_positions;
    std::vector<Vec3> m_normals;
    std::vector<Vec2> m_uvs;
    uint64_t m_uploadedVertexCount = 0;
    Buffer m_positionBuffer;
    Buffer m_normalBuffer;
    Buffer m_uvBuffer;
    std::array<InstanceList, 4> m_instanceLists;
};

} // namespace morvane
