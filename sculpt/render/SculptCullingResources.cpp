/*
 * Holds the GPU buffers and programs that the culling of sculpted surfaces works with, and sizes
 * the buffers by counts that the GPU reports back. The constructor makes the first buffers and
 * starts the program loads; resolvePrograms() later collects the programs and the slots that
 * depend on them. ensureHeapLists() adds lists for index heaps and sizes the counts to match,
 * growFromReadBack() doubles buffers that an earlier frame filled by half, and drawMaximum()
 * derives draw limits from the same read-back. These three share one layout of the counts: nine
 * fixed entries, then three for each heap.
 */
#include "sculpt/render/SculptCullingResources.h"

#include "engine/core/Log.h"
#include "engine/core/RedrawRequest.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/GpuCapabilities.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/render/SculptVolumeTables.h"

namespace morvane {
namespace {

/// The compute techniques and the places of their programs.
using ComputePrograms = SculptCullingResources::ComputePrograms;
// The constructor pushes one request for each row in this order, and resolvePrograms() pairs
// request i with row i again. A row added here needs only its member in ComputePrograms.
constexpr std::pair<const char*, const ComputeProgram * ComputePrograms::*> kComputeTechniques[] = {
    {"CopySculptLayerInstanceParams", &ComputePrograms::copyInstanceParams},
    {"CreateTransvoxelDrawArgs", &ComputePrograms::createLodFrames},
    {"SculptGatherOctreeRootNodes", &ComputePrograms::gatherRoots},
    {"SetMergeIndicesDispatchIndirect", &ComputePrograms::setupMergeDispatch},
    {"MergeIndices", &ComputePrograms::mergeIndices},
    {"SetupDispatchIndirectForProcessOctrees", &ComputePrograms::setupWalkDispatch},
    {"ProcessOctrees", &ComputePrograms::processOctrees},
    {"SculptCopyCurrentCountsToMaxCounts", &ComputePrograms::copyCountsToMaxCounts},
    {"SetupDispatchIndirectForCopyOctreeNodesPotentiallyOccludedBuffer", &ComputePrograms::setupCopyOccluded},
    {"CopyOctreeNodesPotentiallyOccludedBuffer", &ComputePrograms::copyOccluded},
    {"SetupDynamicArraysDescForSecondPass", &ComputePrograms::setupSecondPass},
    {"CopyPotentiallyOccludedCountToDispatchIndirect", &ComputePrograms::setupRetest},
    {"RetestPotentiallyOccluded", &ComputePrograms::retestOccludedDraws},
    {"HZBCopyDepthBuffer", &ComputePrograms::copyDepth},
    {"HZBCopyDepthBufferAndDownsampleFromMSAA4X", &ComputePrograms::copyDepthSamples},
    {"HZBFilterMipLevel", &ComputePrograms::filterDepthLevel},
};
/// The counters of `SculptSurfaceStatistics`.
constexpr uint64_t kStatsBytes = sizeof(SculptSurfaceStatistics);
constexpr float kNothingNearer = 0;
constexpr const char* kDrawSurfaceTechnique = "SculptDrawSurface";
constexpr const char* kLevelSetDebuggerTechnique = "SculptLevelSetDebugger";

std::shared_ptr<Buffer> makeBuffer(RenderDevice& device, BufferKind kind, uint64_t size,
                                   BufferFlags flags = BufferFlags::DeviceLocal) {
    return std::make_shared<Buffer>(device, BufferDesc{.kind = kind, .size = size, .flags = flags});
}

/// A buffer of draws that starts with the number of them that it holds.
std::shared_ptr<Buffer> makeOccludedDraws(RenderDevice& device, uint64_t size) {
    auto buffer = makeBuffer(device, BufferKind::DrawIndirect, size);
    // The first four bytes hold the capacity itself, so they are taken off before dividing. The
    // first size of 64 MiB thus has room for 2,097,151 records of 32 bytes, one fewer than the
    // bare quotient.
    const auto capacity = static_cast<uint32_t>((size - sizeof(uint32_t)) / SculptCullingResources::kDrawRecordBytes);
    // The capacity is written through a context of its own, submitted here, so this also works
    // where the caller has no context, as in the constructor.
    auto context = device.beginComputeContext("copy m_drawIndirectPotentiallyOccludedBuffer max draw count");
    context->updateBuffer(*buffer, 0, &capacity, sizeof(capacity));
    device.submit(std::move(context));
    return buffer;
}

/// Twice the size when the count needs more than half of it.
void growWhenHalfFull(RenderDevice& device, std::shared_ptr<Buffer>& buffer, uint64_t count, uint32_t entryBytes,
                      const std::string& name) {
    // A 1 MiB list of 12-byte entries stays as it is up to 43,690 entries and becomes 2 MiB from
    // 43,691. One call doubles once at most, so a count far beyond the size takes several frames
    // to catch up with.
    if (buffer->size() >= 2 * count * entryBytes) return;
    const uint64_t size = 2 * buffer->size();
    // The old contents are not copied. Anyone who still holds the old shared pointer keeps the old
    // buffer, so the new one has to be fetched from the struct again.
    buffer = makeBuffer(device, buffer->kind(), size);
    logInfo("Resizing {} to {} bytes", name, size);
    // The frame that overflowed the list left out what did not fit.
    requestRedraw();
}

} // namespace

SculptCullingResources::SculptCullingResources(RenderDevice& device) : device(device) {
    ProgramRegistry& registry = device.programRegistry();
    // Only starts the loads. The results are collected in resolvePrograms(), so construction does
    // not wait for them.
    for (const auto& [name, program] : kComputeTechniques)
        m_computeRequests.push_back(registry.loadComputeTechnique(name));
    m_drawRequest = registry.loadShaderTechnique(kDrawSurfaceTechnique);
    m_levelSetDebuggerRequest = registry.loadShaderTechnique(kLevelSetDebuggerTechnique);

    for (int list = 0; list < kListCount; ++list) {
        octreeNodesBuffer[list] = makeBuffer(device, BufferKind::ShaderStorage, kFirstListBytes);
        // Three words, the group counts in x, y and z of an indirect dispatch.
        octreeDispatchArgs[list] = makeBuffer(device, BufferKind::DispatchIndirect, 3 * sizeof(uint32_t));
        octreeNodesPotentiallyOccludedBuffer[list] = makeBuffer(device, BufferKind::ShaderStorage, kFirstListBytes);
    }
    drawIndirectPotentiallyOccludedBuffer = makeOccludedDraws(device, kFirstOccludedDrawsBytes);
    drawCountPotentiallyOccluded = makeBuffer(device, BufferKind::AtomicCounter, sizeof(uint32_t));
    secondPassDispatchArgs = makeBuffer(device, BufferKind::DrawIndirect, 3 * sizeof(uint32_t));
    stats = makeBuffer(device, BufferKind::ShaderStorage, kStatsBytes);
    statsReadback = makeBuffer(device, BufferKind::ShaderStorage, kStatsBytes, BufferFlags::ReadBack);
    // Whoever reads the statistics before the first copy has come back sees zeros instead of
    // undefined memory.
    std::fill_n(statsReadback->mapped(), kStatsBytes, std::byte{0});
    createFalloffCurveLuts(device);
    defaultHzbTexture = Texture(device,
                                {.width = 1,
                                 .height = 1,
                                 .format = PixelFormat::R32F,
                                 .usage = TextureUsage::Sampled | TextureUsage::StorageRead},
                                &kNothingNearer);

    // isoAtlas and isoAtlasSlots are left at their defaults here, -1 and 0, until
    // resolvePrograms() fills them in.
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
        .drawRecordsCw = device.storageBufferSlot("Buffer_DrawIndirectsCw"),
        .vertexHeaps = device.storageBufferSlot("Buffer_VertexBufferHeapsDesc"),
        .indexHeaps = device.storageBufferSlot("Buffer_IndexBufferHeapsDesc"),
        .deformers = device.storageBufferSlot("Buffer_DeformersArray"),
        .falloffCurve = device.storageBufferSlot("Buffer_WarpToolFalloffLUTs"),
        .occludedDraws = device.storageBufferSlot("Buffer_DrawIndirectsPotentiallyOccluded"),
        .occludedDrawCount = device.storageBufferSlot("Buffer_DrawCountPotentiallyOccluded"),
        .secondPassArgs = device.storageBufferSlot("Buffer_SecondPassDispatchIndirect"),
        .stats = device.storageBufferSlot("Buffer_Stats"),
        .copyArgs = device.uniformBufferSlot("Uniform_CopySculptLayerInstanceParamsArgs"),
        .instanceCount = device.uniformBufferSlot("Uniform_DstSculptLayerInstanceParamsLength"),
        .lodArgs = device.uniformBufferSlot("Uniform_CreateTransvoxelDrawArgsData"),
        .lodInstanceCount = device.uniformBufferSlot("TransvoxelDrawArgsLength"),
        .walkArgs = device.uniformBufferSlot("Uniform_ProcessOctreeNodesArgs"),
        .hzbMatrices = device.uniformBufferSlot("Uniform_HZBMatrices"),
        .depthCopyArgs = device.uniformBufferSlot("Uniform_HZBCopyDepthBufferArgs"),
        .hzb0 = device.textureSlot("hzb0", kPyramidLevels),
        .hzb1 = device.textureSlot("hzb1", kPyramidLevels),
        .depthSource = device.textureSlot("depthSource"),
        .pyramidBase = device.textureSlot("hierarchicalZBuffer"),
        .sourceMip = device.textureSlot("hzbSrcMip"),
        .targetMip = device.textureSlot("hzbDstMip"),
        .sdfBlocks = device.storageBufferSlot("Buffer_SdfBlocks"),
        .isoAtlasLayout = device.uniformBufferSlot("Uniform_IsoAtlasLayout"),
        .csgSubtracts = device.storageBufferSlot("Buffer_CsgSubtracts"),
        .voxelGrid = device.uniformBufferSlot("Uniform_SculptVoxelGrid"),
        .levelSetDebugger = device.uniformBufferSlot("LevelSetDebuggerGPUParams"),
    };
}

