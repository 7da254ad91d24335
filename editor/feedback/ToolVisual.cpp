/*
 * Draws the active tool's shapes and stamp grids as instanced cubes, and makes the distance
 * texture that the stamp grids are cast through. Within a frame the lists are filled first,
 * `collectRenderables` registers the object, `upload` copies the lists to buffers and places the
 * stamp, `render` picks techniques by pass and mode, and `onFrameEnd` drops the buffers. `upload`
 * also writes the stamp's fields of `uniforms`, so it has to run before `render` sends that block.
 */
#include "editor/feedback/ToolVisual.h"

#include <algorithm>
#include <limits>

#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/Texture.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/math/Morton.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/view/SceneView.h"

namespace morvane {
namespace {

// A cube's 6 faces of 2 triangles of 3 vertices, drawn without an index buffer.
constexpr uint32_t kCubeVertices = 36;
constexpr uint32_t kAlphaShift = 24;
constexpr size_t kReservedShapes = 64;

/// Points the rays at the part of the stamp's grid that its texture holds. The instances' unit cube is the stamp's
/// cube from -1 to 1, which covers the middle half of the grid as the brush stamps it; rays stay within the cells that
/// a dab may change.
bool placeStampTexture(const StampTexture& stamp, ToolVisualUniforms& uniforms) {
    const float size = float(stamp.gridSize);
    // Whole numbers are cell centres, hence the half cell. For a grid of 64, a unit is 32 cells
    // and the cube's origin lies at 15.5, the lower face of cell 16; the cube's far side is at
    // 47.5.
    const float cellsPerUnit = size / 2, cellAtOrigin = size / 4 - 0.5f;
    const auto unitOf = [&](Vec3 cell) { return (cell - Vec3(cellAtOrigin)) / cellsPerUnit; };
    const Aabb3f dabCells{Vec3(size / 4), Vec3(3 * size / 4)};
    const Aabb3f held = Aabb3f{Vec3(stamp.box.min), Vec3(stamp.box.max)}.intersection(dabCells);
    // The uniforms keep their earlier values here, so the caller must not draw grids after a false
    // result.
    if (held.isEmpty()) return false;
    uniforms.stampCastMin = unitOf(held.min);
    uniforms.stampCastMax = unitOf(held.max);
    // The texture's first texel is the cell `box.min`, not cell 0. In a grid of 64 with `box.min`
    // at 10, the cube's origin falls on texel 5.5.
    uniforms.stampTexelOrigin = Vec3(cellAtOrigin) - Vec3(stamp.box.min);
    uniforms.stampTexelsPerUnit = cellsPerUnit;
    return true;
}

/// 255 times a distance in cells, truncated towards zero. Distances too far for 16 bits, as those of unsolved cells,
/// read as the farthest that a texel holds.
int16_t texelOf(float distance) {
    constexpr float kFarthest = std::numeric_limits<int16_t>::max();
    const float scaled = 255 * distance;
    // Written as a negation so that NaN enters this branch too and reads as the farthest positive
    // distance. The lowest result is -32767, which keeps the range symmetric.
    if (!(scaled > -kFarthest)) return scaled < 0 ? int16_t(-kFarthest) : int16_t(kFarthest);
    // 0.5 cells give 127.5 and are stored as 127, and -0.5 as -127. The limit is reached at about
    // 128.5 cells: 200 would be 51000 and is stored as 32767.
    return int16_t(std::min(scaled, kFarthest));
}

} // namespace

/// In the order in which they are requested.
enum class ToolVisual::Technique : uint32_t {
    Remove,
    Form,
    FormOutline,
    DoubleIso,
    VoxelForm,
    VoxelRemove,
    VoxelBox,
    VoxelOutline,
    RemoveOccluded,
};

namespace {

// Has one name for each `Technique`, in the same order. `drawInstances` uses the enum's value as
// an index into the list loaded from these names, so a name added or moved here needs the same
// change there.
constexpr const char* kToolVisualTechniques[] = {
    "RemoveToolVisual",          "FormToolVisual",          "FormToolVisualOutline", "DoubleIsoVisual",
    "MorvaneToolVoxelRayCaster", "EraseToolVoxelRayCaster", "VoxelRayCasterBBox",    "OutlineVoxelRayCaster",
    "RemoveToolVisualOccluded"};

} // namespace

ToolVisual::ToolVisual(RenderDevice& device)
    : Renderable(RenderableFlags::AlwaysVisible,
                 passBits(RenderPass::Opaque, RenderPass::DepthRead, RenderPass::ObjectIdRead)),
      m_device(device),
      m_instancesSlot(device.storageBufferSlot("Buffer_Instances")),
      m_uniformsSlot(device.uniformBufferSlot("Uniform_ToolVisuals")),
      m_materialSlot(device.uniformBufferSlot("Uniform_Material")),
      m_gridSlot(device.textureSlot("denseVoxelGrid")) {
    for (const char* name : kToolVisualTechniques)
        m_pending.push_back(device.programRegistry().loadShaderTechnique(name));
    shapes.reserve(kReservedShapes);
    material = {.specularF0 = Vec3(0.015f), .diffuse = {0.232f, 0.081f, 0.052f}, .roughness = 0.87f};
}

ToolVisual::~ToolVisual() = default;

void ToolVisual::clearFrame() {
    shapes.clear();
    voxelGrids.clear();
}

bool ToolVisual::outlineIsVisible() const {
    return (uniforms.outlineColor >> kAlphaShift) != 0 || (uniforms.secondOutlineColor >> kAlphaShift) != 0;
}

void ToolVisual::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    // Runs once, since the pending list is emptied afterwards. It fills `m_techniques` before the
    // object is registered below, so that the indexing in `drawInstances` finds its entries.
    if (!m_pending.empty()) {
        for (Future<const ShaderTechnique*>& pending : m_pending)
            m_techniques.push_back(pending.get());
        m_pending.clear();
    }
    // This is where mode `None` is kept from drawing: the outline branch in `render` doesn't look
    // at the mode.
    if (mode != ToolVisualMode::None && (!shapes.empty() || !voxelGrids.empty())) renderables.push_back(this);
}

