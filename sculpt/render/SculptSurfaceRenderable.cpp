#include "sculpt/render/SculptSurfaceRenderable.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "engine/core/Hash.h"
#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/program/Program.h"
#include "engine/render/HighlightFlags.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/view/DepthPyramid.h"
#include "engine/render/view/SceneView.h"
#include "sculpt/mesher/MeshBlock.h"
#include "sculpt/mesher/SurfaceMap.h"
#include "sculpt/render/SculptCullingResources.h"
#include "sculpt/render/SculptGpuState.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/render/SculptViewTrace.h"
#include "sculpt/render/SculptVolumeTables.h"
#include "sculpt/volume/runtime/SculptLayer.h"

namespace morvane {
namespace {

using Resources = SculptCullingResources;

constexpr uint32_t kInstanceGroupSize = 64;
/// What the deformer buffer holds when no instance shows a warp.
constexpr uint32_t kNoDeformer = 0;

struct DynamicArray {
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint64_t address = 0;
};

struct HeapDrawLists {
    DynamicArray cw;
    DynamicArray ccw;
    DynamicArray merged;
    uint64_t mergeDispatchArgs = 0;
    uint64_t mergedDrawArgs = 0;
};
static_assert(sizeof(HeapDrawLists) == 64);

/// The head of `DynamicArraysDesc`; a `HeapDrawLists` for each index heap follows.
struct DynamicArraysHead {
    std::array<DynamicArray, Resources::kListCount> octreeLists;
    std::array<DynamicArray, Resources::kListCount> occludedLists;
    uint32_t heapCount = 0;
    uint32_t padding = 0;
};
static_assert(sizeof(DynamicArraysHead) == 136);

/// Where the clockwise and counter-clockwise draw counts of a heap stand in `DynamicArraysDesc`.
constexpr uint64_t cwCountOffset(size_t heap) {
    return sizeof(DynamicArraysHead) + sizeof(HeapDrawLists) * heap + offsetof(HeapDrawLists, cw);
}
constexpr uint64_t ccwCountOffset(size_t heap) {
    return sizeof(DynamicArraysHead) + sizeof(HeapDrawLists) * heap + offsetof(HeapDrawLists, ccw);
}

#pragma pack(push, 4)
struct CopyInstanceArgs {
    Mat4 viewProjection;
    Vec3 cameraPosition;
    Vec3 cameraForward;
    std::array<Vec3, 2> eyePositions;
    uint32_t cameraCount = 0;
    Vec4 backFaceEye;
};
static_assert(sizeof(CopyInstanceArgs) == 132);

struct LodArgs {
    uint32_t cameraCount = 0;
    Vec2i viewportSize;
    float lodTargetScreenArea = 0;
    Mat4 eyeFromWorld;
    Mat4 worldFromEye;
    float fieldOfView = 0;
    Vec3 cameraPosition;
};
static_assert(sizeof(LodArgs) == 160);

struct VoxelGridUniforms {
    Mat4 gridFromScene;
    Vec3 color;
    float strength = 0;
};
static_assert(sizeof(VoxelGridUniforms) == 80);

/// The push constants "SculptCullOptions" of the culling programs.
struct CullOptions {
    uint32_t backFaces = 0;
    /// 0 lets the screen area choose, else one more than the level of every block.
    uint32_t lodLevel = 0;
    /// The index heap whose draws the merged path gathers.
    uint32_t heap = 0;
    /// Set while the surfaces are drawn through the merged indices, in the plain path's permutation.
    uint32_t mergedIndices = 0;
};

// A sub-mesh's vertices, regular or of a transition, are fewer than its part of the merged index can tell apart.
static_assert(3 * (kBlockSize + 1) * (kBlockSize + 1) * (kBlockSize + 1) < 1 << Resources::kMergedVertexBits);

struct WalkArgs {
    uint32_t level = 0;
    uint32_t phase = 0;
    uint32_t mergeIndices = 0;
    uint32_t pyramidCount = 0;
    uint64_t dispatchArgs = 0;
};
static_assert(sizeof(WalkArgs) == 24);
#pragma pack(pop)

DynamicArray arrayOf(const Buffer& buffer, uint32_t entryBytes) {
    return {0, static_cast<uint32_t>(buffer.size() / entryBytes), buffer.deviceAddress()};
}

std::vector<std::byte> buildDynamicArraysDesc(const Resources& resources) {
    DynamicArraysHead head;
    for (int list = 0; list < Resources::kListCount; ++list) {
        head.octreeLists[list] = arrayOf(*resources.octreeNodesBuffer[list], Resources::kOctreeEntryBytes);
        head.occludedLists[list] =
            arrayOf(*resources.octreeNodesPotentiallyOccludedBuffer[list], Resources::kOctreeEntryBytes);
    }
    head.heapCount = static_cast<uint32_t>(resources.heapLists.size());
    std::vector<std::byte> bytes(sizeof(head) + sizeof(HeapDrawLists) * head.heapCount);
    std::memcpy(bytes.data(), &head, sizeof(head));
    for (size_t heap = 0; heap < resources.heapLists.size(); ++heap) {
        const Resources::HeapLists& buffers = resources.heapLists[heap];
        const HeapDrawLists lists{.cw = arrayOf(*buffers.drawIndirectCwBuffer, Resources::kDrawRecordBytes),
                                  .ccw = arrayOf(*buffers.drawIndirectCcwBuffer, Resources::kDrawRecordBytes),
                                  .merged = arrayOf(*buffers.mergedIndices, Resources::kMergedIndexBytes),
                                  .mergeDispatchArgs = buffers.mergeDispatchArgs->deviceAddress(),
                                  .mergedDrawArgs = buffers.mergedDrawArgs->deviceAddress()};
        std::memcpy(bytes.data() + sizeof(head) + sizeof(HeapDrawLists) * heap, &lists, sizeof(lists));
    }
    return bytes;
}

std::vector<uint64_t> addressesOf(std::span<const std::shared_ptr<Buffer>> buffers) {
    std::vector<uint64_t> addresses;
    for (const auto& buffer : buffers)
        addresses.push_back(buffer->deviceAddress());
    return addresses;
}

std::shared_ptr<Buffer> uploadedBuffer(RenderCommandContext& context, BufferKind kind, const void* data,
                                       uint64_t size) {
    auto buffer = std::make_shared<Buffer>(context.device(), BufferDesc{.kind = kind, .size = size}, data, &context);
    context.keepAlive(std::static_pointer_cast<const void>(buffer));
    return buffer;
}

/// A buffer that the programs only read, written where the device reads it: an upload would be a copy and a barrier,
/// which break off the view's pass that the draw groups are recorded in.
std::shared_ptr<Buffer> writtenBuffer(RenderCommandContext& context, const void* data, uint64_t size) {
    auto buffer = std::make_shared<Buffer>(
        context.device(),
        BufferDesc{.kind = BufferKind::ShaderStorage, .size = size, .flags = BufferFlags::HostVisible}, data, &context);
    context.keepAlive(std::static_pointer_cast<const void>(buffer));
    return buffer;
}

const ViewCamera& cullCameraOf(const SceneView& view, const RenderFrameInfo& frame) {
    return frame.freezeCulling ? frame.camera : view.primaryEye().camera;
}

/// A view of both eyes of a headset draws each surface once for each eye.
bool drawsTwoEyes(const SceneView& view) {
    return view.eyeCount() >= 2;
}

constexpr uint32_t kBooleanPreviewFlags = HighlightFlags::SubtractPreview | HighlightFlags::IntersectPreview;

/// The surface program looks up other layers' distances only in the permutation that may leave fragments out: a
/// software driver runs every path of a shader, taken or not, and those lookups cost more than all the shading.
uint64_t withBooleanPreview(uint64_t branches, bool booleanPreview) {
    constexpr uint64_t kWithoutShading =
        branchMask(ShaderBranch::Depth, ShaderBranch::Overdraw, ShaderBranch::Wireframe);
    if (!booleanPreview || (branches & kWithoutShading) != 0) return branches;
    return branches | branchMask(ShaderBranch::AlphaMask);
}

uint32_t groupsFor(size_t count) {
    return static_cast<uint32_t>((count + kInstanceGroupSize - 1) / kInstanceGroupSize);
}

/// The largest box of finite corners: its centre is the origin.
constexpr Aabb3f kLargestFiniteBounds{Vec3(-std::numeric_limits<float>::max()),
                                      Vec3(std::numeric_limits<float>::max())};

/// The block "LevelSetDebuggerGPUParams" of data/shaders/sculpt/SculptLevelSetDebugger.glfx.
struct LevelSetDebuggerGpuParams {
    Vec2i tileOrigin;
    Vec2i tileCount;
    Vec2i regionMin;
    Vec2i regionMax;
    LevelSetDebugParams debug;
    uint32_t instance = 0;
};
static_assert(sizeof(LevelSetDebuggerGpuParams) == 96);

/// Takes a viewport's clip space to that of the part of it within `area`, whose edges then lie where the viewport's
/// did.
Mat4 clipOfArea(const PixelRect& viewport, const PixelRect& area) {
    const bool whole =
        area.x0 <= viewport.x0 && area.y0 <= viewport.y0 && area.x1 >= viewport.x1 && area.y1 >= viewport.y1;
    if (whole || viewport.empty()) return Mat4::identity();
    const auto clipOf = [](int32_t pixel, int32_t start, uint32_t size) {
        return static_cast<float>(pixel - start) / static_cast<float>(size) * 2 - 1;
    };
    const Vec2 low = {std::max(clipOf(area.x0, viewport.x0, viewport.width()), -1.0f),
                      std::max(clipOf(area.y0, viewport.y0, viewport.height()), -1.0f)};
    const Vec2 high = {std::min(clipOf(area.x1, viewport.x0, viewport.width()), 1.0f),
                       std::min(clipOf(area.y1, viewport.y0, viewport.height()), 1.0f)};
    // An area outside the viewport leaves a sliver, which the culling keeps as little of as it can.
    const Vec2 half = max((high - low) * 0.5f, Vec2(1e-6f));
    const Vec2 centre = (low + high) * 0.5f;
    return Mat4::fromScale({1 / half.x, 1 / half.y, 1}) * Mat4::fromTranslation({-centre.x, -centre.y, 0});
}

int32_t floorDivide(int32_t value, int32_t divisor) {
    return value / divisor - (value % divisor != 0 && (value < 0) != (divisor < 0));
}

} // namespace

SculptSurfaceRenderable::SculptSurfaceRenderable(SculptSurfaceRenderer& renderer, SculptCullingResources& resources)
    : Renderable(RenderableFlags::AlwaysVisible | RenderableFlags::CastsShadow, passBits(RenderPass::Opaque)),
      m_renderer(renderer),
      m_resources(resources) {
    // The culling passes find what the view sees. These bounds are centred on the scene's origin, so that the surfaces
    // sort by its depth among the other opaque draws, and before those without bounds, such as the sky: the sky then
    // shades only the pixels that the surfaces leave.
    bounds = kLargestFiniteBounds;
}

void SculptSurfaceRenderable::rebuild(std::span<const SculptLayerInstance> instances,
                                      const SculptOverlapPairs& overlaps) {
    m_states.clear();
    m_layers.clear();
    m_params.clear();
    m_deformers.clear();
    m_falloffCurve = 0;
    m_groups.clear();
    objectBounds = outlinedBounds = Aabb3f::empty();
    struct Drawn {
        const SculptGPUAllocations_MainThread* heaps;
        size_t order;
        cow<SculptState> state;
    };
    std::vector<Drawn> drawn;
    for (size_t index = 0; index < instances.size(); ++index) {
        if (!instances[index].layer) continue;
        const cow<SculptState>& state = instances[index].layer->publishedState();
        if (state->gpu && state->gpu->rootIndexBuffer && state->gpu->heaps)
            drawn.push_back({state->gpu->heaps.get(), index, state});
    }
    // The instances of one manager share its heaps and are culled together.
    std::ranges::sort(drawn, {}, [](const Drawn& entry) { return std::pair(entry.heaps, entry.order); });
    bool curveChosen = false;
    std::vector<int32_t> recordOf(instances.size(), -1);
    for (const Drawn& entry : drawn) {
        const SculptLayerInstance& instance = instances[entry.order];
        recordOf[entry.order] = static_cast<int32_t>(m_params.size());
        m_states.push_back(entry.state);
        m_layers.push_back(instance.layer.get());
        m_params.push_back(buildInstanceParams(instance, *entry.state, static_cast<uint32_t>(m_deformers.size())));
        // A warp carries the surface beyond the bounds of its state.
        const Aabb3f drawnBounds = instance.deformation ? kAnywhere
                                                        : transformBounds(instance.getVoxelPose(*entry.state),
                                                                          instance.getVoxelBounds(*entry.state));
        objectBounds.extend(drawnBounds);
        if (instance.flags & HighlightFlags::Outlined) outlinedBounds.extend(drawnBounds);
        const std::vector<warp::DeformerRecord> records = deformerRecords(instance);
        m_deformers.insert(m_deformers.end(), records.begin(), records.end());
        // One curve serves the draw; the warp tools give all their instances the same.
        if (!records.empty() && !curveChosen) {
            m_falloffCurve = instance.deformation->ToolFalloffCurve;
            curveChosen = true;
        }
    }
    for (size_t first = 0; first < drawn.size();) {
        size_t end = first + 1;
        while (end < drawn.size() && drawn[end].heaps == drawn[first].heaps)
            ++end;
        m_groups.push_back({.begin = first, .end = end});
        first = end;
    }

    // A record samples the distances of others through its manager's tables, so pairs stay within a group.
    std::vector<size_t> groupOf(m_params.size());
    for (size_t group = 0; group < m_groups.size(); ++group)
        std::fill(groupOf.begin() + m_groups[group].begin, groupOf.begin() + m_groups[group].end, group);
    std::vector<SculptOverlapPairs> groupPairs(m_groups.size());
    const auto addPairs = [&](std::span<const SculptOverlapPairs::Pair> pairs,
                              std::vector<SculptOverlapPairs::Pair> SculptOverlapPairs::* list) {
        for (const auto& [a, b] : pairs) {
            if (a >= recordOf.size() || b >= recordOf.size() || recordOf[a] < 0 || recordOf[b] < 0) continue;
            const auto recordA = static_cast<size_t>(recordOf[a]), recordB = static_cast<size_t>(recordOf[b]);
            const size_t group = groupOf[recordA];
            if (groupOf[recordB] != group) continue;
            const size_t begin = m_groups[group].begin;
            (groupPairs[group].*list)
                .emplace_back(static_cast<uint32_t>(recordA - begin), static_cast<uint32_t>(recordB - begin));
        }
    };
    addPairs(overlaps.booleanWithTarget, &SculptOverlapPairs::booleanWithTarget);
    addPairs(overlaps.booleanWithBoolean, &SculptOverlapPairs::booleanWithBoolean);
    for (size_t group = 0; group < m_groups.size(); ++group) {
        Group& entry = m_groups[group];
        const std::span<LayerInstanceParams> params = std::span(m_params).subspan(entry.begin, entry.end - entry.begin);
        entry.neighbourLists = buildNeighbourLists(params, groupPairs[group]);
        entry.twoSided = !groupPairs[group].empty();
        entry.booleanPreview = entry.twoSided || std::ranges::any_of(params, [](const LayerInstanceParams& record) {
                                   return (record.highlightFlags & kBooleanPreviewFlags) != 0;
                               });
    }
}

void SculptSurfaceRenderable::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                                     RenderPass) {
    if (SculptViewTrace* trace = m_renderer.viewTrace(); trace && trace->blitRayTrace(context, view, frame)) return;
    uint64_t branches = view.shadingBranches(frame);
    if (frame.debugVisualization == SceneDebugModeVisualize::ShowOverdraw)
        branches = branchMask(ShaderBranch::Overdraw);
    else if (frame.debugVisualization != SceneDebugModeVisualize::None)
        branches |= branchMask(ShaderBranch::Debug);
    if (!frame.forceOpaque) {
        draw(context, view, frame, branches);
        return;
    }
    std::vector<float> opacities;
    for (LayerInstanceParams& params : m_params)
        opacities.push_back(std::exchange(params.opacity, 1.0f));
    draw(context, view, frame, branches);
    for (size_t i = 0; i < m_params.size(); ++i)
        m_params[i].opacity = opacities[i];
}