void SculptCullingResources::resolvePrograms() {
    // Only the first call does the work. Programs that were missing then stay null, and a later
    // call neither loads nor reports them again.
    if (std::exchange(m_resolved, true)) return;
    m_allPrograms = true;
    for (size_t i = 0; i < m_computeRequests.size(); ++i) {
        const auto& [name, program] = kComputeTechniques[i];
        // Waits for this load. The loop goes on after a missing program, so that the log names
        // every one that is missing and not just the first.
        computePrograms.*program = m_computeRequests[i].get();
        if (!(computePrograms.*program)) {
            logSevere("The sculpt program {} is missing: sculpted surfaces are not drawn", name);
            m_allPrograms = false;
        }
    }
    drawSurfaceTechnique = m_drawRequest.get();
    if (!drawSurfaceTechnique) {
        logSevere("The sculpt technique {} is missing: sculpted surfaces are not drawn", kDrawSurfaceTechnique);
        m_allPrograms = false;
    }
    levelSetDebuggerProgram = m_levelSetDebuggerRequest.get();
    // m_allPrograms stays as it is here, since surfaces can be drawn without the debugger.
    if (!levelSetDebuggerProgram)
        logSevere("The sculpt technique {} is missing: the level-set debugger draws nothing",
                  kLevelSetDebuggerTechnique);
    // Has to come after all the get() calls above, because the loaded programs fix the number of
    // atlas slots.
    const BindingSlotRegistry::SlotRange atlas = isoAtlasSlotRange(device);
    slots.isoAtlas = atlas.first;
    slots.isoAtlasSlots = static_cast<uint32_t>(atlas.count);
}