void ToolVisual::upload(RenderCommandContext& context, const RenderFrameInfo& frame) {
    const auto copy = [&](Buffer& buffer, const auto& list) {
        // An empty list leaves its buffer as it was, which is empty after `onFrameEnd`;
        // `drawInstances` skips such a buffer.
        if (list.empty()) return;
        buffer = Buffer(m_device, {.kind = BufferKind::ShaderStorage, .size = list.size() * sizeof(list[0])},
                        list.data(), &context);
    };
    copy(m_shapeBuffer, shapes);
    copy(m_voxelBuffer, voxelGrids);
    // Set anew in each upload, so a stamp that loses its texture, or whose box misses the cells of
    // a dab, stops the grids from being drawn.
    m_stampIsPlaced = denseVoxelGrid.texture && placeStampTexture(denseVoxelGrid, uniforms);
}

void ToolVisual::onFrameEnd(RenderCommandContext& context) {
    m_shapeBuffer = {};
    m_voxelBuffer = {};
}

void ToolVisual::drawInstances(RenderCommandContext& context, Technique technique, const Buffer& instances,
                               uint32_t count, uint32_t eyes, bool needsGrid) {
    if (count == 0 || instances.empty()) return;
    if (needsGrid && !m_stampIsPlaced) return;
    const ShaderTechnique* program = m_techniques[size_t(technique)];
    if (!program) return;
    context.setProgram(*program);
    // No vertex data is bound, so the shader has to make the cube's corners from the vertex index
    // alone.
    context.setVertexBuffer(nullptr, nullptr);
    context.bindBuffer(m_instancesSlot, &instances);
    if (needsGrid) context.bindTexture(m_gridSlot, denseVoxelGrid.texture.get());
    context.setUniforms(m_uniformsSlot, uniforms);
    context.setUniforms(m_materialSlot, material);
    // Each shape is drawn once for each eye: 3 shapes in a view of 2 eyes make 6 instances.
    context.draw(PrimitiveTopology::TriangleList, kCubeVertices, count * eyes);
}

void ToolVisual::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) {
    if ((shapes.empty() && voxelGrids.empty()) || frame.hideEditorOverlays) return;
    const uint32_t eyes = std::max(view.eyeCount(), 1u);
    const auto drawShapes = [&](Technique technique) {
        drawInstances(context, technique, m_shapeBuffer, uint32_t(shapes.size()), eyes, false);
    };
    const auto drawGrids = [&](Technique technique) {
        drawInstances(context, technique, m_voxelBuffer, uint32_t(voxelGrids.size()), eyes, true);
    };

    // A pass matches at most one branch. The outline depends on its colours alone, so it
    // accompanies every mode that gets registered, while `DoubleIso` draws the shapes but no
    // grids.
    if (pass == RenderPass::Opaque && mode == ToolVisualMode::Form) {
        drawShapes(Technique::Form);
        drawGrids(Technique::VoxelForm);
    } else if (pass == RenderPass::DepthRead && outlineIsVisible()) {
        drawShapes(Technique::FormOutline);
        drawGrids(Technique::VoxelOutline);
    } else if (pass == RenderPass::ObjectIdRead && mode == ToolVisualMode::Remove) {
        // What lies under the surface first, so that the part in front blends over it.
        drawShapes(Technique::RemoveOccluded);
        drawShapes(Technique::Remove);
        drawGrids(Technique::VoxelRemove);
    } else if (pass == RenderPass::ObjectIdRead && mode == ToolVisualMode::DoubleIso) {
        drawShapes(Technique::DoubleIso);
    }
}

StampTexture uploadVoxelGridTexture(RenderDevice& device, std::span<const float> values, const Aabb3i& box,
                                    int gridSize) {
    if (box.isEmpty()) return {};
    // Both corners belong to the box, hence the added 1: from 2 to 5 there are 4 texels.
    const Vec3i size = box.max - box.min + Vec3i(1);
    std::vector<int16_t> texels(size_t(size.x) * size_t(size.y) * size_t(size.z));
    const auto inGrid = [last = gridSize - 1](int coordinate) { return std::clamp(coordinate, 0, last); };
    // The texels run along x first, then y, then z, the order in which the upload reads them,
    // while `values` is in Morton order; the loops translate between the two.
    size_t texel = 0;
    for (int z = box.min.z; z <= box.max.z; ++z) {
        for (int y = box.min.y; y <= box.max.y; ++y) {
            for (int x = box.min.x; x <= box.max.x; ++x) {
                const uint32_t code = mortonEncode3D(inGrid(x), inGrid(y), inGrid(z));
                // A code past the end of `values` reads as distance 0, so a short list doesn't
                // cause a read out of bounds.
                texels[texel++] = texelOf(code < values.size() ? values[code] : 0);
            }
        }
    }
    auto context = device.beginComputeContext("Upload high resolution voxel grid");
    auto texture = std::make_shared<Texture>(device,
                                             TextureDesc{.width = uint32_t(size.x),
                                                         .height = uint32_t(size.y),
                                                         .depth = uint32_t(size.z),
                                                         .format = PixelFormat::R16I,
                                                         .usage = TextureUsage::Sampled | TextureUsage::Storage},
                                             texels.data(), context.get());
    device.submit(std::move(context));
    return {.texture = std::move(texture), .box = box, .gridSize = gridSize};
}

} // namespace morvane
