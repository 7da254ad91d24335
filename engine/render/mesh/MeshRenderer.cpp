/*
 * Draws meshes that are queued anew for each frame. add stores a description; collectRenderables
 * calls prepare, which resolves mesh, materials, passes, techniques and buffers; render and
 * renderShadow draw from what prepare stored; onFrameEnd drops the renderables and the buffers
 * that the frame did not use. The materials, their paths and the techniques are kept in lists
 * parallel to the mesh's submeshes, and the draws index them by submesh number. GPU buffers are
 * cached in the renderer by mesh serial, so they can outlive the renderables that share them.
 */
#include "engine/render/mesh/MeshRenderer.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Hash.h"
#include "engine/core/Log.h"
#include "engine/formats/VertexFormat.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/mesh/Mesh.h"
#include "engine/render/HighlightFlags.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/mesh/Material.h"
#include "engine/render/mesh/MeshMaterials.h"
#include "engine/render/view/SceneView.h"
#include "engine/resource/ResMan.h"

namespace zq {
namespace {

constexpr uint32_t kMaxTintColors = 4;

/// The memory pool of the renderables, as the diagnostics list it.
constexpr std::size_t kRenderableAlignment = 16, kRenderablePoolBlockBytes = 16384;

/// The shadow views' branch, and the branches that a view's pass, a material and the frame add.
constexpr BranchMask kShadowBranches = branchMask(ShaderBranch::Depth);
constexpr BranchMask kBlendedBranches = branchMask(ShaderBranch::Alpha);
constexpr BranchMask kNoDepthBranches = branchMask(ShaderBranch::NoDepth);
constexpr BranchMask kDebugBranches = branchMask(ShaderBranch::Debug);

// The effect flag is tested first, so an additive effect goes to AfterAlpha. A transparent
// material that writes depth goes to Transparent, one that does not to Alpha.
RenderPass passOf(const Material& material) {
    if (material.isEffect()) return RenderPass::AfterAlpha;
    if (material.isTransparent()) return material.isDepth() ? RenderPass::Transparent : RenderPass::Alpha;
    return RenderPass::Opaque;
}

bool isBlendedPass(RenderPass pass) {
    // Compares enumerators by value, so it depends on the order in which RenderPass declares its
    // passes.
    return pass >= RenderPass::OpaqueAfterAo && pass <= RenderPass::Alpha;
}

/// Conservative: a box that may reach into the frustum is kept.
bool isOutside(const Frustum& frustum, const Mat4& model, const Aabb3f& box) {
    if (box.isEmpty()) return true;
    const Vec3 centre = transformPoint(model, box.center());
    const Vec3 extent = box.size() * 0.5f;
    for (const Plane& plane : frustum.planes) {
        // The radius is how far the box reaches along the plane's normal, with the model's scale
        // and rotation included. For half extents 1, 2, 3, no rotation and the normal (1, 0, 0) it
        // is 1: a centre at distance -0.5 gives 0.5 and is kept, one at -1.5 gives -0.5 and is
        // outside.
        float radius = 0;
        for (int axis = 0; axis < 3; ++axis)
            radius += std::abs(dot(plane.normal, model[axis].xyz())) * extent[axis];
        if (plane.signedDistance(centre) + radius < 0) return true;
    }
    return false;
}

Vec4 linearTint(color4 color) {
    // Alpha is coverage and not an sRGB-encoded value, so it is passed on unconverted.
    const color4 linear = srgbToLinear(color);
    return {linear.r, linear.g, linear.b, color.a};
}

} // namespace

MeshBuffers::MeshBuffers(const Mesh& mesh) {
    RenderDevice& device = *gRenderDevice;
    const MeshData& data = mesh.data();
    auto context = device.beginRenderContext("Mesh::Mesh()");
    // Work on any of the device's queues may draw a mesh.
    constexpr BufferFlags kFlags = BufferFlags::DeviceLocal | BufferFlags::Concurrent;
    indices = Buffer(
        device, {.kind = BufferKind::ElementArray, .size = data.indices.size() * sizeof(uint32_t), .flags = kFlags},
        data.indices.data(), context.get());
    vertices =
        Buffer(device, {.kind = BufferKind::Array, .size = data.vertices.size() * sizeof(RigidVertex), .flags = kFlags},
               data.vertices.data(), context.get());
    // Orders the uploads before later work that reads the buffers.
    context->barrier(BarrierFlags::Full);
    device.submit(std::move(context));
}

MeshVertexIndexData MeshBuffers::readBack() const {
    RenderDevice& device = *gRenderDevice;
    auto context = device.beginRenderContext("Mesh::getVertexIndexData");
    const auto copyOf = [&](const Buffer& source) {
        // An empty source gets no staging buffer, and its part of the result stays empty.
        if (source.empty() || source.size() == 0) return Buffer();
        Buffer staging(device, {.kind = BufferKind::Staging, .size = source.size(), .flags = BufferFlags::ReadBack});
        context->copyBuffer(source, staging, 0, 0, source.size());
        return staging;
    };
    const Buffer vertexCopy = copyOf(vertices), indexCopy = copyOf(indices);
    context->barrier(BarrierFlags::Full);
    // Blocks until the GPU has finished the copies; the mapped memory below must not be read
    // before that.
    device.submit(std::move(context))->wait();

    MeshVertexIndexData data;
    if (!vertexCopy.empty()) data.vertices.assign(vertexCopy.mapped(), vertexCopy.mapped() + vertexCopy.size());
    if (!indexCopy.empty()) {
        // Rounds up to whole indices: 10 bytes give (10 + 3) / 4 = 3. resize zeroes them first, so
        // bytes that the copy does not reach are 0.
        data.indices.resize((indexCopy.size() + sizeof(uint32_t) - 1) / sizeof(uint32_t));
        std::memcpy(data.indices.data(), indexCopy.mapped(), indexCopy.size());
    }
    return data;
}

// The slots are looked up here, so the render device must exist before a renderable is added.
ZqMeshRenderable::ZqMeshRenderable(ZqMeshRenderer& renderer, MeshRenderableDesc desc)
    : m_renderer(renderer),
      m_desc(std::move(desc)),
      m_perMeshSlot(gRenderDevice->uniformBufferSlot("Uniform_PerMesh")),
      m_lightmapSlot(gRenderDevice->textureSlot("lightmap")) {
    bounds = Aabb3f::empty();
}

bool ZqMeshRenderable::prepare(const RenderFrameInfo& frame) {
    // A mesh handed over directly wins over a reference. With neither loaded, or without
    // submeshes, there is nothing to draw this frame.
    m_mesh = m_desc.meshData ? m_desc.meshData.get() : m_desc.mesh.get();
    if (!m_mesh || m_mesh->data().submeshes.empty()) return false;
    const MeshData& data = m_mesh->data();

    // The caller's materials, else those that the mesh's file gave it.
    const std::shared_ptr<const MeshMaterialList> own = m_desc.materials ? m_desc.materials : meshMaterials(*m_mesh);
    ResMan* resources = ResMan::instance();
    const auto materialOfSlot = [&](uint32_t index) {
        const std::optional<Path>& slot = index < data.materials.size() ? data.materials[index] : std::nullopt;
        // A slot that names no material is drawn white; one whose material failed to load is not drawn.
        const bool given = own && index < own->size() && !(*own)[index].empty();
        // Without a manager every reference, the white one too, is empty.
        return given ? (*own)[index] : slot && resources ? resources->getRef<Material>(*slot) : whiteMaterial();
    };
    std::vector<const Material*> materials;
    m_materialPaths.clear();
    for (const MeshData::SubMesh& submesh : data.submeshes) {
        const ResRef<Material> reference = materialOfSlot(submesh.materialIndex);
        const Material* material = reference.get();
        // A material that is still loading holds back the whole renderable, so the mesh does not
        // appear with parts missing. One that has failed goes into the list as null, and the draws
        // skip its submeshes.
        if (!material && !reference.empty() && !reference.hasFailed()) return false;
        materials.push_back(material);
        m_materialPaths.push_back(reference.empty() ? Path() : reference.path());
    }

    // Every loaded material of the list opens its pass, also one that no submesh draws with: each pass but the
    // opaque and the transparent one draws all the submeshes.
    passes = 0;
    // The caller's list may be longer than the mesh's own, so the longer one sets the range.
    const size_t slotCount = std::max(data.materials.size(), own ? own->size() : size_t{0});
    for (uint32_t index = 0; index < slotCount; ++index)
        if (const Material* material = materialOfSlot(index).get()) passes |= passBits(passOf(*material));
    // Covers submeshes whose index lies past both lists. A mesh with no slots has a slot count of
    // 0, yet its submeshes are drawn white, and that material's pass is opened here.
    for (const Material* material : materials)
        if (material) passes |= passBits(passOf(*material));
    const Mat4 model = m_desc.pose.toMatrix();
    objectBounds = bounds = transformBounds(model, m_mesh->bounds());
    // The surface program writes the tag as the object's highlight flags.
    outlinedBounds = m_desc.tag & HighlightFlags::Outlined ? bounds : Aabb3f::empty();
    flags = m_desc.shadowCaster ? RenderableFlags::Visible | RenderableFlags::CastsShadow : RenderableFlags::Visible;
    m_uniforms = {
        .model = model, .modelAgain = model, .objectIndex = static_cast<uint32_t>(m_mesh->serial()), .tag = m_desc.tag};

    // The lists are compared by pointer; when they are equal, the techniques found earlier are
    // kept and no lookup is made.
    if (materials != m_materials) {
        m_materials = std::move(materials);
        m_techniques.clear();
        ProgramRegistry& programs = gRenderDevice->programRegistry();
        const VertexFormat* format = standardVertexFormat(VertexType::Rigid);
        for (const Material* material : m_materials) {
            if (!material) {
                // The placeholder keeps the techniques in step with the materials and submeshes;
                // without it later submeshes would take the wrong program.
                m_techniques.push_back(nullptr);
                continue;
            }
            ProgramOptions options;
            addDefines(options.defines);
            material->addDefines(options.defines);
            m_techniques.push_back(programs._findTechnique(material->shaderName(), options, {format}));
        }
    }
    // Fetched in each successful prepare, also when the materials are unchanged, because the call
    // marks the buffers as used and so keeps them past the end of the frame.
    m_buffers = m_renderer.buffersOf(*m_mesh);
    return true;
}

// Copies the values that the submeshes share and sets only the tint. With four colours, PerSubmesh
// gives submesh 2 colors[2] and submesh 6 colors[3]; First gives both colors[0].
PerMeshUniforms ZqMeshRenderable::uniformsOf(size_t submesh) const {
    PerMeshUniforms uniforms = m_uniforms;
    switch (m_desc.tintMode) {
        case MeshRenderableDesc::TintMode::None: uniforms.tint = {}; break;
        case MeshRenderableDesc::TintMode::First: uniforms.tint = linearTint(m_desc.colors[0]); break;
        case MeshRenderableDesc::TintMode::PerSubmesh:
            // Submeshes beyond the colours take the last.
            uniforms.tint = linearTint(m_desc.colors[std::min<size_t>(submesh, kMaxTintColors - 1)]);
            break;
    }
    return uniforms;
}

bool ZqMeshRenderable::bindGeometry(RenderCommandContext& context) const {
    // Tested before anything is bound, so on false the context is left as it was and the caller
    // must not draw.
    if (!m_buffers || m_buffers->vertices.empty() || m_buffers->indices.empty()) return false;
    context.setIndexBuffer(&m_buffers->indices, DataType::kUnsignedInt);
    context.setVertexBuffer(&m_buffers->vertices, standardVertexFormat(VertexType::Rigid));
    return true;
}

void ZqMeshRenderable::applyFacing(RenderCommandContext& context, const Material& material, bool culls) const {
    RenderState& state = context.renderState();
    // A negative scale mirrors the mesh and turns its triangles' winding round, so the front face
    // is swapped to match.
    state.raster.frontFace = m_desc.pose.scale < 0 ? FrontFace::kClockwise : FrontFace::kCounterClockwise;
    // With culls false the context's cull mode stays as it is; the shadow draws rely on this.
    if (culls) state.raster.cullMode = material.isDoubleSided() ? CullMode::kNone : CullMode::kBack;
}

void ZqMeshRenderable::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                              RenderPass pass) {
    if (&view == m_desc.hiddenFrom || !bindGeometry(context)) return;
    if (const Texture* lightmap = m_desc.lightmap.get()) context.bindTexture(m_lightmapSlot, lightmap);

    // The view's own camera, which holds both eyes of a headset; the frame's is the first eye's alone.
    const ViewCamera& culling = frame.freezeCulling ? frame.camera : view.cullCamera();
    const std::vector<MeshData::SubMesh>& submeshes = m_mesh->data().submeshes;
    for (size_t i = 0; i < submeshes.size(); ++i) {
        // Set for each submesh, since the tint may differ from one to the next.
        context.setUniforms(m_perMeshSlot, uniformsOf(i));
        if (!m_materials[i]) {
            m_renderer.warnOfNullMaterial(m_materialPaths[i]);
            continue;
        }
        const Material& material = *m_materials[i];
        // A mesh with both kinds of submesh opens both passes, and each of the two takes only its
        // own kind, so no submesh is drawn in both.
        if ((pass == RenderPass::Opaque && material.isTransparent()) ||
            (pass == RenderPass::Transparent && !material.isTransparent())) {
            continue;
        }
        // Each submesh is tested by its own box, so parts of a large mesh can be culled while
        // others are drawn. A submesh whose technique was not found is skipped too.
        if (isOutside(culling.worldFrustum, m_uniforms.model, submeshes[i].bounds) || !m_techniques[i]) continue;

        material.bindTextures(context);
        BranchMask branches = material.permutationFlags() | view.shadingBranches(frame);
        // The branches add up: an unlit material without depth in the Alpha pass gets NoDepth and
        // Alpha on top of what the view asks for.
        if (!material.isDepth()) branches |= kNoDepthBranches;
        if (isBlendedPass(pass)) branches |= kBlendedBranches;
        if (frame.debugVisualization != SceneDebugModeVisualize::None) branches |= kDebugBranches;
        context.setProgram(*m_techniques[i], branches);
        material.bindUniforms(context);
        applyFacing(context, material, true);
        context.drawIndexed(PrimitiveTopology::TriangleList, submeshes[i].indexCount, view.eyeCount(),
                            submeshes[i].firstIndex, submeshes[i].baseVertex);
    }
}