void SculptSurfaceRenderable::renderShadow(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                                           RenderPass) {
    draw(context, view, frame, branchMask(ShaderBranch::Depth));
}

namespace {

/// A record with only what its depth draw reads: where it stands, its surface, its warp and its part in the live
/// boolean preview. Colours, the pointer and the selection leave the light's map as it is.
LayerInstanceParams depthFields(LayerInstanceParams params) {
    params.specularF0 = params.baseColor = params.emissive = Vec3();
    params.metallic = params.opacity = params.emissiveFactor = params.roughness = params.selected = 0;
    params.flags = params.mode = params.objectIndex = 0;
    params.highlightFlags &= kBooleanPreviewFlags;
    return params;
}

} // namespace

uint64_t SculptSurfaceRenderable::layoutKey() const {
    uint64_t key = 0;
    for (const LayerInstanceParams& record : m_params) {
        LayerInstanceParams params = depthFields(record);
        // Where the GPU finds the state's surface, and its bounds, which the states stand for.
        params.voxelBoundsMin = params.voxelBoundsMax = Vec3();
        params.rootIndexAddress = params.rootNodeTableAddress = 0;
        params.rootCount = params.rootNodeTableCapacity = 0;
        params.firstAabb = 0;
        key = hashCombine(key, XXH3_64bits(&params, sizeof(params)));
    }
    key = hashCombine(key, XXH3_64bits(m_deformers.data(), m_deformers.size() * sizeof(warp::DeformerRecord)));
    key = hashCombine(key, static_cast<uint64_t>(m_falloffCurve));
    for (const Group& group : m_groups) {
        key =
            hashCombine(key, XXH3_64bits(group.neighbourLists.data(), group.neighbourLists.size() * sizeof(uint32_t)));
        key = hashCombine(key, uint64_t{group.twoSided} << 1 | uint64_t{group.booleanPreview});
    }
    key = hashCombine(key, static_cast<uint64_t>(m_renderer.debugFlags));
    return hashCombine(key, m_renderer.mergeIndicesPath);
}

