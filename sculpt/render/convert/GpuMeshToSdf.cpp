#include "sculpt/render/convert/GpuMeshToSdf.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/Program.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "sculpt/convert/GpuDistanceStage.h"
#include "sculpt/convert/MeshToSdfProfile.h"
#include "sculpt/render/convert/GpuPrefixSums.h"

namespace morvane {
namespace {

using Block = CompactLevelSet::Block;

constexpr const char* kContextName = "Gpu Mesh To Sdf";
/// A triangle's box is its first and last voxel, three words each.
constexpr uint64_t kBoxBytes = 6 * sizeof(int32_t);
constexpr uint64_t kOriginBytes = 3 * sizeof(int32_t);
/// Some drivers end a program without a word after 65,535 loop iterations in all. The distance pass loops over a
/// stretch of positions in a cell's list 64 at a time, over each position, and over each position's voxels.
constexpr uint32_t kListPositionsPerPass = 4096;
/// The longest list that the program sorts in one dispatch, and the longest that it sorts at all, a step a dispatch.
constexpr uint32_t kSortedAtOnce = 32768;
constexpr uint32_t kLongestSortedList = 1u << 22;
/// Some drivers end loops after this many iterations; the cell loops of a triangle's box must stay below it.
constexpr int kLongestLoop = 65535;

/// The block "Uniform_TriangleDistance" of every pass.
struct TriangleDistanceFrame {
    uint32_t origin[3] = {};
    uint32_t size[3] = {};
    uint32_t triangleCount = 0;
    uint32_t blockCount = 0;
};
static_assert(sizeof(TriangleDistanceFrame) == 32);

/// The push constants: the stretch of each cell's list that the distance pass takes, the first item (triangle, cell
/// or listed cell) of a dispatch, and the step of the sort of a long list.
struct SliceConstants {
    uint32_t firstListPosition = 0;
    uint32_t endListPosition = 0;
    uint32_t firstItem = 0;
    uint32_t sortWidth = 0;
    uint32_t sortSpan = 0;
};

struct ComputeDistancesBindings {
    int triangleBoxes, bucketCounts, meshVertices, meshIndices, bucketOffsets, bucketIndices, blockOrigins,
        packedBlockOrigins, packedTriangleCounts, unpackedToPacked, blocks, meshFirstTriangles, frame;
    const ComputeProgram* distances;
    const ComputeProgram* boxes;
    const ComputeProgram* count;
    const ComputeProgram* lists;
    const ComputeProgram* pack;
    const ComputeProgram* sort;

    bool complete() const { return distances && boxes && count && lists && pack && sort; }
};

ComputeDistancesBindings makeComputeDistancesBindings(RenderDevice& device) {
    ProgramRegistry& registry = device.programRegistry();
    return {.triangleBoxes = device.storageBufferSlot("Buffer_TriangleBBoxes"),
            .bucketCounts = device.storageBufferSlot("Buffer_TriangleBucketCounts"),
            .meshVertices = device.storageBufferSlot("Buffer_MeshVertices"),
            .meshIndices = device.storageBufferSlot("Buffer_MeshIndices"),
            .bucketOffsets = device.storageBufferSlot("Buffer_TriangleBucketOffsets"),
            .bucketIndices = device.storageBufferSlot("Buffer_TriangleBucketIndices"),
            .blockOrigins = device.storageBufferSlot("Buffer_BlockOrigins"),
            .packedBlockOrigins = device.storageBufferSlot("Buffer_PackedBlockOrigins"),
            .packedTriangleCounts = device.storageBufferSlot("Buffer_PackedTriangleCounts"),
            .unpackedToPacked = device.storageBufferSlot("Buffer_UnpackedToPackedIndices"),
            .blocks = device.storageBufferSlot("Buffer_Blocks"),
            .meshFirstTriangles = device.storageBufferSlot("Buffer_MeshFirstTriangles"),
            .frame = device.uniformBufferSlot("Uniform_TriangleDistance"),
            .distances = registry.getComputeProgram("ComputeTriangleDistancesPosColor"),
            .boxes = registry.getComputeProgram("ComputeTriangleBoundingBoxPosColor"),
            .count = registry.getComputeProgram("ComputeTriangleCount"),
            .lists = registry.getComputeProgram("ComputeTriangleIndices"),
            .pack = registry.getComputeProgram("ComputePackedTriangleCount"),
            .sort = registry.getComputeProgram("SortTriangleIndices")};
}

/// One call's buffers.
struct ComputeDistancesData {
    TriangleDistanceFrame frame;
    Buffer meshVertices, meshIndices;
    /// Where each mesh's triangles start, and then their number: of triangles at the same distance from a voxel, the
    /// order of the meshes decides first, as one after the other on the CPU.
    Buffer meshFirstTriangles;
    Buffer triangleBoxes, bucketCounts, unpackedToPacked;
    Buffer packedTriangleCounts, packedBlockOrigins, bucketOffsets, bucketIndices;
    /// One buffer for each slice of listed cells, as many as a binding reaches and a dispatch holds.
    std::vector<Buffer> blocks;
};

/// What the host needs of the device to run a call at all.
class DistanceStageRun {
public:
    DistanceStageRun(RenderDevice& device, const ComputeDistancesBindings& bindings)
        : m_device(device), m_bindings(bindings), m_limits(device.capabilities()) {}