void SculptCullingResources::createFalloffCurveLuts(RenderDevice& device) {
    // The qualifier is needed: inside the class the plain name finds the data member, which hides
    // the function.
    const uint32_t version = morvane::falloffCurvesVersion();
    // The first buffer is tested as well, because the stored version starts at 0 and could equal
    // the table's before anything has been built.
    if (falloffCurveLuts[0] && version == falloffCurvesVersion) return;
    falloffCurvesVersion = version;
    // Draws already recorded keep the buffers they bound.
    for (size_t curve = 0; curve < falloffCurveLuts.size(); ++curve) {
        const FalloffCurveLut lut = makeFalloffCurveLut(falloffCurves()[curve]);
        // Makes a new buffer for each curve rather than writing into the old one, whose contents
        // recorded draws may still read.
        falloffCurveLuts[curve] =
            std::make_shared<Buffer>(device, BufferDesc{.kind = BufferKind::ShaderStorage, .size = sizeof(lut)}, &lut);
    }
}

const std::shared_ptr<Buffer>& SculptCullingResources::falloffCurveLut(int curve) const {
    // A negative index and one past the end both fall back to curve 0, so the array is not read
    // out of bounds.
    return falloffCurveLuts[curve >= 0 && curve < kFalloffCurveCount ? curve : 0];
}