uint64_t SculptSurfaceRenderable::shadowKey() const {
    uint64_t key = layoutKey();
    for (const LayerInstanceParams& record : m_params) {
        const LayerInstanceParams params = depthFields(record);
        key = hashCombine(key, XXH3_64bits(&params, sizeof(params)));
    }
    for (const cow<SculptState>& state : m_states)
        key = hashCombine(key, state->gpu->serial);
    return key == 0 ? 1 : key;
}

struct SculptSurfaceRenderable::SurfacesCast final : ShadowCast {
    uint64_t layout = 0;
    /// Of each record, with the transform of its voxels into the world.
    std::vector<std::shared_ptr<const SurfaceMap>> surfaces;
    std::vector<Mat4> sceneFromVoxel;
};

std::shared_ptr<const ShadowCast> SculptSurfaceRenderable::shadowCast() const {
    auto cast = std::make_shared<SurfacesCast>();
    cast->layout = layoutKey();
    for (size_t record = 0; record < m_states.size(); ++record) {
        cast->surfaces.push_back(m_states[record]->surface);
        cast->sceneFromVoxel.push_back(m_params[record].sceneFromVoxel);
    }
    return cast;
}

namespace {

/// The voxels of the chunks that one surface has and the other has not, or has otherwise. Chunks that two surfaces
/// share are the very same, and so are their nodes.
Aabb3f changedChunks(const SurfaceMap& before, const SurfaceMap& after) {
    Aabb3f changed = Aabb3f::empty();
    const auto add = [&changed](const cow<SurfaceChunk>& chunk) {
        // A chunk's meshes lie within its cube, transitions and coarser levels too; a voxel more keeps the edges in.
        if (chunk) changed.extend({Vec3(chunk->origin) - Vec3(1), Vec3(chunk->origin + Vec3i(kChunkSize)) + Vec3(1)});
    };
    std::unordered_map<NodeKey, SurfaceMap::NodeRef> earlier;
    before.forEachNode([&](NodeKey key, const SurfaceMap::NodeRef& node) { earlier.emplace(key, node); });
    after.forEachNode([&](NodeKey key, const SurfaceMap::NodeRef& node) {
        const auto found = earlier.find(key);
        for (int chunk = 0; chunk < kChunksPerNode; ++chunk) {
            if (found == earlier.end()) {
                add(node.chunk(chunk));
            } else if (!(found->second == node) && node.chunk(chunk).get() != found->second.chunk(chunk).get()) {
                add(node.chunk(chunk));
                add(found->second.chunk(chunk));
            }
        }
        if (found != earlier.end()) earlier.erase(found);
    });
    for (const auto& [key, node] : earlier) {
        for (int chunk = 0; chunk < kChunksPerNode; ++chunk)
            add(node.chunk(chunk));
    }
    return changed;
}

} // namespace

