// How PrimitiveDraw turns its frame lists into draws.

#include <fmt/format.h>
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "engine/core/EnumTable.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/UiClippingSystem.h"
#include "engine/draw/text/Font.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/draw/text/FontTable.h"
#include "engine/draw/text/FontTextures.h"
#include "engine/formats/VertexFormat.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/Texture.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/view/SceneView.h"

namespace morvane {
namespace {

/// Rings grow by replacement, to this or to twice the request.
constexpr uint64_t kRingBytes = 1 << 20;
constexpr uint32_t kFlickerPeriod = 5;

// The values index both the name table below and the loaded techniques, so a new entry needs its
// name at the same position and must come before Count.
enum class LayerTechnique : uint32_t {
    Opaque,
    Logical,
    GizmoFront,
    GizmoBack,
    Transparent,
    ObjectUI,
    Screen,
    Portal,
    Room,
    Count,
};

constexpr const char* kLayerTechniques[] = {"DebugDraw",          "DebugDrawLogicalScreen", "DebugDrawGizmoFront",
                                            "DebugDrawGizmoBack", "DebugDrawTransparent",   "DebugDrawObjectUI",
                                            "DebugDrawScreen",    "DebugDrawPortal",        "DebugDrawRoom"};
// This catches a missing name, but not two names in the wrong order.
static_assert(std::size(kLayerTechniques) == size_t(LayerTechnique::Count));
constexpr const char* kSceneSpriteTechnique = "DebugSpritePortaled";
constexpr const char* kLogicalSpriteTechnique = "DebugSpriteLogicalScreen";

/// The block "Uniform_GlyphTarget".
struct GlyphTargetUniforms {
    Vec2 targetSize;
    // Index of the batch's first run within its cell. drawGlyphCell sets it anew for each font,
    // since one cell can take several indirect calls.
    int32_t firstRun = 0;
    // Fills the block up to 16 bytes.
    int32_t unused = 0;
};

/// The block "Uniform_LogicalScreen".
struct LogicalScreenUniforms {
    Vec2 targetSize;
    Vec2 unused;
};

/// One entry of "Buffer_GlyphMatrixPalette" for each run and eye.
struct GlyphRunMatrices {
    // The run's transform with the eye's view and projection already applied, so it differs
    // between the two entries of a run in stereo, while the world matrix is the same in both.
    Mat4 clipFromLayout;
    Mat4 worldFromLayout;
    uint32_t portalWord = 0;
    uint32_t unused[3] = {};
};
// Two matrices of 64 bytes, the portal word and 12 bytes of filling make 144, a multiple of the 16
// byte alignment that matrices have in a storage buffer. Without the filling, every entry after
// the first would be read from the wrong place.
static_assert(sizeof(GlyphRunMatrices) == 144);

const VertexFormat* primitiveVertexFormat() {
    // Three floats, four colour bytes and the portal word: 12 + 4 + 4 = 20. The attributes are
    // listed without offsets, so their order has to follow the members of the struct.
    static_assert(sizeof(PrimitiveVertex) == 20);
    return VertexFormat("")
        .addAttribute("a_position", DataType::kFloat, 3)
        .addAttribute("a_color", DataType::kUnsignedByte, 4, true)
        .addAttribute("a_portalid", DataType::kUnsignedInt, 1)
        .finalize();
}

const VertexFormat* glyphVertexFormat() {
    // Four pairs of floats fill the first 32 bytes, the banding takes 16 and the colour 4, which
    // makes 52. A member added to GlyphVertex needs its attribute here at the same position.
    static_assert(sizeof(GlyphVertex) == 52 && offsetof(GlyphVertex, banding) == 32);
    return VertexFormat("glyphVertex")
        .addAttribute("a_position", DataType::kFloat, 2)
        .addAttribute("a_outward", DataType::kFloat, 2)
        .addAttribute("a_origin", DataType::kFloat, 2)
        .addAttribute("a_emPerUnit", DataType::kFloat, 2)
        .addAttribute("a_banding", DataType::kFloat, 4)
        .addAttribute("a_color_srgb", DataType::kUnsignedByte, 4, true)
        .finalize();
}

/// From logical-screen units (pixels from the top left, y up) to clip space.
Mat4 screenMatrix(Vec2 size) {
    // The y coordinate runs from 0 at the top to -height at the bottom, and clip space has -1 at
    // the top. On a target of 1920 by 1080, (0, 0) goes to (-1, -1), (960, -540) to the centre and
    // (1920, -1080) to (1, 1). Neither side may be 0. Depth is scaled down so that moderate z
    // values stay in range.
    return Mat4(Vec4(2 / size.x, 0, 0, 0), Vec4(0, -2 / size.y, 0, 0), Vec4(0, 0, 0.002f, 0), Vec4(-1, -1, 0, 1));
}

/// Draws are skipped while a technique that failed to load is current.
void useTechnique(RenderCommandContext& context, const ShaderTechnique* technique) {
    if (technique) {
        context.setProgram(*technique);
    } else {
        // Clearing the program keeps the draws that follow from running with whatever the previous
        // layer had set. The cast picks the pointer overload.
        context.setProgram(static_cast<const ShaderProgram*>(nullptr));
    }
}

template <class T>
T waitFor(Future<T>& pending) {
    // Blocks until the load has finished. A future without a result to wait for gives null, which
    // useTechnique accepts.
    return pending.valid() ? pending.get() : nullptr;
}

} // namespace

std::string glyphTechniqueName(GlyphProgramSet set, GlyphPass pass) {
    // Both parts come from enumName, so a change to what it returns for a set or pass also changes
    // which technique is looked up.
    return fmt::format("Glyph_{}_{}", enumName(set), enumName(pass));
}

/// What the GPU draws a glyph cell from; it lives from the cell's upload to the end of the view.
struct GlyphCellBuffers {
    // One command for each run, in the order of the cell's runs.
    Buffer commands;
    // Two entries for each run, in the same order as the commands.
    Buffer palette;
};

// Holds everything that needs a device. The drawer has none of it when it only collects, so each
// public method that reaches for it checks the pointer first.
struct PrimitiveDraw::Gpu {
    Gpu(RenderDevice& device, UiClippingSystem* clipping);

