#include "ui/render/PatchRenderer.h"

#include <algorithm>
#include <cstring>
#include "engine/math/Scalar.h"

#include "engine/core/Assert.h"
#include "engine/draw/DrawLists.h"
#include "engine/draw/UiClippingSystem.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/math/BezierPatch.h"
#include "engine/math/Morton.h"
#include "engine/render/view/SceneView.h"

namespace morvane {
namespace {

constexpr uint32_t kReservedInstances = 64;
constexpr uint32_t kInvertedFlag = 0xFF;
constexpr uint32_t kPortalShift = 8;

/// The levels of detail of a patch's outline and of its profile, coarsest first: how many cells of the full grid one
/// cell spans. The full grid's side divides by each, so every level keeps a subset of the full grid's lines. A profile
/// keeps five segments even where it is narrower than a pixel: with fewer, its interpolated normals no longer turn
/// where its own do, and a rim loses its colour.
constexpr uint32_t kFullSpan = PatchRenderer::kGridSide - 1;
constexpr std::array<uint32_t, 4> kOutlineSpans = {kFullSpan, 5, 3, 1};
constexpr std::array<uint32_t, 2> kProfileSpans = {3, 1};
/// The shallow fillet's rim, in its radii: it runs from radius 1 out to 1.25.
constexpr float kShallowRimWidth = 0.25f;
/// A rim narrower than this, in pixels, is thin.
constexpr float kThinRimPixels = 3;
static_assert(std::ranges::all_of(kOutlineSpans, [](uint32_t span) { return kFullSpan % span == 0; }) &&
              std::ranges::all_of(kProfileSpans, [](uint32_t span) { return kFullSpan % span == 0; }));

/// The block "Uniform_Globals".
struct PatchGlobals {
    uint32_t viewCount = 1;
    uint32_t verticesPerPatch = PatchRenderer::kVerticesPerPatch;
    uint32_t gridColumns = PatchRenderer::kGridSide;
    uint32_t gridRows = PatchRenderer::kGridSide;
};
static_assert(sizeof(PatchGlobals) == 16);

using ControlPoints = std::array<Vec3, 16>;

constexpr float kThird = 1.0f / 3, kTwoThirds = 2.0f / 3;

/// The flat unit square.
ControlPoints squarePoints() {
    ControlPoints points;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            points[i * 4 + j] = {i * kThird, j * kThird, 0};
    return points;
}

/// A corner fill whose outer line is `rim`, shrunk linearly to the apex at the origin.
ControlPoints cornerFill(const std::array<Vec3, 4>& rim) {
    ControlPoints points;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            points[i * 4 + j] = rim[j] * (i * kThird);
    return points;
}

/// From radius 1 out to 2, falling to z = -1, with the arcs of a two-thirds rounding.
const ControlPoints kCornerFillet = {
    Vec3{1, 0, 0},    {1, kTwoThirds, 0},       {kTwoThirds, 1, 0},       {0, 1, 0},
    {5.0f / 3, 0, 0}, {5.0f / 3, 10.0f / 9, 0}, {10.0f / 9, 5.0f / 3, 0}, {0, 5.0f / 3, 0},
    {2, 0, -kThird},  {2, 4.0f / 3, -kThird},   {4.0f / 3, 2, -kThird},   {0, 2, -kThird},
    {2, 0, -1},       {2, 4.0f / 3, -1},        {4.0f / 3, 2, -1},        {0, 2, -1},
};

/// From radius 1 out to 1.25 on circular arcs, falling to z = -0.25.
const ControlPoints kShallowFillet = {
    Vec3{1, 0, 0},
    {1, 0.5522848f, 0},
    {0.5522848f, 1, 0},
    {0, 1, 0},
    {1.138071f, 0, 0},
    {1.138071f, 0.6285394f, 0},
    {0.6285394f, 1.138071f, 0},
    {0, 1.138071f, 0},
    {1.25f, 0, -0.1119288f},
    {1.25f, 0.690356f, -0.1119288f},
    {0.690356f, 1.25f, -0.1119288f},
    {0, 1.25f, -0.1119288f},
    {1.25f, 0, -0.25f},
    {1.25f, 0.690356f, -0.25f},
    {0.690356f, 1.25f, -0.25f},
    {0, 1.25f, -0.25f},
};

/// The fillet with its outer lines drawn in towards its inner line by `ratio`.
ControlPoints narrowed(const ControlPoints& fillet, float ratio) {
    ControlPoints points = fillet;
    for (int i = 1; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const Vec3 inner = fillet[j];
            Vec3& point = points[i * 4 + j];
            point.x = inner.x + (point.x - inner.x) / ratio;
            point.y = inner.y + (point.y - inner.y) / ratio;
        }
    }
    return points;
}

/// The first column's profile of a corner fillet, swept along y from 1 down to 0.
ControlPoints straightFillet(const ControlPoints& fillet) {
    ControlPoints points;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            points[i * 4 + j] = fillet[j * 4] + Vec3(0, 1 - i * kThird, 0);
    return points;
}

bool isFlatScreen(PatchRenderer::List list) {
    return list == PatchRenderer::List::OverlayInPortal || list == PatchRenderer::List::Overlay;
}

/// Seen from inside when the matrix mirrors the patch, unless the instance is inverted to make up for that.
bool showsInside(const PatchInstance& instance) {
    const bool mirrored = determinant(instance.model.linear()) < 0;
    return mirrored != ((instance.flags & kInvertedFlag) != 0);
}

} // namespace