    bool fitsBinding(uint64_t bytes) const { return bytes <= m_limits.maxStorageBufferRange; }

    /// A buffer of `bytes` bytes, rounded up to whole words, or an empty one without memory or beyond a binding.
    Buffer make(uint64_t bytes, BufferFlags flags = BufferFlags::DeviceLocal, const void* data = nullptr) {
        if (!fitsBinding(bytes)) return {};
        return Buffer(m_device,
                      {.kind = BufferKind::ShaderStorage, .size = std::max<uint64_t>(bytes, 4), .flags = flags}, data,
                      m_context.get());
    }

    ComputeCommandContext& open() {
        m_context = m_device.beginComputeContext(kContextName);
        return *m_context;
    }
    ComputeCommandContext& context() { return *m_context; }

    void submitAndWait() { m_device.submit(std::move(m_context))->wait(); }

    /// Dispatches a pass of one invocation for each of `items`, in as many dispatches as the device's group limit
    /// asks, then a barrier.
    void dispatchInSlices(const ComputeProgram& program, uint64_t items, const TriangleDistanceFrame& frame) {
        ComputeCommandContext& context = *m_context;
        context.setProgram(&program);
        context.setUniforms(m_bindings.frame, frame);
        const uint64_t width = program.localSize()[0];
        const uint64_t perDispatch = uint64_t{m_limits.maxDispatchGroups} * width;
        for (uint64_t first = 0; first < items; first += perDispatch) {
            context.setPushConstants(SliceConstants{.firstItem = uint32_t(first)});
            context.dispatch(uint32_t((std::min(perDispatch, items - first) + width - 1) / width));
        }
        context.barrier();
    }