    const ShaderTechnique* layerTechnique(LayerTechnique which) const { return techniques[size_t(which)]; }
    void resolveTechniques();

    std::byte* reserveVertices(uint32_t count);
    void drawIndexList(RenderCommandContext& context, std::span<const uint32_t> indices, uint32_t baseVertex,
                       PrimitiveTopology topology, uint32_t instances);
    /// Copies the layer into the vertex ring once, and draws it with each technique in turn.
    void drawLayer(RenderCommandContext& context, const PrimitiveList& list,
                   std::initializer_list<LayerTechnique> techniques, uint32_t instances);
    void drawSprites(RenderCommandContext& context, std::span<const DebugSprite> sprites,
                     const ShaderTechnique* technique, uint32_t instances);
    void drawGlyphCell(RenderCommandContext& context, FontSystem& fonts, const GlyphCell& cell,
                       const GlyphCellBuffers& buffers, GlyphProgramSet set, GlyphPass pass);
    const FontTextures* fontTextures(FontSystem& fonts, uint8_t fontIndex);

    RenderDevice& device;
    // May be null; uploading and binding of clip spaces are then left out.
    UiClippingSystem* clipping;
    const VertexFormat* primitiveFormat = primitiveVertexFormat();
    const VertexFormat* glyphFormat = glyphVertexFormat();

    // The requested techniques in the order of their requests, which is all that tells them apart
    // until resolveTechniques hands them out.
    std::vector<Future<const ShaderTechnique*>> pending;
    std::array<const ShaderTechnique*, size_t(LayerTechnique::Count)> techniques = {};
    const ShaderTechnique* sceneSprites = nullptr;
    const ShaderTechnique* logicalSprites = nullptr;
    std::array<std::array<const ShaderTechnique*, kGlyphPassCount>, kGlyphProgramSetCount> cellTechniques = {};
    bool resolved = false;

    int spriteBlockSlot;
    int spriteTextureSlot;
    int glyphTargetSlot;
    int logicalScreenSlot;
    int curveTextureSlot;
    int bandTextureSlot;
    int paletteSlot;