void SculptCullingResources::bindPyramids(ComputeCommandContext& context, const std::vector<Texture>* first,
                                          const std::vector<Texture>* last) const {
    for (const auto& [slot, levels] : {std::pair{slots.hzb0, first}, std::pair{slots.hzb1, last}}) {
        std::array<const Texture*, kPyramidLevels> bound;
        for (int level = 0; level < kPyramidLevels; ++level) {
            bound[level] = !levels || levels->empty() ? &defaultHzbTexture
                                                      : &(*levels)[std::min<size_t>(level, levels->size() - 1)];
        }
        context.bindTextures(slot, bound);
    }
}

void SculptCullingResources::ensureHeapLists(CopyCommandContext& context, size_t heapCount) {
    // Only adds. A smaller heapCount than before leaves the existing lists, and the counts below
    // are sized by the lists there are, not by heapCount.
    while (heapLists.size() < heapCount) {
        heapLists.push_back(
            {.drawIndirectCwBuffer = makeBuffer(device, BufferKind::DrawIndirect, kFirstDrawListBytes),
             .drawIndirectCcwBuffer = makeBuffer(device, BufferKind::DrawIndirect, kFirstDrawListBytes),
             .mergedIndices = makeBuffer(device, BufferKind::ElementArray, kFirstMergedIndexBytes),
             .mergeDispatchArgs = makeBuffer(device, BufferKind::DispatchIndirect, 3 * sizeof(uint32_t)),
             .mergedDrawArgs = makeBuffer(device, BufferKind::DrawIndirect, 5 * sizeof(uint32_t))});
    }
    // For two heaps this is (9 + 3 * 2) * 4 = 60 bytes. growFromReadBack() indexes the counts by
    // heap without a check, so the lists and the counts must grow together, as they do here.
    const uint64_t countBytes = (kFixedMaxCounts + kMaxCountsPerHeap * heapLists.size()) * sizeof(uint32_t);
    if (maxCounts && maxCounts->size() == countBytes) return;
    auto counts = makeBuffer(device, BufferKind::ShaderStorage, countBytes);
    auto readback = makeBuffer(device, BufferKind::ShaderStorage, countBytes, BufferFlags::ReadBack);
    // The entries of new heaps start at zero on both sides, on the CPU at once and on the GPU when
    // the context runs.
    std::fill_n(readback->mapped(), countBytes, std::byte{0});
    context.fillBuffer(*counts, 0, countBytes, 0);
    if (maxCounts) {
        // The heaps there were go on with their counts: those that this frame's views gathered so far, and those that
        // came back, which their growth and their draw limits read.
        const uint64_t kept = std::min(maxCounts->size(), countBytes);
        // The fill and the copy write the same bytes. Without the barrier the fill could land last
        // and wipe the counts that were carried over.
        context.barrier();
        context.copyBuffer(*maxCounts, *counts, 0, 0, kept);
        // The copy runs after this function has dropped its reference to the old buffer, so the
        // context has to hold it until then.
        context.keepAlive(std::static_pointer_cast<const void>(maxCounts));
        // The read-back is mapped memory, so its counts are carried over on the CPU straight away
        // and drawMaximum() can use them in this same frame.
        std::copy_n(maxCountsReadback->mapped(), kept, readback->mapped());
    }
    // Makes the filled and copied counts visible to passes recorded later on this context.
    context.barrier();
    maxCounts = std::move(counts);
    maxCountsReadback = std::move(readback);
}