PatchRenderer::PatchRenderer(RenderDevice& device, UiClippingSystem* clipping)
    : Renderable(RenderableFlags::Visible | RenderableFlags::NeverCulled,
                 passBits(RenderPass::Portal, RenderPass::Logical)),
      m_device(device),
      m_uiClipping(clipping),
      m_pending{device.programRegistry().loadShaderTechnique("TessellatedMeshOpaque"),
                device.programRegistry().loadShaderTechnique("TessellatedMeshInPortal"),
                device.programRegistry().loadShaderTechnique("TessellatedMeshOpaqueWireframe")},
      m_globalsSlot(device.uniformBufferSlot("Uniform_Globals")),
      m_instancesSlot(device.storageBufferSlot("Buffer_Instances")),
      m_positionsSlot(device.storageBufferSlot("Buffer_VertexPositions")),
      m_normalsSlot(device.storageBufferSlot("Buffer_VertexNormals")),
      m_uvsSlot(device.storageBufferSlot("Buffer_VertexUvs")) {
    for (InstanceList& list : m_instanceLists)
        list.instances.reserve(kReservedInstances);

    m_gridIndices.resize(kGridIndexCount);
    bezierGridIndices({kGridSide, kGridSide}, m_gridIndices);
    {
        auto context = device.beginRenderContext("Parametric surfaces init");
        m_indexBuffer = Buffer(device, {.kind = BufferKind::ElementArray, .size = kGridIndexCount * sizeof(uint32_t)},
                               m_gridIndices.data(), context.get());
        device.submit(std::move(context));
    }

    constexpr uint64_t kPoolVertices = uint64_t(kMaxPatches) * kVerticesPerPatch;
    m_positionBuffer = Buffer(device, {.kind = BufferKind::ShaderStorage, .size = kPoolVertices * sizeof(Vec3)});
    m_normalBuffer = Buffer(device, {.kind = BufferKind::ShaderStorage, .size = kPoolVertices * sizeof(Vec3)});
    m_uvBuffer = Buffer(device, {.kind = BufferKind::ShaderStorage, .size = kPoolVertices * sizeof(Vec2)});
    m_positions.reserve(kPoolVertices);
    m_normals.reserve(kPoolVertices);
    m_uvs.reserve(kPoolVertices);
}

PatchRenderer::~PatchRenderer() = default;