std::optional<Aabb3f> SculptSurfaceRenderable::shadowChangeSince(const ShadowCast& earlier) const {
    const auto* then = dynamic_cast<const SurfacesCast*>(&earlier);
    if (!then || then->layout != layoutKey() || then->surfaces.size() != m_states.size()) return std::nullopt;
    Aabb3f changed = Aabb3f::empty();
    for (size_t record = 0; record < m_states.size(); ++record) {
        const std::shared_ptr<const SurfaceMap>& surface = m_states[record]->surface;
        if (surface == then->surfaces[record]) continue;
        if (!surface || !then->surfaces[record]) return std::nullopt;
        const Aabb3f voxels = changedChunks(*then->surfaces[record], *surface);
        if (!voxels.isEmpty()) changed.extend(transformBounds(m_params[record].sceneFromVoxel, voxels));
    }
    return changed;
}

/// What the passes of one draw share.
struct SculptSurfaceRenderable::DrawPasses {
    RenderCommandContext& context;
    SceneView& view;
    Resources& resources;
    const SculptGpuHeapBuffers& heaps;
    std::shared_ptr<Buffer> arrays;
    /// Of each index heap's clockwise and counter-clockwise list.
    std::vector<std::array<uint32_t, 2>> drawMaximums;
    uint64_t branchMask = 0;
    /// The live boolean preview shows the insides of the layers that cut others.
    bool twoSided = false;
    bool wireframe = false;
    /// Each heap's draws are gathered into its merged indices and drawn at once.
    bool merged = false;
    uint32_t cameraCount = 1;
    /// The eyes whose pyramids cull: none, or each eye of the view.
    uint32_t pyramidCount = 0;

    void walkOctrees(uint32_t phase, const std::array<Mat4, 2>& pyramidMatrices) const {
        context.setUniforms(resources.slots.hzbMatrices, pyramidMatrices);
        for (int level = Resources::kListCount - 1; level >= 0; --level) {
            const Buffer& dispatchArgs = *resources.octreeDispatchArgs[level];
            context.keepAlive(dispatchArgs);
            context.setUniforms(resources.slots.walkArgs, WalkArgs{.level = static_cast<uint32_t>(level),
                                                                   .phase = phase,
                                                                   .pyramidCount = pyramidCount,
                                                                   .dispatchArgs = dispatchArgs.deviceAddress()});
            context.setProgram(resources.computePrograms.setupWalkDispatch);
            context.dispatch(1);
            context.barrier();
            context.setProgram(resources.computePrograms.processOctrees);
            context.dispatchIndirect(dispatchArgs);
            context.barrier();
        }
        if (phase == 1) retestOccludedDraws();
        if (merged) mergeIndices();
        context.setProgram(resources.computePrograms.copyCountsToMaxCounts);
        context.dispatch(1);
        context.barrier();
    }

