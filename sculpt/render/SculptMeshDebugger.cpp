/*
 * Draws a sculpt mesh straight from its own triangles, in a visualization mode chosen from
 * outside. The constructor uploads vertices and indices once. Each frame `collectRenderables` adds
 * the object to the list, and `render` then draws every buffer pair through `drawTriangles`, twice
 * for the wireframe mode. An empty mesh has no pairs, so nothing is drawn for it.
 */
#include "sculpt/render/SculptMeshDebugger.h"

#include <algorithm>

#include "engine/formats/VertexFormat.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/Program.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/view/SceneView.h"

namespace morvane {
namespace {

/// The block "Uniform_SculptMeshDebug".
struct DebugUniforms {
    // Holds `viewPose` times the mesh's own pose, so the mesh's pose is applied first.
    Mat4 world;
    Vec4 tint{1, 1, 1, 1};
    uint32_t mode = 0;
    // Fills the block up to a multiple of 16 bytes: 64 for the matrix, 16 for the tint, 4 for the
    // mode and 12 here make 96.
    uint32_t reserved[3] = {};
};
static_assert(sizeof(DebugUniforms) == 96);

/// Wherever the mesh lies, the view draws it.
constexpr float kReach = 1000;

} // namespace

// The attributes are listed in the order of the vertex's members: three floats reach byte 12,
// three more reach 24. The assertions stop the build if the struct moves away from that. The
// format is built on the first call and then shared by all debuggers.
const VertexFormat* SculptMesh::Debugger::vertexFormat() {
    static_assert(offsetof(MeshPosNormalColor::Vertex, normal) == 12 &&
                  offsetof(MeshPosNormalColor::Vertex, color) == 24);
    static const VertexFormat* format = VertexFormat("SculptMeshDebugger")
                                            .addAttribute("a_position", DataType::kFloat, 3)
                                            .addAttribute("a_normal", DataType::kFloat, 3)
                                            .addAttribute("a_color", DataType::kUnsignedByte, 4, true)
                                            .finalize();
    return format;
}

SculptMesh::Debugger::Debugger(RenderDevice& device, const MeshPosNormalColor& mesh, const Pose& meshPose)
    : m_meshPose(meshPose),
      m_program(device.programRegistry().getShaderProgram("SculptMeshDraw", vertexFormat())),
      m_uniformSlot(device.uniformBufferSlot("Uniform_SculptMeshDebug")) {
    // Leaves both buffer lists empty, and the loop in `render` then has nothing to do.
    if (mesh.indices.empty()) return;
    // One context takes both uploads, so it can be submitted only after the second buffer has been
    // created.
    auto context = device.beginRenderContext("SculptMesh::Debugger staging");
    m_vertexBuffers.push_back(std::make_shared<Buffer>(
        device,
        BufferDesc{.kind = BufferKind::Array, .size = mesh.vertices.size() * sizeof(MeshPosNormalColor::Vertex)},
        mesh.vertices.data(), context.get()));
    m_indexBuffers.push_back(std::make_shared<Buffer>(
        device, BufferDesc{.kind = BufferKind::ElementArray, .size = mesh.indices.size() * sizeof(uint32_t)},
        mesh.indices.data(), context.get()));
    device.submit(std::move(context));
}

// Flags, passes and bounds are written anew each frame, over whatever was set before. The list
// receives a bare pointer, so this object must outlive its use. It is added even when the
// visualization is off; `render` makes that check.
void SculptMesh::Debugger::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    flags = RenderableFlags::Visible;
    passes = passBits(RenderPass::Opaque);
    bounds = {Vec3(-kReach), Vec3(kReach)};
    renderables.push_back(this);
}

// The mode is a parameter rather than read from `visualization`, because the wireframe case draws
// the same triangles in two modes.
void SculptMesh::Debugger::drawTriangles(RenderCommandContext& context, const SceneView& view, const Buffer& indices,
                                         SculptMeshVisualization mode) {
    const DebugUniforms uniforms{.world = (viewPose * m_meshPose).toMatrix(), .mode = uint32_t(mode)};
    context.setUniforms(m_uniformSlot, uniforms);
    // The index count comes from the buffer's size in bytes: 36 bytes are 9 indices, or 3
    // triangles. One instance is drawn per eye, and at least one when the view reports none.
    context.drawIndexed(PrimitiveTopology::TriangleList, uint32_t(indices.size() / sizeof(uint32_t)),
                        std::max(view.eyeCount(), 1u));
}

void SculptMesh::Debugger::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                                  RenderPass pass) {
    if (!m_program || visualization == SculptMeshVisualization::Off) return;
    // The two lists run in parallel: the constructor adds to both together, so an index picks
    // vertices and indices that belong to each other.
    for (size_t pair = 0; pair < m_indexBuffers.size(); ++pair) {
        context.setProgram(m_program);
        context.setVertexBuffer(m_vertexBuffers[pair].get(), vertexFormat());
        const Buffer& indices = *m_indexBuffers[pair];
        context.setIndexBuffer(&indices);
        if (visualization != SculptMeshVisualization::Wireframe) {
            drawTriangles(context, view, indices, visualization);
            continue;
        }
        // The surface in its vertex colours, then its edges as lines that pass at the surface's own depth.
        drawTriangles(context, view, indices, SculptMeshVisualization::VertexColor);
        RenderState& states = context.renderState();
        // Changed only after the filled draw, which must keep its own states. Each assignment
        // replaces a whole state, so fields not named here take their defaults. The edges have the
        // same depth as the surface just drawn, and a strict less-than test would reject them.
        states.raster = RasterState{.fillMode = FillMode::kLine};
        states.depth = DepthState{.depthCompare = CompareFunction::kLessEqual};
        drawTriangles(context, view, indices, SculptMeshVisualization::Wireframe);
    }
}

} // namespace morvane