    Buffer vertexRing, indexRing;
    // Both cursors count elements, not bytes, so that they can serve directly as base vertex and
    // first index of a draw.
    uint32_t vertexCursor = 0, indexCursor = 0;
    Buffer glyphVertices, glyphIndices;
    // Indexed by set and pass like the cells of the draw lists, and filled from the cell at the
    // same place.
    std::array<std::array<GlyphCellBuffers, kGlyphPassCount>, kGlyphProgramSetCount> cells;
    /// Each font's, made at its first draw when the font system has none.
    std::array<FontTextures, kFontCount> fontTexturesByIndex;
    // Set at the first attempt, whether or not it yields textures.
    std::array<bool, kFontCount> fontTexturesMade{};
};

PrimitiveDraw::Gpu::Gpu(RenderDevice& device, UiClippingSystem* clipping)
    : device(device),
      clipping(clipping),
      spriteBlockSlot(device.uniformBufferSlot("Uniform_DebugSprite")),
      spriteTextureSlot(device.textureSlot("sprite")),
      glyphTargetSlot(device.uniformBufferSlot("Uniform_GlyphTarget")),
      logicalScreenSlot(device.uniformBufferSlot("Uniform_LogicalScreen")),
      curveTextureSlot(device.textureSlot("curveTexture")),
      bandTextureSlot(device.textureSlot("bandTexture")),
      paletteSlot(device.storageBufferSlot("Buffer_GlyphMatrixPalette")) {
    // The requests run in a fixed order: the layers, the two sprite techniques, then each set with
    // all its passes. resolveTechniques takes the results in exactly this order, so a request
    // added here must be matched there.
    ProgramRegistry& registry = device.programRegistry();
    for (const char* name : kLayerTechniques)
        pending.push_back(registry.loadShaderTechnique(name, primitiveFormat));
    // Sprites name no vertex format because drawSprites binds no vertex buffer.
    pending.push_back(registry.loadShaderTechnique(kSceneSpriteTechnique));
    pending.push_back(registry.loadShaderTechnique(kLogicalSpriteTechnique));
    for (size_t set = 0; set < kGlyphProgramSetCount; ++set) {
        for (size_t pass = 0; pass < kGlyphPassCount; ++pass) {
            pending.push_back(
                registry.loadShaderTechnique(glyphTechniqueName(GlyphProgramSet(set), GlyphPass(pass)), glyphFormat));
        }
    }
}

void PrimitiveDraw::Gpu::resolveTechniques() {
    // Several entry points call this, as either the scene or the logical screen may be the first
    // to draw. Only the first call waits.
    if (resolved) return;
    auto next = pending.begin();
    for (const ShaderTechnique*& technique : techniques)
        technique = waitFor(*next++);
    sceneSprites = waitFor(*next++);
    logicalSprites = waitFor(*next++);
    for (auto& ofSet : cellTechniques)
        for (const ShaderTechnique*& technique : ofSet)
            technique = waitFor(*next++);
    pending.clear();
    resolved = true;
}

std::byte* PrimitiveDraw::Gpu::reserveVertices(uint32_t count) {
    // A count of 0 still reserves one vertex, so the ring always exists when the mapped pointer is
    // taken.
    count = std::max(count, 1u);
    const uint64_t bytes = uint64_t(count) * sizeof(PrimitiveVertex);
    // Replaces the ring when the rest of it is too short. The default of 1048576 bytes holds 52428
    // vertices of 20 bytes; a request for 60000 needs 1200000 bytes and gets a ring of 2400000.
    if (vertexRing.empty() || vertexRing.size() < (vertexCursor * sizeof(PrimitiveVertex)) + bytes) {
        vertexRing = Buffer(device, {.kind = BufferKind::Array,
                                     .size = bytes > kRingBytes ? 2 * bytes : kRingBytes,
                                     .flags = BufferFlags::HostVisible});
        // A new ring is filled from its start. Callers must therefore read the cursor after this
        // call, and advance it themselves once they have written.
        vertexCursor = 0;
    }
    return vertexRing.mapped() + vertexCursor * sizeof(PrimitiveVertex);
}

void PrimitiveDraw::Gpu::drawIndexList(RenderCommandContext& context, std::span<const uint32_t> indices,
                                       uint32_t baseVertex, PrimitiveTopology topology, uint32_t instances) {
    if (indices.empty()) return;
    const uint64_t bytes = indices.size_bytes();
    // The same scheme as for vertices. The lists of one layer may end up in different index rings,
    // which does no harm since each draw names its own first index.
    if (indexRing.empty() || indexRing.size() < indexCursor * sizeof(uint32_t) + bytes) {
        indexRing = Buffer(device, {.kind = BufferKind::ElementArray,
                                    .size = bytes > kRingBytes ? 2 * bytes : kRingBytes,
                                    .flags = BufferFlags::HostVisible});
        indexCursor = 0;
    }
    std::memcpy(indexRing.mapped() + indexCursor * sizeof(uint32_t), indices.data(), bytes);
    // Bound for each draw, because the step above may just have replaced the ring.
    context.setIndexBuffer(&indexRing);
    // The indices count from the start of their own layer; the base vertex shifts them to where
    // that layer lies in the vertex ring.
    context.drawIndexed(topology, uint32_t(indices.size()), instances, indexCursor, int32_t(baseVertex));
    indexCursor += uint32_t(indices.size());
}

void PrimitiveDraw::Gpu::drawLayer(RenderCommandContext& context, const PrimitiveList& list,
                                   std::initializer_list<LayerTechnique> techniques, uint32_t instances) {
    if (list.empty()) return;
    const auto count = uint32_t(list.vertices.size());
    std::byte* target = reserveVertices(count);
    std::memcpy(target, list.vertices.data(), list.vertices.size() * sizeof(PrimitiveVertex));
    // Read after the reservation, which may have reset it to 0. When a first layer of 100 vertices
    // fits, it gets base 0 and the next one base 100.
    const uint32_t base = vertexCursor;
    context.setVertexBuffer(&vertexRing, primitiveFormat);
    // The order of the techniques is the order of drawing. The indices are copied again for each
    // technique, while the vertices are shared.
    for (const LayerTechnique which : techniques) {
        useTechnique(context, layerTechnique(which));
        drawIndexList(context, list.triangleIndices, base, PrimitiveTopology::TriangleList, instances);
        drawIndexList(context, list.lineIndices, base, PrimitiveTopology::LineList, instances);
        drawIndexList(context, list.pointIndices, base, PrimitiveTopology::PointList, instances);
    }
    vertexCursor += count;
}

void PrimitiveDraw::Gpu::drawSprites(RenderCommandContext& context, std::span<const DebugSprite> sprites,
                                     const ShaderTechnique* technique, uint32_t instances) {
    if (sprites.empty()) return;
    // The four corners of the strip have no vertex data: the shader has to derive them from the
    // vertex index and the uniforms.
    context.setVertexBuffer(nullptr, nullptr);
    useTechnique(context, technique);
    for (const DebugSprite& sprite : sprites) {
        // A sprite without a texture is left out, and the others keep the order in which they were
        // added.
        if (!sprite.image()) continue;
        context.setUniforms(spriteBlockSlot, sprite.uniforms);
        context.bindTexture(spriteTextureSlot, sprite.image());
        context.draw(PrimitiveTopology::TriangleStrip, 4, instances);
    }
}

void GlyphCell::upload(RenderDevice& device, RenderCommandContext& context, GlyphCellBuffers& buffers,
                       std::span<const Mat4> eyes, uint32_t instances) const {
    // Dropping the buffers keeps drawGlyphCell from using commands that an earlier upload left
    // behind.
    if (runs.empty()) {
        buffers = {};
        return;
    }
    std::vector<DrawIndexedIndirectCommand> commands;
    std::vector<GlyphRunMatrices> palette;
    commands.reserve(runs.size());
    palette.reserve(runs.size() * 2);
    for (const GlyphRun& run : runs) {
        // The vertex offset is 0 because all glyphs of the frame share one vertex buffer, which
        // their indices address from its start.
        commands.push_back({run.indexCount, instances, run.firstIndex, 0, 0});
        for (size_t eye = 0; eye < 2; ++eye) {
            // With a single eye, the second entry repeats the first, so the entry for a run is at
            // 2 * run + eye in mono and stereo alike: run 3 has entries 6 and 7. The span must not
            // be empty, or the subtraction would wrap around.
            const Mat4& clipFromWorld = eyes[std::min(eye, eyes.size() - 1)];
            palette.push_back({clipFromWorld * run.transform, run.transform, run.portalWord});
        }
    }
    buffers.commands = Buffer(device, {.kind = BufferKind::DrawIndirect, .size = commands.size() * sizeof(commands[0])},
                              commands.data(), &context);
    buffers.palette = Buffer(device, {.kind = BufferKind::Array, .size = palette.size() * sizeof(palette[0])},
                             palette.data(), &context);
}

const FontTextures* PrimitiveDraw::Gpu::fontTextures(FontSystem& fonts, uint8_t fontIndex) {
    // Textures that the font system holds take precedence over those made here.
    if (const FontTextures* uploaded = fonts.textures(fontIndex)) return uploaded;
    // A font system outside a scene leaves them to the first draw.
    FontTextures& textures = fontTexturesByIndex[fontIndex];
    if (!fontTexturesMade[fontIndex]) {
        // Marked before the attempt, so that a font which is missing or yields no textures is not
        // tried again at each draw.
        fontTexturesMade[fontIndex] = true;
        if (const Font* font = fonts.font(fontIndex)) textures = makeFontTextures(device, *font, fontIndex);
    }
    // Both textures are needed. On null the caller skips the runs of this font and goes on with
    // the next.
    return textures.curves.empty() || textures.bands.empty() ? nullptr : &textures;
}

void PrimitiveDraw::Gpu::drawGlyphCell(RenderCommandContext& context, FontSystem& fonts, const GlyphCell& cell,
                                       const GlyphCellBuffers& buffers, GlyphProgramSet set, GlyphPass pass) {
    // The commands are empty when this cell has not been uploaded for the current view, or has
    // been released since.
    if (glyphVertices.empty() || cell.runs.empty() || buffers.commands.empty()) return;
    useTechnique(context, cellTechniques[size_t(set)][size_t(pass)]);
    context.setIndexBuffer(&glyphIndices);
    context.setVertexBuffer(&glyphVertices, glyphFormat);
    const RenderTarget* target = context.currentRenderTarget();
    const Vec2 size = target ? Vec2(float(target->width()), float(target->height())) : Vec2(1);
    context.bindBuffer(paletteSlot, &buffers.palette);

    const std::span<const GlyphRun> runs = cell.runs;
    // Takes each stretch of runs with one font as one batch, relying on the sorting in upload.
    // Runs with the fonts 0, 0, 2 give two calls: two commands from run 0, then one command from
    // run 2.
    for (size_t first = 0; first < runs.size();) {
        size_t end = first + 1;
        while (end < runs.size() && runs[end].fontIndex == runs[first].fontIndex)
            ++end;
        if (const FontTextures* textures = fontTextures(fonts, runs[first].fontIndex)) {
            context.bindTexture(curveTextureSlot, &textures->curves);
            context.bindTexture(bandTextureSlot, &textures->bands);
            context.setUniforms(glyphTargetSlot, GlyphTargetUniforms{size, int32_t(first)});
            // The offset is in bytes, while firstRun above counts runs; both must name the same
            // run, or glyphs would be drawn with the matrices of another label.
            context.drawIndexedIndirect(buffers.commands, first * sizeof(DrawIndexedIndirectCommand),
                                        uint32_t(end - first));
        }
        first = end;
    }
}

// The pass bits declare where the drawer takes part, so a new case in render needs its bit here as
// well.
PrimitiveDraw::PrimitiveDraw(FontSystem& fonts, UiClippingSystem* clipping, RenderDevice* device)
    : Renderable(RenderableFlags::Visible,
                 passBits(RenderPass::Opaque, RenderPass::Overlay, RenderPass::Gizmo, RenderPass::Portal,
                          RenderPass::Logical, RenderPass::Alpha, RenderPass::Screen)),
      m_fonts(fonts),
      m_gpu(device ? std::make_unique<Gpu>(*device, clipping) : nullptr) {}

// Defined here because the header only declares Gpu, and destroying the pointer needs the complete
// type.
PrimitiveDraw::~PrimitiveDraw() = default;

void PrimitiveDraw::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    if (!m_gpu) return;
    m_gpu->resolveTechniques();