    void retestOccludedDraws() const {
        context.setProgram(resources.computePrograms.setupRetest);
        context.dispatch(1);
        context.barrier();
        context.setProgram(resources.computePrograms.retestOccludedDraws);
        context.dispatchIndirect(*resources.secondPassDispatchArgs);
        context.barrier();
    }

    /// Gathers the indices of every draw of each heap, both windings, into the heap's merged indices, and sets the one
    /// draw of them.
    void mergeIndices() const {
        const DrawIndexedIndirectCommand empty{
            .indexCount = 0, .instanceCount = cameraCount, .firstIndex = 0, .vertexOffset = 0, .firstInstance = 0};
        for (uint32_t heap = 0; heap < heaps.indexHeaps.size(); ++heap) {
            const Resources::HeapLists& lists = resources.heapLists[heap];
            context.setPushConstants(&heap, sizeof(heap), offsetof(CullOptions, heap));
            context.setProgram(resources.computePrograms.setupMergeDispatch);
            context.dispatch(1);
            context.updateBuffer(*lists.mergedDrawArgs, 0, &empty, sizeof(empty));
        }
        context.barrier();
        context.setProgram(resources.computePrograms.mergeIndices);
        for (uint32_t heap = 0; heap < heaps.indexHeaps.size(); ++heap) {
            context.setPushConstants(&heap, sizeof(heap), offsetof(CullOptions, heap));
            context.dispatchIndirect(*resources.heapLists[heap].mergeDispatchArgs);
        }
        context.barrier();
    }

    /// The potentially occluded nodes of the first phase become the octree lists, and the draw lists are emptied.
    void startSecondPhase() const {
        for (int level = 0; level < Resources::kListCount; ++level) {
            const Buffer& dispatchArgs = *resources.octreeDispatchArgs[level];
            context.setUniforms(resources.slots.walkArgs, WalkArgs{.level = static_cast<uint32_t>(level),
                                                                   .phase = 1,
                                                                   .dispatchArgs = dispatchArgs.deviceAddress()});
            context.setProgram(resources.computePrograms.setupCopyOccluded);
            context.dispatch(1);
            context.barrier();
            context.setProgram(resources.computePrograms.copyOccluded);
            context.dispatchIndirect(dispatchArgs);
            context.barrier();
        }
        context.setProgram(resources.computePrograms.setupSecondPass);
        context.dispatch(1);
        context.barrier();
    }

    /// The overdraw count needs the depth first; the wireframe goes over the shaded surface. The merged path draws
    /// neither.
    void drawPass() const {
        if (merged) {
            drawMerged();
            return;
        }
        if (branchMask & sculptBranch(ShaderBranch::Overdraw)) drawLists(sculptBranch(ShaderBranch::Depth));
        drawLists(branchMask);
        if (wireframe && !(branchMask & sculptBranch(ShaderBranch::Depth)))
            drawLists(sculptBranch(ShaderBranch::Wireframe));
    }

    void setMergedIndices(bool merged) const {
        const uint32_t value = merged ? 1 : 0;
        context.setPushConstants(&value, sizeof(value), offsetof(CullOptions, mergedIndices));
    }

    static uint64_t sculptBranch(ShaderBranch branch) { return morvane::branchMask(branch); }

    /// The clockwise list of every heap, then the counter-clockwise ones, with the count that the GPU wrote.
    void drawLists(uint64_t mask) const {
        view.setViewports(context);
        setMergedIndices(false);
        context.setProgram(*resources.drawSurfaceTechnique, mask);
        for (const bool clockwise : {true, false}) {
            for (size_t heap = 0; heap < heaps.indexHeaps.size(); ++heap) {
                const Buffer& list = clockwise ? *resources.heapLists[heap].drawIndirectCwBuffer
                                               : *resources.heapLists[heap].drawIndirectCcwBuffer;
                context.setIndexBuffer(heaps.indexHeaps[heap].get(), DataType::kUnsignedShort);
                context.renderState().raster.frontFace =
                    clockwise ? FrontFace::kClockwise : FrontFace::kCounterClockwise;
                if (twoSided) context.renderState().raster.cullMode = CullMode::kNone;
                context.bindBuffer(resources.slots.drawRecords, &list);
                context.bindBuffer(resources.slots.drawRecordsCw, &list);
                context.drawIndexedIndirectCount(list, drawMaximums[heap][clockwise ? 0 : 1], *arrays,
                                                 clockwise ? cwCountOffset(heap) : ccwCountOffset(heap));
            }
        }
    }

    /// One draw of each heap's merged indices, whose triangles all run counter-clockwise. The permutation is the plain
    /// path's: only the vertices' way to their draw records differs.
    void drawMerged() const {
        view.setViewports(context);
        setMergedIndices(true);
        context.setProgram(*resources.drawSurfaceTechnique, branchMask);
        for (size_t heap = 0; heap < heaps.indexHeaps.size(); ++heap) {
            const Resources::HeapLists& lists = resources.heapLists[heap];
            context.setIndexBuffer(lists.mergedIndices.get(), DataType::kUnsignedInt);
            context.renderState().raster.frontFace = FrontFace::kCounterClockwise;
            if (twoSided) context.renderState().raster.cullMode = CullMode::kNone;
            context.bindBuffer(resources.slots.drawRecords, lists.drawIndirectCcwBuffer.get());
            context.bindBuffer(resources.slots.drawRecordsCw, lists.drawIndirectCwBuffer.get());
            context.drawIndexedIndirect(*lists.mergedDrawArgs, 0, 1);
        }
    }