void PatchRenderer::createPatchLibrary() {
    // The coarse grids follow the patches' axes: a Bezier patch's s along the columns and t along the rows, a
    // surface's u and v. Corners turn along t, and fillets fall across s on a corner and across t along an edge.
    // Around its axis a round patch keeps its full grid, and what runs straight keeps only its ends.
    using enum GridAxis;
    const uint32_t first = m_patchCount;
    registerBezierPatch(squarePoints());
    addCoarseGrid(None, None);
    registerBezierPatch(cornerFill({Vec3{1, 0, 0}, {1, kTwoThirds, 0}, {kTwoThirds, 1, 0}, {0, 1, 0}}));
    addCoarseGrid(Rows, None);
    registerBezierPatch(straightFillet(kCornerFillet));
    addCoarseGrid(None, Rows);
    for (const float ratio : {1.0f, 2.0f, 4.0f, 8.0f, 16.0f}) {
        registerBezierPatch(narrowed(kCornerFillet, ratio));
        addCoarseGrid(Rows, Columns);
    }
    registerBezierPatch(cornerFill({Vec3{1, 0, 0}, {1, 0.5522848f, 0}, {0.5522848f, 1, 0}, {0, 1, 0}}));
    addCoarseGrid(Rows, None);
    registerBezierPatch(kShallowFillet);
    addCoarseGrid(Rows, Columns);
    registerBezierPatch(straightFillet(kShallowFillet));
    addCoarseGrid(None, Rows);
    registerParametricPatch([](float u, float v) {
        const float theta = -kTwoPi * u, phi = kHalfPi * v;
        const Vec3 position{std::cos(theta) * std::sin(phi), std::sin(theta) * std::sin(phi), std::cos(phi)};
        return SurfacePoint{position, normalize(position)};
    });
    // Seen from the side, as caps are, a hemisphere's outline runs from its pole to its rim.
    addCoarseGrid(Rows, None, Columns);
    registerParametricPatch([](float u, float v) {
        const float alpha = kTwoPi * v;
        return SurfacePoint{{u * std::cos(alpha), u * std::sin(alpha), 0}, {0, 0, 1}};
    });
    addCoarseGrid(None, None, Rows);
    registerParametricPatch([](float u, float v) {
        const float alpha = kTwoPi * u;
        return SurfacePoint{{std::cos(alpha), std::sin(alpha), 2 * v - 1}, {std::cos(alpha), std::sin(alpha), 0}};
    });
    addCoarseGrid(None, None, Columns);
    MORVANE_ASSERT(first == 0 && m_coarseGrids.size() == kLibraryPatchCount,
                   "The patch library must be the renderer's first patches.");
}

void PatchRenderer::addCoarseGrid(GridAxis outline, GridAxis profile, GridAxis round) {
    CoarseGrid grid{.outline = outline, .profile = profile};
    static_assert(std::tuple_size_v<decltype(grid.lists)> == kOutlineSpans.size() * kProfileSpans.size());
    for (size_t outlineLevel = 0; outlineLevel < kOutlineSpans.size(); ++outlineLevel) {
        for (size_t profileLevel = 0; profileLevel < kProfileSpans.size(); ++profileLevel) {
            // An axis that is neither outline, profile nor round runs straight.
            const auto span = [&](GridAxis axis) -> uint32_t {
                if (axis == round) return 1;
                if (axis == outline) return kOutlineSpans[outlineLevel];
                if (axis == profile) return kProfileSpans[profileLevel];
                return kFullSpan;
            };
            const uint32_t columnSpan = span(GridAxis::Columns), rowSpan = span(GridAxis::Rows);
            CoarseGrid::Range& range = grid.lists[outlineLevel * kProfileSpans.size() + profileLevel];
            range.first = uint32_t(m_coarseIndices.size());
            // The cells of the full grid's lines that the spans keep, with the full grid's winding.
            for (uint32_t y = 0; y < kFullSpan; y += rowSpan) {
                for (uint32_t x = 0; x < kFullSpan; x += columnSpan) {
                    const uint32_t a = mortonEncode2D(x, y), b = mortonEncode2D(x + columnSpan, y);
                    const uint32_t c = mortonEncode2D(x + columnSpan, y + rowSpan), d = mortonEncode2D(x, y + rowSpan);
                    m_coarseIndices.insert(m_coarseIndices.end(), {a, b, c, a, c, d});
                }
            }
            range.count = uint32_t(m_coarseIndices.size()) - range.first;
        }
    }
    m_coarseGrids.push_back(grid);
}

std::span<const uint32_t> PatchRenderer::flatScreenTriangles(const PatchInstance& instance) const {
    if (maxOutlineError <= 0 || instance.patchId >= m_coarseGrids.size()) return m_gridIndices;
    const CoarseGrid& grid = m_coarseGrids[instance.patchId];
    const size_t outlineLevel = grid.outline == GridAxis::None ? 0 : this->outlineLevel(instance);
    const size_t profileLevel = grid.profile == GridAxis::None ? 0 : this->profileLevel(instance, grid.profile);
    const CoarseGrid::Range& range = grid.lists[outlineLevel * kProfileSpans.size() + profileLevel];
    return std::span(m_coarseIndices).subspan(range.first, range.count);
}

