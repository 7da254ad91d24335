#include "sculpt/render/SculptSurfaceRenderable.h"

#include <cmath>

#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/Program.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/view/SceneView.h"
#include "sculpt/render/SculptCullingResources.h"
#include "sculpt/render/SculptGpuState.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/runtime/SculptLayer.h"

namespace morvane {
namespace {

using Resources = SculptCullingResources;

constexpr uint32_t kInstanceGroupSize = 64;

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
};
static_assert(sizeof(CopyInstanceArgs) == 116);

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

struct WalkArgs {
    uint32_t level = 0;
    uint32_t phase = 0;
    uint32_t mergeIndices = 0;
    uint32_t padding = 0;
    uint64_t dispatchArgs = 0;
};
static_assert(sizeof(WalkArgs) == 24);
#pragma pack(pop)

DynamicArray arrayOf(const Buffer& buffer, uint32_t entryBytes) {
    return {0, static_cast<uint32_t>(buffer.size() / entryBytes), buffer.deviceAddress()};
}

std::vector<std::byte> dynamicArraysDesc(const Resources& resources) {
    DynamicArraysHead head;
    for (int list = 0; list < Resources::kListCount; ++list)
        head.octreeLists[list] = arrayOf(*resources.octreeLists[list], Resources::kOctreeEntryBytes);
    head.heapCount = static_cast<uint32_t>(resources.heapLists.size());
    std::vector<std::byte> bytes(sizeof(head) + sizeof(HeapDrawLists) * head.heapCount);
    std::memcpy(bytes.data(), &head, sizeof(head));
    for (size_t heap = 0; heap < resources.heapLists.size(); ++heap) {
        const HeapDrawLists lists{.cw = arrayOf(*resources.heapLists[heap].drawCw, Resources::kDrawRecordBytes),
                                  .ccw = arrayOf(*resources.heapLists[heap].drawCcw, Resources::kDrawRecordBytes)};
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

uint32_t groupsFor(size_t count) {
    return static_cast<uint32_t>((count + kInstanceGroupSize - 1) / kInstanceGroupSize);
}

} // namespace

SculptSurfaceRenderable::SculptSurfaceRenderable(SculptSurfaceRenderer& renderer, SculptCullingResources& resources)
    : Renderable(RenderableFlags::AlwaysVisible | RenderableFlags::CastsShadow, passBits(RenderPass::Opaque)),
      m_renderer(renderer),
      m_resources(resources) {}

void SculptSurfaceRenderable::rebuild(std::span<const SculptLayerInstance> instances) {
    m_states.clear();
    m_params.clear();
    for (const SculptLayerInstance& instance : instances) {
        if (!instance.layer) continue;
        const cow<SculptState>& state = instance.layer->publishedState();
        if (!state->gpu || !state->gpu->rootIndexBuffer || !state->gpu->heaps) continue;
        m_states.push_back(state);
        m_params.push_back(buildInstanceParams(instance, *state));
    }
}

void SculptSurfaceRenderable::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                                     RenderPass) {
    uint64_t branches = view.shadingBranches(frame);
    if (frame.debugVisualization != SceneDebugModeVisualize::None) branches |= branchMask(ShaderBranch::Debug);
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

void SculptSurfaceRenderable::draw(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                                   uint64_t branchMask) {
    if ((m_renderer.debugFlags & SculptDebugFlags::NoSculpt) != SculptDebugFlags::None || m_states.empty()) return;
    Resources& resources = m_resources;
    if (!resources.programsReady() || view.eyes().empty()) return;
    for (const cow<SculptState>& state : m_states)
        context.keepAlive(std::make_shared<cow<SculptState>>(state));

    // Every instance of a manager draws from its heaps, which the newest state knows best; the others are contained in
    // them.
    const SculptGpuHeapBuffers& heaps = m_states.back()->gpu->heaps->buffers;
    const auto instanceCount = static_cast<uint32_t>(m_params.size());
    const ViewEye& eye = view.eyes().front();
    const ViewCamera& cullCamera = frame.freezeCulling ? frame.camera : view.primaryEye().camera;
    const Vec3 cameraPosition = cullCamera.inverseViewPose.position;

    const std::shared_ptr<Buffer> instanceArray =
        uploadedBuffer(context, BufferKind::ShaderStorage, m_params.data(), m_params.size() * sizeof(m_params[0]));
    context.barrier();
    const CopyInstanceArgs copyArgs{.viewProjection = eye.camera.viewProjection,
                                    .cameraPosition = cameraPosition,
                                    .cameraForward = cullCamera.forward,
                                    .eyePositions = {cameraPosition, cameraPosition},
                                    .cameraCount = 1};
    context.setUniforms(resources.slots.copyArgs, copyArgs);
    context.setUniforms(resources.slots.instanceCount, instanceCount);
    context.bindBuffer(resources.slots.srcInstances, instanceArray.get());
    const auto instances = std::make_shared<Buffer>(
        context.device(), BufferDesc{.kind = BufferKind::ShaderStorage, .size = instanceArray->size()});
    context.bindBuffer(resources.slots.dstInstances, instances.get());
    context.setProgram(resources.compute.copyInstanceParams);
    context.dispatch(groupsFor(instanceCount));
    context.barrier();

    resources.ensureHeapLists(heaps.indexHeaps.size());
    const std::vector<std::byte> arraysBytes = dynamicArraysDesc(resources);
    const std::shared_ptr<Buffer> arrays =
        uploadedBuffer(context, BufferKind::DrawIndirect, arraysBytes.data(), arraysBytes.size());
    for (const auto& list : resources.octreeLists)
        context.keepAlive(std::static_pointer_cast<const void>(list));
    for (const auto& lists : resources.heapLists) {
        context.keepAlive(std::static_pointer_cast<const void>(lists.drawCw));
        context.keepAlive(std::static_pointer_cast<const void>(lists.drawCcw));
    }
    context.bindBuffer(resources.slots.arrays, arrays.get());

    const PixelRect viewport = eye.viewport;
    const LodArgs lodArgs{
        .cameraCount = 1,
        .viewportSize = {static_cast<int32_t>(viewport.width()), static_cast<int32_t>(viewport.height())},
        .lodTargetScreenArea = frame.lodTargetScreenArea,
        .eyeFromWorld = cullCamera.viewPose.toMatrix(),
        .worldFromEye = cullCamera.inverseViewPose.toMatrix(),
        .fieldOfView = 2 * std::atan(1 / std::abs(eye.camera.projection[1][1])),
        .cameraPosition = cameraPosition};
    const auto lodFrames = std::make_shared<Buffer>(
        context.device(), BufferDesc{.kind = BufferKind::ShaderStorage, .size = 4 + 24 * uint64_t{instanceCount}});
    context.keepAlive(std::static_pointer_cast<const void>(lodFrames));
    context.keepAlive(std::static_pointer_cast<const void>(instances));
    context.setUniforms(resources.slots.lodArgs, lodArgs);
    context.setUniforms(resources.slots.lodInstanceCount, instanceCount);
    context.bindBuffer(resources.slots.instances, instances.get());
    context.bindBuffer(resources.slots.lodFrames, lodFrames.get());
    context.setProgram(resources.compute.createLodFrames);
    context.dispatch(groupsFor(instanceCount));
    context.setProgram(resources.compute.gatherRoots);
    context.dispatch(instanceCount);
    context.barrier();

    context.bindBuffer(resources.slots.flatOctree, heaps.flatOctreeHeap.get());
    context.bindBuffer(resources.slots.meshDescs, heaps.meshDescHeap.get());
    for (int level = Resources::kListCount - 1; level >= 0; --level) {
        const Buffer& dispatchArgs = *resources.octreeDispatchArgs[level];
        context.setUniforms(resources.slots.walkArgs, WalkArgs{.level = static_cast<uint32_t>(level),
                                                               .dispatchArgs = dispatchArgs.deviceAddress()});
        context.keepAlive(dispatchArgs);
        context.setProgram(resources.compute.setupWalkDispatch);
        context.dispatch(1);
        context.barrier();
        context.setProgram(resources.compute.processOctrees);
        context.dispatchIndirect(dispatchArgs);
        context.barrier();
    }

    const std::vector<uint64_t> vertexHeapAddresses = addressesOf(heaps.vertexHeaps);
    const std::shared_ptr<Buffer> vertexHeaps = uploadedBuffer(
        context, BufferKind::ShaderStorage, vertexHeapAddresses.data(), vertexHeapAddresses.size() * sizeof(uint64_t));
    for (const auto& heap : heaps.vertexHeaps)
        context.keepAlive(*heap);
    context.bindBuffer(resources.slots.vertexHeaps, vertexHeaps.get());
    context.bindBuffer(resources.slots.maxCounts, resources.maxCounts.get());
    context.setProgram(resources.compute.copyCountsToMaxCounts);
    context.dispatch(1);
    context.barrier();

    uint32_t meshDescTotal = 0;
    for (const cow<SculptState>& state : m_states)
        meshDescTotal += state->gpu->meshDescSlotCount;

    view.setViewports(context);
    context.setProgram(*resources.drawSurface, branchMask);
    for (size_t heap = 0; heap < heaps.indexHeaps.size(); ++heap) {
        context.setIndexBuffer(heaps.indexHeaps[heap].get(), DataType::kUnsignedShort);
        const std::pair<const Buffer*, bool> lists[] = {{resources.heapLists[heap].drawCw.get(), true},
                                                        {resources.heapLists[heap].drawCcw.get(), false}};
        for (const auto& [list, clockwise] : lists) {
            const auto capacity = static_cast<uint32_t>(list->size() / Resources::kDrawRecordBytes);
            context.renderState().raster.frontFace = clockwise ? FrontFace::kClockwise : FrontFace::kCounterClockwise;
            context.bindBuffer(resources.slots.drawRecords, list);
            context.drawIndexedIndirectCount(*list, std::min(meshDescTotal, capacity), *arrays,
                                             clockwise ? cwCountOffset(heap) : ccwCountOffset(heap));
        }
    }
}

} // namespace morvane