    /// Listed cells that one blocks buffer holds and one dispatch reaches.
    uint32_t cellsPerSlice() const {
        return uint32_t(std::min<uint64_t>(m_limits.maxDispatchGroups, m_limits.maxStorageBufferRange / sizeof(Block)));
    }

private:
    RenderDevice& m_device;
    const ComputeDistancesBindings& m_bindings;
    const GpuCapabilities& m_limits;
    std::unique_ptr<ComputeCommandContext> m_context;
};

/// The meshes' vertices and indices in one array each, every mesh's indices moved past the vertices before it.
bool aggregateMeshes(DistanceStageRun& run, ComputeDistancesData& data, const std::vector<MeshPosColor*>& meshes) {
    const Stopwatch watch;
    std::vector<size_t> firstVertex(meshes.size() + 1), firstIndex(meshes.size() + 1);
    for (size_t mesh = 0; mesh < meshes.size(); ++mesh) {
        firstVertex[mesh + 1] = firstVertex[mesh] + meshes[mesh]->vertices.size();
        firstIndex[mesh + 1] = firstIndex[mesh] + 3 * meshes[mesh]->triangleCount();
    }
    const uint64_t vertexBytes = firstVertex.back() * sizeof(ColoredVertex);
    const uint64_t indexBytes = firstIndex.back() * sizeof(uint32_t);
    if (!run.fitsBinding(vertexBytes) || !run.fitsBinding(indexBytes)) return false;
    if (meshes.size() == 1) {
        data.meshVertices = run.make(vertexBytes, BufferFlags::DeviceLocal, meshes[0]->vertices.data());
        data.meshIndices = run.make(indexBytes, BufferFlags::DeviceLocal, meshes[0]->indices.data());
    } else {
        std::vector<ColoredVertex> vertices(firstVertex.back());
        std::vector<uint32_t> indices(firstIndex.back());
        parallelForRange(meshes.size(), [&](size_t mesh) {
            const MeshPosColor& source = *meshes[mesh];
            std::ranges::copy(source.vertices, vertices.begin() + ptrdiff_t(firstVertex[mesh]));
            const uint32_t shift = uint32_t(firstVertex[mesh]);
            for (size_t index = 0; index < 3 * source.triangleCount(); ++index)
                indices[firstIndex[mesh] + index] = source.indices[index] + shift;
        });
        data.meshVertices = run.make(vertexBytes, BufferFlags::DeviceLocal, vertices.data());
        data.meshIndices = run.make(indexBytes, BufferFlags::DeviceLocal, indices.data());
    }
    std::vector<uint32_t> firstTriangles(meshes.size() + 1);
    for (size_t mesh = 0; mesh < firstTriangles.size(); ++mesh)
        firstTriangles[mesh] = uint32_t(firstIndex[mesh] / 3);
    data.meshFirstTriangles =
        run.make(firstTriangles.size() * sizeof(uint32_t), BufferFlags::DeviceLocal, firstTriangles.data());
    if (meshToSdfProfiling) logInfo("Aggregation {}ms", watch.milliseconds());
    return !data.meshVertices.empty() && !data.meshIndices.empty() && !data.meshFirstTriangles.empty();
}

/// The number of cells that some triangle reaches, once the context has run.
std::shared_ptr<Buffer> countNonEmptyBuckets(RenderDevice& device, DistanceStageRun& run, ComputeDistancesData& data,
                                             uint32_t cellCount) {
    return gpuPrefixSum(device, run.context(), PrefixSumTerms::NonZero, data.bucketCounts, data.unpackedToPacked,
                        cellCount);
}

/// A copy of a whole buffer that the host can read once the context has run.
Buffer copyToStagingBuffer(RenderDevice& device, ComputeCommandContext& context, const Buffer& buffer) {
    Buffer staging(device, {.kind = BufferKind::Staging, .size = buffer.size(), .flags = BufferFlags::ReadBack},
                   nullptr, &context);
    if (staging.empty()) return staging;
    context.copyBuffer(buffer, staging, 0, 0, buffer.size());
    context.barrier();
    return staging;
}

uint32_t firstWord(const std::shared_ptr<Buffer>& buffer) {
    return buffer->mappedAs<const uint32_t>()[0];
}

void bind(ComputeCommandContext& context, int slot, const Buffer& buffer) {
    context.bindBuffer(slot, &buffer);
}

/// Each listed cell's triangle count and first voxel, at its place in the list.
void dispatchPackedTriangleCount(DistanceStageRun& run, const ComputeDistancesBindings& bindings,
                                 const ComputeDistancesData& data, uint64_t cellCount) {
    ComputeCommandContext& context = run.context();
    bind(context, bindings.bucketCounts, data.bucketCounts);
    bind(context, bindings.unpackedToPacked, data.unpackedToPacked);
    bind(context, bindings.packedTriangleCounts, data.packedTriangleCounts);
    bind(context, bindings.packedBlockOrigins, data.packedBlockOrigins);
    run.dispatchInSlices(*bindings.pack, cellCount, data.frame);
}

/// The length of all the cells' lists together, and of the longest.
struct ListTotals {
    uint32_t length;
    uint32_t longest;
};

/// Where each listed cell's list starts, the total and the longest list, once the context has run and been waited
/// for.
std::optional<ListTotals> prefixSumAndMaxTriangleCount(RenderDevice& device, DistanceStageRun& run,
                                                       ComputeDistancesData& data, uint32_t listedCells) {
    const std::shared_ptr<Buffer> listTotal = gpuPrefixSum(device, run.context(), PrefixSumTerms::Values,
                                                           data.packedTriangleCounts, data.bucketOffsets, listedCells);
    const std::shared_ptr<Buffer> longestList =
        gpuReduceMaxUInt(device, run.context(), data.packedTriangleCounts, listedCells);
    if (!listTotal || !longestList) return std::nullopt;
    run.submitAndWait();
    return ListTotals{firstWord(listTotal), firstWord(longestList)};
}

/// Writes every triangle into the list of each listed cell that its box reaches, then puts each list in the order of
/// the meshes. The counts serve as the lists' cursors, so they start again from 0.
void dispatchTriangleIndices(DistanceStageRun& run, const ComputeDistancesBindings& bindings,
                             const ComputeDistancesData& data, uint64_t triangles, uint32_t listedCells,
                             uint32_t longest) {
    ComputeCommandContext& context = run.context();
    context.fillBuffer(data.packedTriangleCounts, 0, data.packedTriangleCounts.size(), 0);
    context.barrier();
    bind(context, bindings.triangleBoxes, data.triangleBoxes);
    bind(context, bindings.bucketOffsets, data.bucketOffsets);
    bind(context, bindings.unpackedToPacked, data.unpackedToPacked);
    bind(context, bindings.bucketCounts, data.packedTriangleCounts);
    bind(context, bindings.bucketIndices, data.bucketIndices);
    run.dispatchInSlices(*bindings.lists, triangles, data.frame);

    context.setProgram(bindings.sort);
    context.setUniforms(bindings.frame, data.frame);
    const uint32_t perDispatch = run.cellsPerSlice();
    const auto sortStep = [&](uint32_t width, uint32_t span) {
        for (uint32_t firstCell = 0; firstCell < listedCells; firstCell += perDispatch) {
            context.setPushConstants(SliceConstants{.firstItem = firstCell, .sortWidth = width, .sortSpan = span});
            context.dispatch(std::min(perDispatch, listedCells - firstCell));
        }
        context.barrier();
    };
    sortStep(0, 0);
    if (longest <= kSortedAtOnce) return;
    for (uint32_t width = 2; width / 2 < longest; width *= 2)
        for (uint32_t span = width; span >= 2; span /= 2)
            sortStep(width, span);
}

/// One group for each listed cell fills its block, slice by slice of listed cells and stretch by stretch of their
/// lists. False when a slice's blocks cannot be had.
bool dispatchTriangleDistances(DistanceStageRun& run, const ComputeDistancesBindings& bindings,
                               ComputeDistancesData& data, uint32_t listedCells, uint32_t longest) {
    ComputeCommandContext& context = run.context();
    context.setProgram(bindings.distances);
    context.setUniforms(bindings.frame, data.frame);
    bind(context, bindings.meshVertices, data.meshVertices);
    bind(context, bindings.meshIndices, data.meshIndices);
    bind(context, bindings.blockOrigins, data.packedBlockOrigins);
    bind(context, bindings.meshFirstTriangles, data.meshFirstTriangles);
    const uint32_t perSlice = run.cellsPerSlice();
    for (uint32_t firstCell = 0; firstCell < listedCells; firstCell += perSlice) {
        const uint32_t sliceCells = std::min(perSlice, listedCells - firstCell);
        Buffer& blocks =
            data.blocks.emplace_back(run.make(uint64_t{sliceCells} * sizeof(Block), BufferFlags::ReadBack));
        if (blocks.empty()) return false;
        bind(context, bindings.blocks, blocks);
        for (uint32_t position = 0; position < longest; position += kListPositionsPerPass) {
            context.setPushConstants(
                SliceConstants{.firstListPosition = position,
                               .endListPosition = position + std::min(kListPositionsPerPass, longest - position),
                               .firstItem = firstCell});
            context.dispatch(sliceCells);
            context.barrier();
        }
    }
    return true;
}

} // namespace

bool gpuMeshToSdf(RenderDevice& device, CompactLevelSet& levelSet, const std::vector<MeshPosColor*>& meshes) {
    MORVANE_ASSERT(levelSet.blocks().empty(), "The GPU distance stage fills fresh level sets only");
    uint64_t triangles = 0;
    for (const MeshPosColor* mesh : meshes)
        triangles += mesh->triangleCount();
    const Vec3i cells = levelSet.cellCounts();
    const uint64_t cellCount = uint64_t(cells.x) * uint64_t(cells.y) * uint64_t(cells.z);
    // Nothing to reach, or nothing to be reached: no block, as on the CPU.
    if (triangles == 0 || cellCount == 0) return true;
    if (triangles > UINT32_MAX / 6 || cellCount > UINT32_MAX || std::max({cells.x, cells.y, cells.z}) > kLongestLoop)
        return false;
    if (!loadPrefixSumPrograms(device) || !loadReduceMaxProgram(device)) return false;
    const ComputeDistancesBindings bindings = makeComputeDistancesBindings(device);
    if (!bindings.complete()) {
        logWarning("The GPU distance stage lacks its programs");
        return false;
    }

    DistanceStageRun run(device, bindings);
    ComputeDistancesData data;
    const Vec3i size = levelSet.size();
    data.frame = {.size = {uint32_t(size.x), uint32_t(size.y), uint32_t(size.z)},
                  .triangleCount = uint32_t(triangles),
                  .blockCount = uint32_t(cellCount)};

    // The triangles' boxes, and how many reach each cell.
    ComputeCommandContext& first = run.open();
    if (!aggregateMeshes(run, data, meshes)) return false;
    data.triangleBoxes = run.make(triangles * kBoxBytes);
    data.bucketCounts = run.make(cellCount * sizeof(uint32_t));
    data.unpackedToPacked = run.make(cellCount * sizeof(uint32_t));
    if (data.triangleBoxes.empty() || data.bucketCounts.empty() || data.unpackedToPacked.empty()) return false;
    first.barrier();
    bind(first, bindings.meshVertices, data.meshVertices);
    bind(first, bindings.meshIndices, data.meshIndices);
    bind(first, bindings.triangleBoxes, data.triangleBoxes);
    run.dispatchInSlices(*bindings.boxes, triangles, data.frame);
    first.fillBuffer(data.bucketCounts, 0, data.bucketCounts.size(), 0);
    first.barrier();
    bind(first, bindings.bucketCounts, data.bucketCounts);
    run.dispatchInSlices(*bindings.count, triangles, data.frame);

    // The non-empty cells, packed in cell order.
    const std::shared_ptr<Buffer> listedTotal = countNonEmptyBuckets(device, run, data, uint32_t(cellCount));
    if (!listedTotal) return false;
    run.submitAndWait();
    const uint32_t listedCells = firstWord(listedTotal);
    if (listedCells == 0) return true;

    // Each listed cell's count and first voxel; where its list starts, and the longest list.
    run.open();
    data.packedTriangleCounts = run.make(uint64_t{listedCells} * sizeof(uint32_t));
    data.packedBlockOrigins = run.make(uint64_t{listedCells} * kOriginBytes);
    data.bucketOffsets = run.make(uint64_t{listedCells} * sizeof(uint32_t));
    if (data.packedTriangleCounts.empty() || data.packedBlockOrigins.empty() || data.bucketOffsets.empty())
        return false;
    dispatchPackedTriangleCount(run, bindings, data, cellCount);
    const std::optional<ListTotals> lists = prefixSumAndMaxTriangleCount(device, run, data, listedCells);
    if (!lists) return false;
    const auto [listLength, longest] = *lists;
    if (listLength == 0 || longest == 0) return true;
    if (longest > kLongestSortedList) return false;

    // The lists, then the distances, slice by slice of listed cells and stretch by stretch of their lists.
    run.open();
    data.bucketIndices = run.make(uint64_t{listLength} * sizeof(uint32_t));
    if (data.bucketIndices.empty()) return false;
    dispatchTriangleIndices(run, bindings, data, triangles, listedCells, longest);
    if (!dispatchTriangleDistances(run, bindings, data, listedCells, longest)) return false;
    const Buffer originCopy = copyToStagingBuffer(device, run.context(), data.packedBlockOrigins);
    if (originCopy.empty()) return false;
    run.submitAndWait();

    // Listed cells come in cell order, as the CPU pass makes their blocks.
    const std::span<const int32_t> origins = originCopy.mappedAs<const int32_t>();
    std::vector<int64_t> cellIndices(listedCells);
    for (uint32_t listed = 0; listed < listedCells; ++listed)
        cellIndices[listed] =
            levelSet.cellIndexOf({origins[3 * listed], origins[3 * listed + 1], origins[3 * listed + 2]});
    levelSet.appendBlocks(cellIndices);
    std::vector<Block>& target = levelSet.blocks();
    const uint32_t perSlice = run.cellsPerSlice();
    parallelForRange(data.blocks.size(), [&](size_t slice) {
        const Buffer& blocks = data.blocks[slice];
        std::memcpy(static_cast<void*>(&target[slice * perSlice]), blocks.mapped(), blocks.size());
    });
    return true;
}

GpuMeshToSdfStage::GpuMeshToSdfStage(RenderDevice& device) {
    setGpuDistanceStage([&device](CompactLevelSet& levelSet, const std::vector<MeshPosColor*>& meshes) {
        return gpuMeshToSdf(device, levelSet, meshes);
    });
}

GpuMeshToSdfStage::~GpuMeshToSdfStage() {
    setGpuDistanceStage({});
}

} // namespace morvane