size_t PatchRenderer::outlineLevel(const PatchInstance& instance) const {
    // A chord of a segment falls short of its arc by radius (1 - cos(angle / 2)), in pixels on the flat screen,
    // whose units are its pixels. The pieces that share an outline share its radius, and so its level.
    const Mat3 linear = instance.model.linear();
    const float radius = std::max({length(linear[0].xy()), length(linear[1].xy()), length(linear[2].xy())});
    // The round ends of a small button, a slider's knob among them, wear a rim a pixel or two wide whose inner edge
    // follows the outline: there a chord's shortfall is a large share of the rim, which breaks into dashes at the
    // chords' corners. Both pieces of such an end keep the full outline.
    const auto patch = Patch(instance.patchId);
    const bool roundEnd = patch == Patch::CircularCornerFill || patch == Patch::ShallowCornerFillet;
    if (roundEnd && radius * kShallowRimWidth < kThinRimPixels) return kOutlineSpans.size() - 1;
    size_t level = 0;
    while (level + 1 < kOutlineSpans.size() &&
           radius * (1 - std::cos(kHalfPi * kOutlineSpans[level] / kFullSpan / 2)) > maxOutlineError)
        ++level;
    return level;
}

size_t PatchRenderer::profileLevel(const PatchInstance& instance, GridAxis profile) const {
    // Along the grid's first line: the profile is the same on every line, and only the matrix scales it.
    const auto placed = [&](uint32_t step) {
        const uint32_t index = profile == GridAxis::Columns ? mortonEncode2D(step, 0) : mortonEncode2D(0, step);
        return transformPoint(instance.model, m_positions[instance.patchId * kVerticesPerPatch + index]).xy();
    };
    const auto longestStep = [&](uint32_t span) {
        float longest = 0;
        for (uint32_t step = span; step <= kFullSpan; step += span)
            longest = std::max(longest, length(placed(step) - placed(step - span)));
        return longest;
    };
    size_t level = 0;
    while (level + 1 < kProfileSpans.size() && longestStep(kProfileSpans[level]) > maxProfileStep)
        ++level;
    return level;
}

bool PatchRenderer::turnsAwayFromFlatScreen(const PatchInstance& instance, std::span<const uint32_t> triangles) const {
    // The shading discards what turns away from the eye, which looks down z on the flat screen. Interpolated normals
    // lie between those of the corners, so a piece whose every vertex turns away shows nothing: the back halves of
    // boxes and buttons. The margin keeps what stands edge-on.
    constexpr float kEdgeOn = 1e-3f;
    const Mat3 normalMatrix = transpose(inverse(instance.model.linear()));
    const float side = showsInside(instance) ? -1 : 1;
    const uint32_t first = instance.patchId * kVerticesPerPatch;
    return std::ranges::all_of(triangles, [&](uint32_t index) {
        const Vec3 normal = normalMatrix * m_normals[first + index];
        return side * normal.z < -kEdgeOn * length(normal);
    });
}

uint32_t PatchRenderer::registerBezierPatch(const std::array<Vec3, 16>& points) {
    BezierPatch patch;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            patch.points[i][j] = points[i * 4 + j];
    std::array<Vec3, kVerticesPerPatch> positions, normals;
    std::array<Vec2, kVerticesPerPatch> uvs;
    tessellateBezierPatch(patch, {kGridSide, kGridSide}, {positions, normals, uvs});
    return appendPatchVertices(positions, normals, uvs);
}

uint32_t PatchRenderer::registerParametricPatch(const std::function<SurfacePoint(float u, float v)>& surface) {
    std::array<Vec3, kVerticesPerPatch> positions, normals;
    std::array<Vec2, kVerticesPerPatch> uvs;
    constexpr float kLast = kGridSide - 1;
    for (uint32_t y = 0; y < kGridSide; ++y) {
        for (uint32_t x = 0; x < kGridSide; ++x) {
            const Vec2 uv{float(x) / kLast, float(y) / kLast};
            const SurfacePoint point = surface(uv.x, uv.y);
            const uint32_t index = mortonEncode2D(x, y);
            positions[index] = point.position;
            normals[index] = point.normal;
            uvs[index] = uv;
        }
    }
    return appendPatchVertices(positions, normals, uvs);
}

uint32_t PatchRenderer::appendPatchVertices(std::span<const Vec3> positions, std::span<const Vec3> normals,
                                            std::span<const Vec2> uvs) {
    MORVANE_ASSERT(positions.size() == kVerticesPerPatch && normals.size() == kVerticesPerPatch &&
                   uvs.size() == kVerticesPerPatch);
    if (!MORVANE_VERIFY(m_patchCount < kMaxPatches, "The patch pool is full.")) return 0;
    m_positions.insert(m_positions.end(), positions.begin(), positions.end());
    m_normals.insert(m_normals.end(), normals.begin(), normals.end());
    m_uvs.insert(m_uvs.end(), uvs.begin(), uvs.end());
    return m_patchCount++;
}