    /// Fills the pyramid with the farthest depth of the view's eye under each of its texels.
    void buildDepthPyramid(DepthPyramid& pyramid, const PixelRect& viewport) const {
        context.markPass("sculpt depth pyramid");
        const Texture& depth = *context.currentRenderTarget()->depthTextureRaw();
        const bool multisampled = depth.samples() == 4;
        const ComputeProgram* copy =
            multisampled ? resources.computePrograms.copyDepthSamples : resources.computePrograms.copyDepth;
        context.barrier();
        context.setUniforms(resources.slots.depthCopyArgs,
                            std::array<int32_t, 4>{viewport.x0, viewport.y0, static_cast<int32_t>(viewport.width()),
                                                   static_cast<int32_t>(viewport.height())});
        context.bindTexture(resources.slots.depthSource, &depth);
        context.bindTexture(resources.slots.pyramidBase, &pyramid.levels.front());
        context.setProgram(copy);
        context.dispatch(groupsOf8(pyramid.texture.width()), groupsOf8(pyramid.texture.height()));
        context.barrier();
        context.bindTexture(resources.slots.pyramidBase, nullptr);
        context.bindTexture(resources.slots.depthSource, nullptr);
        context.setProgram(resources.computePrograms.filterDepthLevel);
        for (size_t level = 1; level < pyramid.levels.size(); ++level) {
            context.bindTexture(resources.slots.sourceMip, &pyramid.levels[level - 1]);
            context.bindTexture(resources.slots.targetMip, &pyramid.levels[level]);
            context.dispatch(groupsOf8(pyramid.levels[level].width()), groupsOf8(pyramid.levels[level].height()));
            context.barrier();
        }
        context.bindTexture(resources.slots.sourceMip, nullptr);
        context.bindTexture(resources.slots.targetMip, nullptr);
        context.markPass("sculpt surfaces");
    }

    static uint32_t groupsOf8(uint32_t size) { return (size + 7) / 8; }
};

void SculptSurfaceRenderable::draw(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                                   uint64_t branchMask) {
    if ((m_renderer.debugFlags & SculptDebugFlags::NoSculpt) != SculptDebugFlags::None || m_states.empty()) return;
    if (!m_resources.programsReady() || view.eyes().empty() || !context.currentRenderTarget()) return;
    for (const Group& group : m_groups) {
        drawGroup(context, view, frame, branchMask, group);
        drawLevelSetDebugger(context, view, group);
    }
}

void SculptSurfaceRenderable::drawLevelSetDebugger(RenderCommandContext& context, SceneView& view,
                                                   const Group& group) const {
    const LevelSetDebugRequest& request = m_renderer.levelSetDebugRequest;
    const Resources& resources = m_resources;
    if (!request.layer || view.isShadowView() || !resources.levelSetDebuggerProgram) return;
    // Tiles of 8 × 8 voxels, each drawn as two quads of 8 × 4, that cover the region.
    constexpr int kTileVoxels = 8;
    const auto tileOf = [](int32_t voxel) { return floorDivide(voxel + kTileVoxels - 1, kTileVoxels); };
    const Vec2i tileOrigin{tileOf(request.regionMin.x), tileOf(request.regionMin.y)};
    const Vec2i tileCount{tileOf(request.regionMax.x) - tileOrigin.x, tileOf(request.regionMax.y) - tileOrigin.y};
    if (tileCount.x <= 0 || tileCount.y <= 0) return;
    constexpr uint32_t kPlanes[] = {1, 2, 4};
    for (size_t record = group.begin; record < group.end; ++record) {
        if (m_layers[record] != request.layer.get()) continue;
        for (const uint32_t plane : kPlanes) {
            if (!(request.params.planeMask & plane)) continue;
            LevelSetDebuggerGpuParams params{.tileOrigin = tileOrigin,
                                             .tileCount = tileCount,
                                             .regionMin = request.regionMin,
                                             .regionMax = request.regionMax,
                                             .debug = request.params,
                                             .instance = static_cast<uint32_t>(record - group.begin)};
            // One slice a draw.
            params.debug.planeMask = plane;
            view.setViewports(context);
            context.setProgram(*resources.levelSetDebuggerProgram);
            context.setUniforms(resources.slots.levelSetDebugger, params);
            context.draw(PrimitiveTopology::TriangleStrip, 4, 2 * static_cast<uint32_t>(tileCount.x * tileCount.y));
        }
    }
}