    const Vec3 camera = frame.camera.eyePose.position;
    // The box of 2 units a side moves with the camera, so culling by bounds does not lose drawings
    // that may lie anywhere. If all three coordinates are infinite, of either sign, the box lies
    // at positive infinity.
    bounds = std::isinf(camera.x) && std::isinf(camera.y) && std::isinf(camera.z)
                 ? Aabb3f{Vec3(kInfinity), Vec3(kInfinity)}
                 : Aabb3f{camera - Vec3(1), camera + Vec3(1)};
    // Takes new rings instead of rewinding the old ones, whose memory the GPU may still be reading
    // for an earlier frame. The cursors have to be reset along with them.
    m_gpu->vertexRing = {};
    m_gpu->indexRing = {};
    m_gpu->vertexCursor = m_gpu->indexCursor = 0;

    const auto hasVertices = [&](DebugDrawPass layer) { return !m_lists.layer(layer).empty(); };
    bool drawsSomething = hasVertices(DebugDrawPass::Opaque) || hasVertices(DebugDrawPass::Logical) ||
                          hasVertices(DebugDrawPass::Alpha) || hasVertices(DebugDrawPass::ObjectUI) ||
                          hasVertices(DebugDrawPass::Gizmo) || hasVertices(DebugDrawPass::Portal) ||
                          hasVertices(DebugDrawPass::Room) ||
                          (desktopWindowExists && hasVertices(DebugDrawPass::Screen)) ||
                          !m_lists.sceneSprites.clipped.empty() || !m_lists.sceneSprites.unclipped.empty();
    for (size_t set = 0; set < kGlyphProgramSetCount; ++set) {
        // The cells of the two logical passes are left out, as they are drawn through renderLayers
        // and renderLogicalOverlay and not through render.
        for (GlyphPass pass : {GlyphPass::Scene, GlyphPass::PostScene, GlyphPass::AlwaysOnScene})
            drawsSomething |= !m_lists.cells[set][size_t(pass)].runs.empty();
    }
    // The scene graph draws the culling bounds through this drawer while it collects the renderables, which may be
    // after it has asked this one.
    drawsSomething |= frame.showCullingBounds;
    if (drawsSomething) renderables.push_back(this);
}

