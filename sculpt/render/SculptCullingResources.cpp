#include "sculpt/render/SculptCullingResources.h"

#include "engine/core/Log.h"
#include "engine/gpu/CopyCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"

namespace morvane {
namespace {

constexpr const char* kComputeTechniques[] = {
    "CopySculptLayerInstanceParams",          "CreateTransvoxelDrawArgs", "SculptGatherOctreeRootNodes",
    "SetupDispatchIndirectForProcessOctrees", "ProcessOctrees",           "SculptCopyCurrentCountsToMaxCounts"};
constexpr const char* kDrawSurfaceTechnique = "SculptDrawSurface";

std::shared_ptr<Buffer> makeBuffer(RenderDevice& device, BufferKind kind, uint64_t size,
                                   BufferFlags flags = BufferFlags::DeviceLocal) {
    return std::make_shared<Buffer>(device, BufferDesc{.kind = kind, .size = size, .flags = flags});
}

/// Twice the size when the count needs more than half of it.
void growWhenHalfFull(RenderDevice& device, std::shared_ptr<Buffer>& buffer, uint64_t count, uint32_t entryBytes,
                      const char* name) {
    if (buffer->size() >= 2 * count * entryBytes) return;
    const uint64_t size = 2 * buffer->size();
    buffer = makeBuffer(device, buffer->kind(), size);
    logInfo("Resizing {} to {} bytes", name, size);
}

} // namespace

SculptCullingResources::SculptCullingResources(RenderDevice& device) : device(device) {
    ProgramRegistry& registry = device.programRegistry();
    for (const char* name : kComputeTechniques)
        m_computeRequests.push_back(registry.loadComputeTechnique(name));
    m_drawRequest = registry.loadShaderTechnique(kDrawSurfaceTechnique);

    for (int list = 0; list < kListCount; ++list) {
        octreeLists[list] = makeBuffer(device, BufferKind::ShaderStorage, kFirstListBytes);
        octreeDispatchArgs[list] = makeBuffer(device, BufferKind::DispatchIndirect, 3 * sizeof(uint32_t));
    }

    slots = {
        .srcInstances = device.storageBufferSlot("Buffer_SrcSculptLayerInstanceParams"),
        .dstInstances = device.storageBufferSlot("Buffer_DstSculptLayerInstanceParams"),
        .instances = device.storageBufferSlot("Buffer_LayerInstanceParamsArray"),
        .lodFrames = device.storageBufferSlot("TransvoxelDrawArgs"),
        .flatOctree = device.storageBufferSlot("Buffer_FlatOctreeNodes"),
        .meshDescs = device.storageBufferSlot("Buffer_MeshDescs"),
        .arrays = device.storageBufferSlot("DynamicArraysDesc"),
        .maxCounts = device.storageBufferSlot("Buffer_MaxCounts"),
        .drawRecords = device.storageBufferSlot("Buffer_DrawIndirects"),
        .vertexHeaps = device.storageBufferSlot("Buffer_VertexBufferHeapsDesc"),
        .copyArgs = device.uniformBufferSlot("Uniform_CopySculptLayerInstanceParamsArgs"),
        .instanceCount = device.uniformBufferSlot("Uniform_DstSculptLayerInstanceParamsLength"),
        .lodArgs = device.uniformBufferSlot("Uniform_CreateTransvoxelDrawArgsData"),
        .lodInstanceCount = device.uniformBufferSlot("TransvoxelDrawArgsLength"),
        .walkArgs = device.uniformBufferSlot("Uniform_ProcessOctreeNodesArgs"),
    };
}

void SculptCullingResources::resolvePrograms() {
    if (programsReady()) return;
    const ComputeProgram** targets[] = {&compute.copyInstanceParams, &compute.createLodFrames,
                                        &compute.gatherRoots,        &compute.setupWalkDispatch,
                                        &compute.processOctrees,     &compute.copyCountsToMaxCounts};
    for (size_t i = 0; i < m_computeRequests.size(); ++i) {
        *targets[i] = m_computeRequests[i].get();
        if (!*targets[i]) logSevere("The sculpt program {} is missing", kComputeTechniques[i]);
    }
    const ShaderTechnique* technique = m_drawRequest.get();
    if (!technique) logSevere("The sculpt technique {} is missing", kDrawSurfaceTechnique);
    drawSurface = technique;
}

void SculptCullingResources::ensureHeapLists(size_t heapCount) {
    while (heapLists.size() < heapCount) {
        heapLists.push_back({makeBuffer(device, BufferKind::DrawIndirect, kFirstDrawListBytes),
                             makeBuffer(device, BufferKind::DrawIndirect, kFirstDrawListBytes)});
    }
    const uint64_t countBytes = (kFixedMaxCounts + kMaxCountsPerHeap * heapLists.size()) * sizeof(uint32_t);
    if (maxCounts && maxCounts->size() == countBytes) return;
    const std::vector<uint32_t> zeros(countBytes / sizeof(uint32_t), 0);
    maxCounts = std::make_shared<Buffer>(device, BufferDesc{.kind = BufferKind::ShaderStorage, .size = countBytes},
                                         zeros.data());
    maxCountsReadback = makeBuffer(device, BufferKind::ShaderStorage, countBytes, BufferFlags::ReadBack);
    std::fill_n(maxCountsReadback->mapped(), countBytes, std::byte{0});
}

void SculptCullingResources::growFromReadBack(CopyCommandContext& context) {
    if (!maxCounts) return;
    // These counts come from a frame whose copy has run; the copy recorded here shows in a later frame.
    const std::vector<uint32_t> counts(maxCountsReadback->mappedAs<uint32_t>().begin(),
                                       maxCountsReadback->mappedAs<uint32_t>().end());
    context.copyBuffer(*maxCounts, *maxCountsReadback, 0, 0, maxCounts->size());
    context.barrier();
    context.fillBuffer(*maxCounts, 0, maxCounts->size(), 0);

    for (int list = 0; list < kListCount; ++list)
        growWhenHalfFull(device, octreeLists[list], counts[list], kOctreeEntryBytes, "octreeNodesBuffer");
    for (size_t heap = 0; heap < heapLists.size(); ++heap) {
        const size_t first = kFixedMaxCounts + kMaxCountsPerHeap * heap;
        growWhenHalfFull(device, heapLists[heap].drawCw, counts[first], kDrawRecordBytes, "drawIndirectCwBuffer");
        growWhenHalfFull(device, heapLists[heap].drawCcw, counts[first + 1], kDrawRecordBytes, "drawIndirectCcwBuffer");
    }
}

} // namespace morvane