// Unlike render, this ignores hiddenFrom, so a mesh hidden from one view still casts its shadow.
// It does no frustum test of its own either.
void ZqMeshRenderable::renderShadow(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                                    RenderPass pass) {
    if (!bindGeometry(context)) return;
    // Set once for all submeshes: m_uniforms carries no tint of a submesh, and only the depth
    // branch is drawn.
    context.setUniforms(m_perMeshSlot, m_uniforms);
    const std::vector<MeshData::SubMesh>& submeshes = m_mesh->data().submeshes;
    for (size_t i = 0; i < submeshes.size(); ++i) {
        if (!m_materials[i]) {
            m_renderer.warnOfNullMaterial(m_materialPaths[i]);
            continue;
        }
        const Material& material = *m_materials[i];
        // Transparent submeshes cast no shadow, also when the mesh's other submeshes do.
        if (material.isTransparent() || !m_techniques[i]) continue;
        context.setProgram(*m_techniques[i], kShadowBranches);
        applyFacing(context, material, false);
        context.drawIndexed(PrimitiveTopology::TriangleList, submeshes[i].indexCount, view.eyeCount(),
                            submeshes[i].firstIndex, submeshes[i].baseVertex);
    }
}

// Hashes what renderShadow's triangles depend on: the mesh, its placement, and each submesh's
// material, transparency and technique. A change of tint leaves the key alone. Anything new that
// alters the shadow must be added here, or an unchanged key would hide the change.
uint64_t ZqMeshRenderable::shadowKey() const {
    // A mesh never changes: its serial stands for its triangles.
    uint64_t key = hashCombine(0, m_mesh ? m_mesh->serial() : 0);
    key = hashCombine(key, murmurHash3_x86_32(&m_uniforms.model, sizeof(m_uniforms.model)));
    for (size_t i = 0; i < m_materials.size(); ++i) {
        const Material* material = m_materials[i];
        key = hashCombine(key, reinterpret_cast<uintptr_t>(material));
        // Hashed beside the pointer because the flags of a material can change while its address
        // stays the same.
        key = hashCombine(key, material && material->isTransparent());
        key = hashCombine(key, i < m_techniques.size() ? reinterpret_cast<uintptr_t>(m_techniques[i]) : 0);
    }
    return key;
}