void PrimitiveDraw::upload(RenderCommandContext& context, const RenderFrameInfo& frame) {
    if (!m_gpu) return;
    // Brings runs of one font together so that they can share an indirect call. This must come
    // before any cell is uploaded, since commands and matrices follow the order of the runs. The
    // sort is not stable: labels of one font may change places.
    for (auto& ofSet : m_lists.cells)
        for (GlyphCell& cell : ofSet)
            std::ranges::sort(cell.runs, {}, &GlyphRun::fontIndex);
    const GlyphGeometry& glyphs = m_lists.glyphs;
    // Without glyphs there is nothing to create buffers from, and a buffer of size 0 is avoided.
    if (glyphs.vertices.empty()) return;
    m_gpu->glyphVertices =
        Buffer(m_gpu->device, {.kind = BufferKind::Array, .size = glyphs.vertices.size() * sizeof(GlyphVertex)},
               glyphs.vertices.data(), &context);
    m_gpu->glyphIndices =
        Buffer(m_gpu->device, {.kind = BufferKind::ElementArray, .size = glyphs.indices.size() * sizeof(uint32_t)},
               glyphs.indices.data(), &context);
}

void PrimitiveDraw::prepareView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame) {
    if (!m_gpu) return;
    std::vector<Mat4> eyes;
    for (const ViewEye& eye : view.eyes())
        eyes.push_back(eye.camera.viewProjection);
    // GlyphCell::upload needs at least one matrix, so a view without eyes gets the identity.
    if (eyes.empty()) eyes.push_back(Mat4());
    for (size_t set = 0; set < kGlyphProgramSetCount; ++set) {
        // Just the passes of the scene, whose matrices depend on this view's eyes;
        // uploadLogicalGlyphCells fills the others.
        for (GlyphPass pass : {GlyphPass::Scene, GlyphPass::PostScene, GlyphPass::AlwaysOnScene}) {
            m_lists.cells[set][size_t(pass)].upload(m_gpu->device, context, m_gpu->cells[set][size_t(pass)], eyes,
                                                    view.eyeCount());
        }
    }
    // Uploaded once for the view here, then bound in render for each pass.
    if (m_gpu->clipping) m_gpu->clipping->uploadClipSpaces(context);
}