void PatchRenderer::addInstance(RenderPass pass, uint32_t patchId, uint32_t portal, Vec3 shadingVector,
                                const std::array<float, 4>& shadingParameters, uint32_t colorA, uint32_t colorB,
                                const Mat4& model, bool inverted, uint32_t clipIndex) {
    List list = List::Portal;
    switch (pass) {
        case RenderPass::Portal: list = List::Portal; break;
        case RenderPass::Logical: list = List::Logical; break;
        case RenderPass::Overlay: list = isInsidePanel(uint16_t(portal)) ? List::OverlayInPortal : List::Overlay; break;
        default: MORVANE_ASSERT(false, "Unsupported pass {}", uint32_t(pass)); break;
    }
    m_instanceLists[size_t(list)].instances.push_back({.model = model,
                                                       .colorA = colorA,
                                                       .colorB = colorB,
                                                       .patchId = patchId,
                                                       .flags = portal << kPortalShift | (inverted ? kInvertedFlag : 0),
                                                       .shadingParameters = shadingParameters,
                                                       .shadingVector = shadingVector,
                                                       .clipIndex = clipIndex});
}

void PatchRenderer::resolvePrograms() {
    if (!m_pending[0].valid()) return;
    m_opaque = m_pending[0].get();
    m_inPortal = m_pending[1].get();
    m_wireframe = m_pending[2].get();
}

void PatchRenderer::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    resolvePrograms();
    for (const InstanceList& list : m_instanceLists) {
        if (!list.instances.empty()) {
            renderables.push_back(this);
            return;
        }
    }
}

void PatchRenderer::uploadVertices(RenderCommandContext& context) {
    const uint64_t first = m_uploadedVertexCount, count = m_positions.size() - first;
    if (count == 0) return;
    constexpr uint64_t kVertexBytes = 2 * sizeof(Vec3) + sizeof(Vec2);
    // One staging buffer holds the new positions, then the new normals, then the new uvs.
    const Buffer staging(
        m_device, {.kind = BufferKind::Staging, .size = kVertexBytes * count, .flags = BufferFlags::HostVisible});
    if (!staging.mapped()) return;
    std::byte* bytes = staging.mapped();
    std::memcpy(bytes, m_positions.data() + first, count * sizeof(Vec3));
    std::memcpy(bytes + count * sizeof(Vec3), m_normals.data() + first, count * sizeof(Vec3));
    std::memcpy(bytes + 2 * count * sizeof(Vec3), m_uvs.data() + first, count * sizeof(Vec2));
    context.copyBuffer(staging, m_positionBuffer, 0, first * sizeof(Vec3), count * sizeof(Vec3));
    context.copyBuffer(staging, m_normalBuffer, count * sizeof(Vec3), first * sizeof(Vec3), count * sizeof(Vec3));
    context.copyBuffer(staging, m_uvBuffer, 2 * count * sizeof(Vec3), first * sizeof(Vec2), count * sizeof(Vec2));
    context.barrier(BarrierFlags::Full);
    m_uploadedVertexCount = m_positions.size();
}

void PatchRenderer::uploadList(RenderCommandContext& context, InstanceList& list, bool flatScreen) {
    list.buffer.reset();
    list.indices.reset();
    list.indexCount = 0;
    if (list.instances.empty()) return;
    // A sunken shape lies behind the raised ones of its element, so it goes first: that keeps them in order on the
    // targets that have no depth, such as the window under the flat screen.
    std::vector<PatchInstance> ordered;
    ordered.reserve(list.instances.size());
    for (const bool sunken : {true, false}) {
        for (const PatchInstance& instance : list.instances)
            if (showsInside(instance) == sunken) ordered.push_back(instance);
    }
    list.buffer = std::make_unique<Buffer>(
        m_device, BufferDesc{.kind = BufferKind::ShaderStorage, .size = ordered.size() * sizeof(PatchInstance)},
        ordered.data(), &context);
    if (flatScreen) uploadFlatScreenIndices(context, list, ordered);
}