void SculptSurfaceRenderable::drawGroup(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                                        uint64_t branchMask, const Group& group) {
    const std::span<const cow<SculptState>> states = std::span(m_states).subspan(group.begin, group.end - group.begin);
    const std::span<const LayerInstanceParams> params =
        std::span(m_params).subspan(group.begin, group.end - group.begin);
    Resources& resources = m_resources;
    for (const cow<SculptState>& state : states)
        context.keepAlive(std::make_shared<cow<SculptState>>(state));

    const SculptGpuHeapBuffers& heaps = states.front()->gpu->heaps->buffers;
    bindVolume(context, states.front()->gpu->heaps->volume, group.neighbourLists);
    resources.ensureHeapLists(context, heaps.indexHeaps.size());
    // Bound for every pass: the instance copy measures how far the deformers reach, the culling widens its boxes by
    // that and the draw moves the vertices.
    const std::shared_ptr<Buffer> deformers =
        m_deformers.empty() ? uploadedBuffer(context, BufferKind::ShaderStorage, &kNoDeformer, sizeof(kNoDeformer))
                            : uploadedBuffer(context, BufferKind::ShaderStorage, m_deformers.data(),
                                             m_deformers.size() * sizeof(warp::DeformerRecord));
    context.bindBuffer(resources.slots.deformers, deformers.get());
    resources.createFalloffCurveLuts(context.device());
    context.bindBuffer(resources.slots.falloffCurve, resources.falloffCurveLut(m_falloffCurve).get());
    const std::shared_ptr<Buffer> instances = uploadInstanceParams(context, view, frame, params);
    const std::vector<std::byte> arraysBytes = buildDynamicArraysDesc(resources);
    DrawPasses passes{
        .context = context,
        .view = view,
        .resources = resources,
        .heaps = heaps,
        .arrays = uploadedBuffer(context, BufferKind::DrawIndirect, arraysBytes.data(), arraysBytes.size()),
        .branchMask = withBooleanPreview(branchMask, group.booleanPreview),
        .twoSided = group.twoSided,
        .wireframe = (m_renderer.debugFlags & SculptDebugFlags::Wireframe) != SculptDebugFlags::None,
        .merged = m_renderer.mergeIndicesPath,
        .cameraCount = drawsTwoEyes(view) ? 2u : 1u};
    keepListsAlive(context);
    context.bindBuffer(resources.slots.arrays, passes.arrays.get());
    context.bindBuffer(resources.slots.instances, instances.get());
    context.bindBuffer(resources.slots.stats, resources.stats.get());
    context.fillBuffer(*resources.drawCountPotentiallyOccluded, 0, sizeof(uint32_t), 0);
    context.barrier();
    context.bindBuffer(resources.slots.occludedDraws, resources.drawIndirectPotentiallyOccludedBuffer.get());
    context.bindBuffer(resources.slots.occludedDrawCount, resources.drawCountPotentiallyOccluded.get());
    context.bindBuffer(resources.slots.secondPassArgs, resources.secondPassDispatchArgs.get());
    context.bindBuffer(resources.slots.maxCounts, resources.maxCounts.get());
    context.bindBuffer(resources.slots.flatOctree, heaps.flatOctreeHeap.get());
    context.bindBuffer(resources.slots.meshDescs, heaps.meshDescHeap.get());
    uint32_t meshDescTotal = 0;
    for (const cow<SculptState>& state : states)
        meshDescTotal += state->gpu->meshDescSlotCount;
    for (size_t heap = 0; heap < heaps.indexHeaps.size(); ++heap) {
        const GpuCapabilities& gpu = context.device().capabilities();
        passes.drawMaximums.push_back({resources.drawMaximum(gpu, heap, true, meshDescTotal),
                                       resources.drawMaximum(gpu, heap, false, meshDescTotal)});
    }
    gatherRoots(context, view, frame, static_cast<uint32_t>(params.size()));

    const std::vector<uint64_t> vertexHeapAddresses = addressesOf(heaps.vertexHeaps);
    const std::shared_ptr<Buffer> vertexHeaps = uploadedBuffer(
        context, BufferKind::ShaderStorage, vertexHeapAddresses.data(), vertexHeapAddresses.size() * sizeof(uint64_t));
    for (const auto& heap : heaps.vertexHeaps)
        context.keepAlive(*heap);
    context.bindBuffer(resources.slots.vertexHeaps, vertexHeaps.get());
    const std::vector<uint64_t> indexHeapAddresses = addressesOf(heaps.indexHeaps);
    const std::shared_ptr<Buffer> indexHeaps =
        writtenBuffer(context, indexHeapAddresses.data(), indexHeapAddresses.size() * sizeof(uint64_t));
    for (const auto& heap : heaps.indexHeaps)
        context.keepAlive(*heap);
    context.bindBuffer(resources.slots.indexHeaps, indexHeaps.get());

    // One pyramid for each eye. A draw for both eyes is held back only when the pyramids of both hide it.
    const size_t eyeCount = drawsTwoEyes(view) ? 2 : 1;
    std::span<DepthPyramid> pyramids = frame.hzbCulling ? view.depthPyramids() : std::span<DepthPyramid>();
    if (pyramids.size() < eyeCount) pyramids = {};
    pyramids = pyramids.first(std::min(pyramids.size(), eyeCount));
    const bool rebuildsPyramids = !pyramids.empty() && !frame.freezeCulling;
    passes.pyramidCount = static_cast<uint32_t>(pyramids.size());
    // Unbound while they are built, which writes them.
    const auto bindPyramids = [&](bool bound) {
        bound = bound && !pyramids.empty();
        resources.bindPyramids(context, bound ? &pyramids.front().levels : nullptr,
                               bound ? &pyramids.back().levels : nullptr);
    };
    const auto storedMatrices = [&]() -> std::array<Mat4, 2> {
        if (pyramids.empty()) return {Mat4::identity(), Mat4::identity()};
        return {pyramids.front().viewProjection, pyramids.back().viewProjection};
    };
    const auto rebuildPyramids = [&] {
        for (size_t eye = 0; eye < pyramids.size(); ++eye)
            passes.buildDepthPyramid(pyramids[eye], view.eyes()[eye].viewport);
    };
    bindPyramids(true);
    passes.walkOctrees(0, storedMatrices());
    passes.drawPass();
    if (pyramids.empty()) return;

    bindPyramids(false);
    if (rebuildsPyramids) {
        rebuildPyramids();
        for (size_t eye = 0; eye < pyramids.size(); ++eye)
            pyramids[eye].viewProjection = view.eyes()[eye].camera.viewProjection;
    }
    bindPyramids(true);
    passes.startSecondPhase();
    passes.walkOctrees(1, storedMatrices());
    passes.drawPass();
    bindPyramids(false);
    // The pyramid of the first phase's depth lies nowhere nearer than the whole frame's, so the next frame may cull
    // with it and lose nothing; a software device saves the second build.
    if (rebuildsPyramids && !usesSoftwareProfile(context.device())) rebuildPyramids();
}