void PrimitiveDraw::finishView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame) {
    // This empties the cells of the logical screen too, so its upload and draws must not have the
    // end of a view between them.
    releaseGlyphCellBuffers();
}

void PrimitiveDraw::onFrameEnd(RenderCommandContext& context) {
    // Counted at the end of the frame, so all views and passes of one frame see the same number
    // and flicker together.
    ++m_frameCounter;
}

void PrimitiveDraw::releaseGlyphCellBuffers() {
    if (!m_gpu) return;
    for (auto& ofSet : m_gpu->cells)
        for (GlyphCellBuffers& buffers : ofSet)
            buffers = {};
}

void PrimitiveDraw::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                           RenderPass pass) {
    if (!m_gpu) return;
    // While flickering, frames 0, 5, 10 and so on are drawn and the four between them are skipped.
    if (frame.debugDrawingFlicker && m_frameCounter % kFlickerPeriod != 0) return;
    if (m_gpu->clipping) m_gpu->clipping->bindClipSpaces(context);
    Gpu& gpu = *m_gpu;
    // One instance for each eye, and at least one, as a draw with no instances would show nothing.
    const uint32_t eyes = std::max(view.eyeCount(), 1u);
    const auto drawCells = [&](GlyphPass glyphPass) {
        for (size_t set = 0; set < kGlyphProgramSetCount; ++set) {
            gpu.drawGlyphCell(context, m_fonts, m_lists.cells[set][size_t(glyphPass)],
                              gpu.cells[set][size_t(glyphPass)], GlyphProgramSet(set), glyphPass);
        }
    };

    switch (pass) {
        case RenderPass::Opaque:
            gpu.drawLayer(context, m_lists.layer(DebugDrawPass::Opaque), {LayerTechnique::Opaque}, eyes);
            // Only sprites outside panels; the clipped ones need the portals to be drawn first and
            // follow in the portal pass.
            gpu.drawSprites(context, m_lists.sceneSprites.unclipped, gpu.sceneSprites, eyes);
            break;
        case RenderPass::Gizmo:
            gpu.reserveVertices(uint32_t(m_lists.layer(DebugDrawPass::Gizmo).vertices.size()));
            // Both techniques draw the same vertices, with the back one first so that the front
            // one ends up over it.
            gpu.drawLayer(context, m_lists.layer(DebugDrawPass::Gizmo),
                          {LayerTechnique::GizmoBack, LayerTechnique::GizmoFront}, eyes);
            break;
        case RenderPass::Portal:
            // The room's interface stands on its panels, whose portals are drawn by now: a view that leaves out the
            // panels leaves it out too.
            gpu.drawLayer(context, m_lists.layer(DebugDrawPass::Room), {LayerTechnique::Room}, eyes);
            gpu.drawLayer(context, m_lists.layer(DebugDrawPass::Portal), {LayerTechnique::Portal}, eyes);
            drawCells(GlyphPass::Scene);
            gpu.drawSprites(context, m_lists.sceneSprites.clipped, gpu.sceneSprites, eyes);
            break;
        case RenderPass::Logical:
            // This pass takes the layer ObjectUI. The layer that is itself called Logical is drawn
            // by renderLayers.
            gpu.drawLayer(context, m_lists.layer(DebugDrawPass::ObjectUI), {LayerTechnique::ObjectUI}, eyes);
            break;
        case RenderPass::Alpha:
            gpu.drawLayer(context, m_lists.layer(DebugDrawPass::Alpha), {LayerTechnique::Transparent}, eyes);
            // The set is the outer loop, so both passes of one set are drawn before the next set
            // begins.
            for (size_t set = 0; set < kGlyphProgramSetCount; ++set) {
                for (GlyphPass glyphPass : {GlyphPass::PostScene, GlyphPass::AlwaysOnScene}) {
                    gpu.drawGlyphCell(context, m_fonts, m_lists.cells[set][size_t(glyphPass)],
                                      gpu.cells[set][size_t(glyphPass)], GlyphProgramSet(set), glyphPass);
                }
            }
            break;
        case RenderPass::Screen:
            // Nothing else draws in this pass, which opens no render pass of its own: this layer opens one over the
            // finished picture.
            if (desktopWindowExists && !m_lists.layer(DebugDrawPass::Screen).empty() && view.outputTarget()) {
                context.beginRenderPass(*view.outputTarget());
                view.setViewports(context);
                gpu.drawLayer(context, m_lists.layer(DebugDrawPass::Screen), {LayerTechnique::Screen}, eyes);
                context.endRenderPass();
            }
            break;
        default: break;
    }
}