void PatchRenderer::uploadFlatScreenIndices(RenderCommandContext& context, InstanceList& list,
                                            std::span<const PatchInstance> ordered) {
    // Each instance's place in the list lies above its vertex index, so that one draw of them all keeps their order,
    // which stands in for depth where the target has none.
    std::vector<uint32_t> indices;
    indices.reserve(ordered.size() * kGridIndexCount / 8);
    for (size_t i = 0; i < ordered.size(); ++i) {
        const std::span<const uint32_t> triangles = flatScreenTriangles(ordered[i]);
        if (turnsAwayFromFlatScreen(ordered[i], triangles)) continue;
        const uint32_t base = uint32_t(i) * kVerticesPerPatch;
        for (const uint32_t index : triangles)
            indices.push_back(base + index);
    }
    list.indexCount = uint32_t(indices.size());
    list.indices = std::make_unique<Buffer>(
        m_device, BufferDesc{.kind = BufferKind::ElementArray, .size = indices.size() * sizeof(uint32_t)},
        indices.data(), &context);
}

void PatchRenderer::upload(RenderCommandContext& context, const RenderFrameInfo& frame) {
    uploadVertices(context);
    for (size_t i = 0; i < m_instanceLists.size(); ++i)
        uploadList(context, m_instanceLists[i], isFlatScreen(List(i)));
    if (m_uiClipping) m_uiClipping->uploadClipSpaces(context);
}

void PatchRenderer::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                           RenderPass pass) {
    const List which = pass == RenderPass::Logical ? List::Logical : List::Portal;
    MORVANE_ASSERT(pass == RenderPass::Portal || pass == RenderPass::Logical, "Unsupported pass {}", uint32_t(pass));
    const InstanceList& list = m_instanceLists[size_t(which)];
    if (list.instances.empty() || !list.buffer) return;
    const ShaderTechnique* technique = wireframe ? m_wireframe : m_inPortal;
    if (!technique) return;
    context.setProgram(*technique);
    drawInstanceList(context, std::max(view.eyeCount(), 1u), list.buffer.get(), uint32_t(list.instances.size()));
}

void PatchRenderer::drawInstanceList(RenderCommandContext& context, uint32_t viewCount, const Buffer* instances,
                                     uint32_t instanceCount) {
    if (!instances || instanceCount == 0) return;
    bindPatchData(context, viewCount, *instances);
    context.setIndexBuffer(&m_indexBuffer, DataType::kUnsignedInt);
    context.drawIndexed(PrimitiveTopology::TriangleList, kGridIndexCount, viewCount * instanceCount);
}

void PatchRenderer::bindPatchData(RenderCommandContext& context, uint32_t viewCount, const Buffer& instances) {
    context.setUniforms(m_globalsSlot, PatchGlobals{.viewCount = viewCount});
    context.bindBuffer(m_instancesSlot, &instances);
    if (m_uiClipping) m_uiClipping->bindClipSpaces(context);
    context.bindBuffer(m_positionsSlot, &m_positionBuffer);
    context.bindBuffer(m_normalsSlot, &m_normalBuffer);
    context.bindBuffer(m_uvsSlot, &m_uvBuffer);
    context.setVertexBuffer(nullptr, nullptr);
}

void PatchRenderer::drawLogicalList(RenderCommandContext& context, List list) {
    resolvePrograms();
    InstanceList& entry = m_instanceLists[size_t(list)];
    if (entry.instances.empty()) return;
    const ShaderTechnique* technique = wireframe ? m_wireframe : list == List::OverlayInPortal ? m_inPortal : m_opaque;
    if (!technique) return;
    // The flat screen may be drawn in a frame that the scene graph did not collect.
    if (!entry.buffer || m_uploadedVertexCount < m_positions.size()) {
        uploadVertices(context);
        if (!entry.buffer) uploadList(context, entry, true);
    }
    if (!entry.indices) return;
    context.setProgram(*technique);
    // One instance of the whole list, whose indices name the instances.
    bindPatchData(context, 1, *entry.buffer);
    context.setIndexBuffer(entry.indices.get(), DataType::kUnsignedInt);
    context.drawIndexed(PrimitiveTopology::TriangleList, entry.indexCount, 1);
}

void PatchRenderer::onFrameEnd(RenderCommandContext& context) {
    for (InstanceList& list : m_instanceLists) {
        list.buffer.reset();
        list.indices.reset();
    }
}

void PatchRenderer::clearFrame() {
    for (InstanceList& list : m_instanceLists) {
        list.instances.clear();
        list.buffer.reset();
        list.indices.reset();
    }
}

} // namespace morvane