std::shared_ptr<Buffer> SculptSurfaceRenderable::uploadInstanceParams(RenderCommandContext& context, SceneView& view,
                                                                      const RenderFrameInfo& frame,
                                                                      std::span<const LayerInstanceParams> params) {
    Resources& resources = m_resources;
    const ViewEye& eye = view.eyes().front();
    const bool twoEyes = drawsTwoEyes(view);
    // Frozen culling leaves out what lay outside the frozen camera's view or faced away from it, for both eyes of a
    // headset, however the view moves on. A light's map faces its light.
    const bool frozen = frame.freezeCulling && !view.isShadowView();
    const ViewCamera& facing = frozen ? frame.camera : eye.camera;
    const Mat4& cullingClip = frozen    ? frame.camera.viewProjection
                              : twoEyes ? view.cullCamera().viewProjection
                                        : eye.camera.viewProjection;
    const Vec3 firstEye = facing.inverseViewPose.position;
    const Vec3 secondEye = twoEyes && !frozen ? view.eyes()[1].camera.inverseViewPose.position : firstEye;
    const auto count = static_cast<uint32_t>(params.size());
    // Triangles that face away from a perspective eye are hidden behind those that face it, and the rasteriser leaves
    // them out. A light's orthographic eye sees every block from the same direction; a view marked orthographic keeps
    // them.
    const CullOptions options{
        .backFaces = !eye.camera.orthographic || view.isShadowView() ? 1u : 0u,
        .lodLevel =
            frame.overrideLod ? static_cast<uint32_t>(std::clamp(frame.overrideLodLevel, 0, kCoarsestLevel)) + 1 : 0u};
    context.setPushConstants(options);

    const std::shared_ptr<Buffer> staged =
        uploadedBuffer(context, BufferKind::ShaderStorage, params.data(), params.size_bytes());
    context.barrier();
    // Two eyes are culled by the view's own culling camera, whose frustum holds both of theirs. One eye keeps only
    // what reaches the part of its viewport that the pass draws.
    context.setUniforms(
        resources.slots.copyArgs,
        CopyInstanceArgs{
            .viewProjection = twoEyes ? cullingClip : clipOfArea(eye.viewport, context.passArea()) * cullingClip,
            .cameraPosition = eye.camera.inverseViewPose.position,
            .cameraForward = cullCameraOf(view, frame).forward,
            .eyePositions = {firstEye, secondEye},
            .cameraCount = twoEyes ? 2u : 1u,
            .backFaceEye = facing.orthographic ? Vec4(-facing.forward, 0) : Vec4(firstEye, 1)});
    context.setUniforms(resources.slots.instanceCount, count);
    context.bindBuffer(resources.slots.srcInstances, staged.get());
    auto instances = std::make_shared<Buffer>(context.device(),
                                              BufferDesc{.kind = BufferKind::ShaderStorage, .size = staged->size()});
    context.keepAlive(std::static_pointer_cast<const void>(instances));
    context.bindBuffer(resources.slots.dstInstances, instances.get());
    context.setProgram(resources.computePrograms.copyInstanceParams);
    context.dispatch(groupsFor(count));
    context.barrier();
    return instances;
}

void SculptSurfaceRenderable::gatherRoots(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                                          uint32_t count) {
    Resources& resources = m_resources;
    const ViewEye& eye = view.eyes().front();
    const ViewCamera& cullCamera = cullCameraOf(view, frame);
    const LodArgs lodArgs{
        .cameraCount = drawsTwoEyes(view) ? 2u : 1u,
        .viewportSize = {static_cast<int32_t>(eye.viewport.width()), static_cast<int32_t>(eye.viewport.height())},
        .lodTargetScreenArea = frame.lodTargetScreenArea * view.lodAreaScale,
        .eyeFromWorld = cullCamera.viewPose.toMatrix(),
        .worldFromEye = cullCamera.inverseViewPose.toMatrix(),
        .fieldOfView = 2 * std::atan(1 / std::abs(eye.camera.projection[1][1])),
        .cameraPosition = cullCamera.inverseViewPose.position};
    const auto lodFrames = std::make_shared<Buffer>(
        context.device(), BufferDesc{.kind = BufferKind::ShaderStorage, .size = 4 + 24 * uint64_t{count}});
    context.keepAlive(std::static_pointer_cast<const void>(lodFrames));
    context.setUniforms(resources.slots.lodArgs, lodArgs);
    context.setUniforms(resources.slots.lodInstanceCount, count);
    context.bindBuffer(resources.slots.lodFrames, lodFrames.get());
    context.setProgram(resources.computePrograms.createLodFrames);
    context.dispatch(groupsFor(count));
    context.setProgram(resources.computePrograms.gatherRoots);
    context.dispatch(count);
    context.barrier();
}

void SculptSurfaceRenderable::bindVolume(RenderCommandContext& context, const SculptVolumeBuffers& volume,
                                         std::span<const uint32_t> neighbourLists) const {
    const Resources& resources = m_resources;
    context.bindBuffer(resources.slots.sdfBlocks, volume.sdfBlocks.get());
    if (volume.sdfBlocks) context.keepAlive(*volume.sdfBlocks);
    for (const auto& slab : volume.isoBlockAtlas)
        context.keepAlive(std::static_pointer_cast<const void>(slab));
    bindIsoAtlas(context, volume, resources.slots.isoAtlas, resources.slots.isoAtlasSlots);
    context.setUniforms(resources.slots.isoAtlasLayout, volume.layout);
    const std::shared_ptr<Buffer> lists =
        uploadedBuffer(context, BufferKind::ShaderStorage, neighbourLists.data(), neighbourLists.size_bytes());
    context.bindBuffer(resources.slots.csgSubtracts, lists.get());

    const SculptVoxelGridOverlay& grid = m_renderer.voxelGrid;
    context.setUniforms(resources.slots.voxelGrid,
                        VoxelGridUniforms{.gridFromScene = grid.cellFrame.inverse().toMatrix(),
                                          .color = {grid.color.r, grid.color.g, grid.color.b},
                                          .strength = grid.strength});
}

void SculptSurfaceRenderable::keepListsAlive(RenderCommandContext& context) const {
    const Resources& resources = m_resources;
    context.keepAlive(std::static_pointer_cast<const void>(resources.drawIndirectPotentiallyOccludedBuffer));
    for (int list = 0; list < Resources::kListCount; ++list) {
        context.keepAlive(std::static_pointer_cast<const void>(resources.octreeNodesBuffer[list]));
        context.keepAlive(std::static_pointer_cast<const void>(resources.octreeNodesPotentiallyOccludedBuffer[list]));
    }
    for (const auto& lists : resources.heapLists) {
        for (const auto& buffer : {lists.drawIndirectCwBuffer, lists.drawIndirectCcwBuffer, lists.mergedIndices,
                                   lists.mergeDispatchArgs, lists.mergedDrawArgs})
            context.keepAlive(std::static_pointer_cast<const void>(buffer));
    }
}

} // namespace morvane