void PrimitiveDraw::uploadLogicalGlyphCells(RenderCommandContext& context, Vec2 targetSize) {
    if (!m_gpu) return;
    // The screen matrix stands in for the single eye, so each run is drawn with one instance.
    const Mat4 screen = screenMatrix(targetSize);
    for (size_t set = 0; set < kGlyphProgramSetCount; ++set) {
        for (GlyphPass pass : {GlyphPass::LogicalScene, GlyphPass::LogicalPostScene})
            m_lists.cells[set][size_t(pass)].upload(m_gpu->device, context, m_gpu->cells[set][size_t(pass)],
                                                    {&screen, 1}, 1);
    }
}

void PrimitiveDraw::renderLayers(RenderCommandContext& context) {
    if (!m_gpu) return;
    m_gpu->resolveTechniques();
    const RenderTarget* target = context.currentRenderTarget();
    if (!target) return;
    logicalMode = true;
    context.setUniforms(m_gpu->logicalScreenSlot,
                        LogicalScreenUniforms{{float(target->width()), float(target->height())}});
    // Shapes come first, then clipped sprites, then glyphs, so labels are drawn after the panels'
    // pictures.
    m_gpu->drawLayer(context, m_lists.layer(DebugDrawPass::Logical), {LayerTechnique::Logical}, 1);
    m_gpu->drawSprites(context, m_lists.logicalSprites.clipped, m_gpu->logicalSprites, 1);
    for (size_t set = 0; set < kGlyphProgramSetCount; ++set) {
        m_gpu->drawGlyphCell(context, m_fonts, m_lists.cells[set][size_t(GlyphPass::LogicalScene)],
                             m_gpu->cells[set][size_t(GlyphPass::LogicalScene)], GlyphProgramSet(set),
                             GlyphPass::LogicalScene);
    }
    logicalMode = false;
}

void PrimitiveDraw::renderLogicalOverlay(RenderCommandContext& context) {
    if (!m_gpu) return;
    m_gpu->resolveTechniques();
    const RenderTarget* target = context.currentRenderTarget();
    if (!target) return;
    context.setUniforms(m_gpu->logicalScreenSlot,
                        LogicalScreenUniforms{{float(target->width()), float(target->height())}});
    // Sprites precede the glyphs here as well. Both lie outside portals and belong after
    // everything that renderLayers draws.
    m_gpu->drawSprites(context, m_lists.logicalSprites.unclipped, m_gpu->logicalSprites, 1);
    if (m_gpu->clipping) m_gpu->clipping->bindClipSpaces(context);
    for (size_t set = 0; set < kGlyphProgramSetCount; ++set) {
        m_gpu->drawGlyphCell(context, m_fonts, m_lists.cells[set][size_t(GlyphPass::LogicalPostScene)],
                             m_gpu->cells[set][size_t(GlyphPass::LogicalPostScene)], GlyphProgramSet(set),
                             GlyphPass::LogicalPostScene);
    }
}

} // namespace morvane