void SculptCullingResources::growFromReadBack(CopyCommandContext& context) {
    // There are no counts until ensureHeapLists() has run once, and so nothing to grow by.
    if (!maxCounts) return;
    // These counts come from a frame whose copy has run; the copy recorded here shows in a later frame.
    const std::vector<uint32_t> counts(maxCountsReadback->mappedAs<uint32_t>().begin(),
                                       maxCountsReadback->mappedAs<uint32_t>().end());
    context.copyBuffer(*maxCounts, *maxCountsReadback, 0, 0, maxCounts->size());
    // The copy has to read the counts before the fill clears them; the other way round, zeros
    // would come back and no buffer would grow.
    context.barrier();
    // Cleared so that the next counts are gathered from zero and a past peak does not keep on
    // doubling the buffers.
    context.fillBuffer(*maxCounts, 0, maxCounts->size(), 0);

    // Entries 0 to 3 belong to the octree lists and 4 to 7 to the potentially occluded ones, in
    // the order of the levels.
    for (int list = 0; list < kListCount; ++list)
        growWhenHalfFull(device, octreeNodesBuffer[list], counts[list], kOctreeEntryBytes,
                         fmt::format("octreeNodesBuffer[{}]", list));
    for (int list = 0; list < kListCount; ++list)
        growWhenHalfFull(device, octreeNodesPotentiallyOccludedBuffer[list], counts[kListCount + list],
                         kOctreeEntryBytes, fmt::format("octreeNodesPotentiallyOccludedBuffer[{}]", list));
    for (size_t heap = 0; heap < heapLists.size(); ++heap) {
        // Heap 0 has entries 9 to 11 and heap 1 has 12 to 14: clockwise draws, counter-clockwise
        // draws, merged indices.
        const size_t first = kFixedMaxCounts + kMaxCountsPerHeap * heap;
        growWhenHalfFull(device, heapLists[heap].drawIndirectCwBuffer, counts[first], kDrawRecordBytes,
                         "drawIndirectCwBuffer");
        growWhenHalfFull(device, heapLists[heap].drawIndirectCcwBuffer, counts[first + 1], kDrawRecordBytes,
                         "drawIndirectCcwBuffer");
        growWhenHalfFull(device, heapLists[heap].mergedIndices, counts[first + 2], kMergedIndexBytes, "mergedIndices");
    }
    // Entry 8, the last of the fixed ones.
    constexpr size_t kOccludedDrawCount = 2 * kListCount;
    if (drawIndirectPotentiallyOccludedBuffer->size() < 2 * counts[kOccludedDrawCount] * kDrawRecordBytes) {
        const uint64_t size = 2 * drawIndirectPotentiallyOccludedBuffer->size();
        // This buffer cannot go through growWhenHalfFull(), because a new one also needs its
        // capacity written at the front, which makeOccludedDraws() does.
        drawIndirectPotentiallyOccludedBuffer = makeOccludedDraws(device, size);
        logInfo("Resizing drawIndirectPotentiallyOccludedBuffer to {} bytes", size);
        requestRedraw();
    }
}

uint32_t SculptCullingResources::drawMaximum(const GpuCapabilities& gpu, size_t heap, bool clockwise,
                                             uint32_t meshDescs) const {
    // at() throws for a heap that has no lists yet. Once it passes, ensureHeapLists() has run, so
    // the read-back used below exists too.
    const HeapLists& lists = heapLists.at(heap);
    // A list of the first size, 8 MiB, holds 262,144 records of 32 bytes.
    const auto capacity = static_cast<uint32_t>(
        (clockwise ? lists.drawIndirectCwBuffer : lists.drawIndirectCcwBuffer)->size() / kDrawRecordBytes);
    if (gpu.vendor != GpuVendor::NVIDIA || gpu.supportsMeshShaders) return std::min(meshDescs, capacity);
    const std::span<const uint32_t> counts = maxCountsReadback->mappedAs<const uint32_t>();
    const size_t count = kFixedMaxCounts + kMaxCountsPerHeap * heap + (clockwise ? 0 : 1);
    // The doubling leaves room for a list that grows between the counted frame and this one: 1,000
    // counted draws ask for 2,000, cut to the capacity. It is done in 64 bits so that a large
    // count cannot wrap round to a small one. An entry past the end of the read-back asks for no
    // draws.
    return count < counts.size() ? static_cast<uint32_t>(std::min<uint64_t>(2 * uint64_t{counts[count]}, capacity)) : 0;
}

} // namespace morvane