ZqMeshRenderer::ZqMeshRenderer(SceneGraph& graph)
    : m_graph(graph),
      m_pool("MeshRenderable", sizeof(ZqMeshRenderable), kRenderableAlignment, kRenderablePoolBlockBytes) {}

void ZqMeshRenderer::_onAddedToScene() {
    m_graph.addPlugin(*this);
}

ZqMeshRenderer::~ZqMeshRenderer() = default;

ZqMeshRenderable& ZqMeshRenderer::add(MeshRenderableDesc desc) {
    // The reference stays good while more renderables are added, because the vector holds
    // pointers, but it dies in onFrameEnd.
    return *m_renderables.emplace_back(std::make_unique<ZqMeshRenderable>(*this, std::move(desc)));
}

void ZqMeshRenderer::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    for (const auto& renderable : m_renderables) {
        // One that is not ready is left out of this frame only; it stays in the list until the
        // frame ends.
        if (renderable->prepare(frame)) renderables.push_back(renderable.get());
    }
}

void ZqMeshRenderer::onFrameEnd(RenderCommandContext& context) {
    // Goes first, so that the renderables give up their shares of the buffers before the cache
    // drops its own.
    m_renderables.clear();
    // Buffers survive only if a prepare asked for them since the last frame end. A mesh drawn in
    // frames 1 and 2 but not in 3 loses its cached buffers at the end of frame 3; drawing it again
    // uploads it again.
    std::erase_if(m_buffers, [](const auto& entry) { return !entry.second.used; });
    for (auto& [serial, cached] : m_buffers)
        cached.used = false;
}

void ZqMeshRenderer::warnOfNullMaterial(const Path& path) {
    // insert reports true only for a path not seen before, so a missing material is logged once
    // and not at every draw.
    if (m_warnedMaterials.insert(path.toString()).second) logWarning("Null material: {}", path.toString());
}

std::shared_ptr<MeshBuffers> ZqMeshRenderer::buffersOf(const Mesh& mesh) {
    // Creates an empty entry for an unknown mesh, which the next line fills with an upload. Keyed
    // by serial and not by address, so a new mesh at a reused address cannot be given an old
    // mesh's buffers.
    CachedBuffers& cached = m_buffers[mesh.serial()];
    if (!cached.buffers) cached.buffers = std::make_shared<MeshBuffers>(mesh);
    cached.used = true;
    return cached.buffers;
}

} // namespace zq
