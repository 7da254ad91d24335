#include "editor/feedback/OutlineRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/view/SceneView.h"

namespace morvane {
namespace {

/// Vulkan's standard positions of four samples within a pixel.
constexpr Vec2 kSamplePositions[] = {{0.375f, 0.125f}, {0.875f, 0.375f}, {0.125f, 0.625f}, {0.625f, 0.875f}};
/// Where the one sample of a pixel lies.
constexpr Vec2 kPixelCentre{0.5f, 0.5f};
constexpr uint32_t kStripVertices = 4;
/// Pixels along each side of a tile, and the workgroups' side, of data/shaders/feedback/OutlineTiles.glfx.
constexpr int32_t kTileSide = 8;

/// The block "Uniform_BruteForceOutline".
struct OutlineUniforms {
    uint32_t sampleCount = 0;
    float sampleRadius = 0;
    /// Whether the marks of the tiles tell which pixels to search.
    uint32_t tiled = 0;
    uint32_t unused = 0;
};

/// The block "Uniform_OutlineTiles", in tiles.
struct TileUniforms {
    Vec2i first;
    Vec2i count;
    Vec2i gatheredFirst;
    Vec2i gatheredEnd;
    int32_t reach = 0;
    std::array<int32_t, 3> unused{};
};
static_assert(sizeof(TileUniforms) == 48);

int32_t tilesOver(int32_t pixels) {
    return (pixels + kTileSide - 1) / kTileSide;
}

Vec2i tilesOf(const SceneView& view) {
    return {tilesOver(static_cast<int32_t>(view.width())), tilesOver(static_cast<int32_t>(view.height()))};
}

} // namespace

std::vector<OutlineSample> buildOutlineSampleTable(float radius, uint32_t samplesPerPixel) {
    const int reach = int(std::ceil(radius));
    const std::span<const Vec2> positions =
        samplesPerPixel > 1 ? std::span<const Vec2>(kSamplePositions) : std::span<const Vec2>(&kPixelCentre, 1);
    std::vector<OutlineSample> samples;
    for (int y = -reach; y <= reach; ++y) {
        for (int x = -reach; x <= reach; ++x) {
            if (x == 0 || y == 0) continue;
            for (int index = 0; index < int(positions.size()); ++index) {
                const Vec2 offset = Vec2(0.5f) - (Vec2(float(x), float(y)) + positions[index]);
                const float distance = length(offset);
                if (distance < radius) samples.push_back({x, y, index, distance});
            }
        }
    }
    std::ranges::sort(samples, {}, &OutlineSample::distance);
    return samples;
}

OutlineRenderer::OutlineRenderer(RenderDevice& device)
    : Renderable(RenderableFlags::AlwaysVisible, passBits(RenderPass::ObjectIdRead)),
      m_device(device),
      m_pending(device.programRegistry().loadShaderTechnique("BruteForceOutline")),
      m_samplesSlot(device.storageBufferSlot("Buffer_Samples")),
      m_uniformSlot(device.uniformBufferSlot("Uniform_BruteForceOutline")),
      m_sampleRadius(std::numeric_limits<float>::quiet_NaN()),
      m_gatherTiles(device.programRegistry().getComputeProgram("OutlineTilesGather")),
      m_markTiles(device.programRegistry().getComputeProgram("OutlineTilesMark")),
      m_tilesSlot(device.uniformBufferSlot("Uniform_OutlineTiles")),
      m_tileWordsSlot(device.textureSlot("outline_tile_words")),
      m_tileMarksSlot(device.textureSlot("outline_tile_marks")) {}

void OutlineRenderer::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    if (m_pending.valid()) m_technique = m_pending.get();
    renderables.push_back(this);
}

void OutlineRenderer::prepareView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame) {
    // The marks are bound whether or not they are read. They only grow, so that views of different sizes in one frame
    // share them.
    const Vec2i had =
        m_tileMarks.empty() ? Vec2i(0) : Vec2i(int32_t(m_tileMarks.width()), int32_t(m_tileMarks.height()));
    const Vec2i wanted = usesSoftwareProfile(m_device) ? tilesOf(view) : Vec2i(1);
    if (const Vec2i tiles = max(max(had, wanted), Vec2i(1)); tiles != had) {
        const auto texture = [&](PixelFormat format) {
            return Texture(m_device, {.width = uint32_t(tiles.x),
                                      .height = uint32_t(tiles.y),
                                      .format = format,
                                      .usage = TextureUsage::Storage | TextureUsage::Sampled});
        };
        m_tileWords = texture(PixelFormat::RGBA32UI);
        m_tileMarks = texture(PixelFormat::R8UI);
    }
    const float radius = frame.contentScale.y * outlineWidth;
    if (radius == m_sampleRadius) return;
    const std::vector<OutlineSample> samples = buildOutlineSampleTable(radius, m_device.viewSamples());
    // A table without samples still gets a buffer, of one record, so that the binding is never empty.
    const OutlineSample none;
    const size_t records = std::max<size_t>(samples.size(), 1);
    m_samples = Buffer(m_device, {.kind = BufferKind::ShaderStorage, .size = records * sizeof(OutlineSample)},
                       samples.empty() ? &none : samples.data(), &context);
    m_sampleCount = uint32_t(samples.size());
    m_sampleRadius = radius;
}

void OutlineRenderer::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                             RenderPass pass) {
    if (frame.hideEditorOverlays || !m_technique || m_samples.empty()) return;
    // The pass compares every pixel with its neighbours, which a software rasteriser feels, so it covers only the
    // pixels near what takes an outline.
    const Aabb3f outlined = view.drawnBounds(&Renderable::outlinedBounds);
    if (outlined.isEmpty()) return;
    // A sample counts from the cells up to the radius away, each of which the sample may lie anywhere in.
    const int reach = static_cast<int>(std::ceil(m_sampleRadius)) + 1;
    const std::vector<PixelRect> scissors = view.pixelsCovering(outlined, reach);
    if (!scissors.empty() && std::ranges::all_of(scissors, &PixelRect::empty)) return;

    // A software device pays for every sample that the search reads, so it first marks where the search may find one.
    const bool tiled = usesSoftwareProfile(m_device) && m_gatherTiles && m_markTiles;
    if (tiled) markTiles(context, view, scissors);
    context.bindTexture(m_tileMarksSlot, &m_tileMarks);
    context.bindBuffer(m_samplesSlot, &m_samples);
    context.setUniforms(m_uniformSlot, OutlineUniforms{m_sampleCount, m_sampleRadius, tiled ? 1u : 0u});
    context.setProgram(*m_technique);
    context.setVertexBuffer(nullptr, nullptr);
    if (!scissors.empty()) context.setScissors(scissors);
    context.draw(PrimitiveTopology::TriangleStrip, kStripVertices, std::max(view.eyeCount(), 1u));
    // The draws after this one in the pass cover the eyes.
    if (!scissors.empty()) view.setViewports(context);
}

void OutlineRenderer::markTiles(RenderCommandContext& context, const SceneView& view,
                                std::span<const PixelRect> scissors) {
    const Vec2i tiles = min(tilesOf(view), Vec2i(int32_t(m_tileMarks.width()), int32_t(m_tileMarks.height())));
    PixelRect covered = scissors.empty() ? PixelRect::ofSize(view.width(), view.height()) : PixelRect{};
    for (const PixelRect& scissor : scissors) {
        if (scissor.empty()) continue;
        covered = covered.empty() ? scissor
                                  : PixelRect{std::min(covered.x0, scissor.x0), std::min(covered.y0, scissor.y0),
                                              std::max(covered.x1, scissor.x1), std::max(covered.y1, scissor.y1)};
    }
    const Vec2i first = clamp(Vec2i(covered.x0, covered.y0) / kTileSide, Vec2i(0), tiles);
    const Vec2i end = clamp(Vec2i(tilesOver(covered.x1), tilesOver(covered.y1)), first, tiles);
    if (minComponent(end - first) <= 0) return;
    // The search reads samples up to the radius away, in the cells round the pixel.
    const int32_t reach = tilesOver(static_cast<int32_t>(std::ceil(m_sampleRadius)));
    TileUniforms uniforms{.first = max(first - Vec2i(reach), Vec2i(0)),
                          .count = {},
                          .gatheredFirst = max(first - Vec2i(reach), Vec2i(0)),
                          .gatheredEnd = min(end + Vec2i(reach), tiles),
                          .reach = reach};
    uniforms.count = uniforms.gatheredEnd - uniforms.gatheredFirst;

    context.bindTexture(m_tileWordsSlot, &m_tileWords);
    context.bindTexture(m_tileMarksSlot, &m_tileMarks);
    context.setUniforms(m_tilesSlot, uniforms);
    context.setProgram(m_gatherTiles);
    context.dispatch(uint32_t(uniforms.count.x), uint32_t(uniforms.count.y));
    context.barrier();

    uniforms.first = first;
    uniforms.count = end - first;
    context.setUniforms(m_tilesSlot, uniforms);
    context.setProgram(m_markTiles);
    context.dispatch(uint32_t(tilesOver(uniforms.count.x)), uint32_t(tilesOver(uniforms.count.y)));
    context.barrier();
}

} // namespace morvane
