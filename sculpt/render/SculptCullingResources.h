#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/async/Future.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/Texture.h"
#include "engine/gpu/program/Technique.h"
#include "sculpt/ops/deform/Falloff.h"

namespace morvane {

class ComputeCommandContext;
class RenderDevice;
struct GpuCapabilities;

/// The culling passes' buffers, which only grow, and the programs. Main thread.
struct SculptCullingResources {
    /// Octree lists and potentially occluded octree lists, one for each level.
    static constexpr int kListCount = 4;
    static constexpr uint32_t kOctreeEntryBytes = 12;
    static constexpr uint32_t kDrawRecordBytes = 32;
    static constexpr uint64_t kFirstListBytes = uint64_t{1} << 20;
    static constexpr uint64_t kFirstDrawListBytes = uint64_t{8} << 20;
    static constexpr uint64_t kFirstMergedIndexBytes = uint64_t{8} << 20;
    static constexpr uint64_t kFirstOccludedDrawsBytes = uint64_t{64} << 20;
    /// The octree and occlusion counts, the occluded draw count, then the clockwise, counter-clockwise and merged
    /// counts of each index heap.
    static constexpr uint32_t kFixedMaxCounts = 2 * kListCount + 1;
    static constexpr uint32_t kMaxCountsPerHeap = 3;
    /// The depth pyramid's levels that the culling programs can read, as PYRAMID_LEVELS in
    /// data/shaders/sculpt/SculptCulling.glfx: enough for a view of 8,192 pixels.
    static constexpr int kPyramidLevels = 14;

    /// The merged path's indices are 32 bits: the low 12 bits a vertex of the draw's sub-mesh, the next 19 the draw's
    /// place in its list and the top bit its list, set for the clockwise one. Twin of data/shaders/sculpt.
    static constexpr uint32_t kMergedVertexBits = 12;
    static constexpr uint32_t kMergedIndexBytes = 4;

    struct HeapLists {
        std::shared_ptr<Buffer> drawIndirectCwBuffer;
        std::shared_ptr<Buffer> drawIndirectCcwBuffer;
        /// The indices of both lists' draws in one buffer, all counter-clockwise, for one draw of the heap.
        std::shared_ptr<Buffer> mergedIndices;
        std::shared_ptr<Buffer> mergeDispatchArgs;
        std::shared_ptr<Buffer> mergedDrawArgs;
    };

    explicit SculptCullingResources(RenderDevice& device);

    /// Blocks until every program is ready. Null for a program that could not be made.
    void resolvePrograms();
    /// Only with every program; a missing one has been reported by name.
    bool programsReady() const { return m_allPrograms; }

    /// One set of lists for each index heap, and room for their counts. The counts of the heaps there were already
    /// stay, those gathered on the GPU as well as those that came back, recorded on `context`.
    void ensureHeapLists(CopyCommandContext& context, size_t heapCount);
    /// Reads the counts of an earlier frame and doubles each buffer that they fill by half or more.
    void growFromReadBack(CopyCommandContext& context);
    /// The most draws that the clockwise or counter-clockwise list of index heap `heap` asks for, `meshDescs` being
    /// all that the drawn states hold, and never more than the list holds. An NVIDIA device without mesh shaders asks
    /// for twice what the list counted in the last frame whose counts came back, so a list that counted nothing
    /// draws nothing until a later frame's count shows it.
    uint32_t drawMaximum(const GpuCapabilities& gpu, size_t heap, bool clockwise, uint32_t meshDescs) const;

    RenderDevice& device;
    std::array<std::shared_ptr<Buffer>, kListCount> octreeNodesBuffer;
    std::array<std::shared_ptr<Buffer>, kListCount> octreeDispatchArgs;
    std::array<std::shared_ptr<Buffer>, kListCount> octreeNodesPotentiallyOccludedBuffer;
    std::vector<HeapLists> heapLists;
    /// The draws that the first phase holds back: their capacity as u32, then the records.
    std::shared_ptr<Buffer> drawIndirectPotentiallyOccludedBuffer;
    std::shared_ptr<Buffer> drawCountPotentiallyOccluded;
    std::shared_ptr<Buffer> secondPassDispatchArgs;
    std::shared_ptr<Buffer> maxCounts;
    std::shared_ptr<Buffer> maxCountsReadback;
    /// `SculptSurfaceStatistics` of the view being drawn, and of the last view that was.
    std::shared_ptr<Buffer> stats;
    std::shared_ptr<Buffer> statsReadback;
    /// Stands in for the depth pyramid of a view that has none. Its zero hides nothing.
    Texture defaultHzbTexture;

    /// One for each falloff curve, as `FalloffCurveLut`.
    std::array<std::shared_ptr<Buffer>, kFalloffCurveCount> falloffCurveLuts;
    uint32_t falloffCurvesVersion = 0;
    /// The lookup of a tool's curve index; one out of range gives the first curve.
    const std::shared_ptr<Buffer>& falloffCurveLut(int curve) const;
    /// Rebuilds the curves' lookup buffers when the curve table has been edited since they were made.
    void createFalloffCurveLuts(RenderDevice& device);

    /// Binds the levels of the first and of the last eye's pyramid; `defaultHzbTexture` stands in for a missing one.
    void bindPyramids(ComputeCommandContext& context, const std::vector<Texture>* first,
                      const std::vector<Texture>* last) const;

    struct ComputePrograms {
        const ComputeProgram* copyInstanceParams = nullptr;
        const ComputeProgram* createLodFrames = nullptr;
        const ComputeProgram* gatherRoots = nullptr;
        const ComputeProgram* setupMergeDispatch = nullptr;
        const ComputeProgram* mergeIndices = nullptr;
        const ComputeProgram* setupWalkDispatch = nullptr;
        const ComputeProgram* processOctrees = nullptr;
        const ComputeProgram* copyCountsToMaxCounts = nullptr;
        const ComputeProgram* setupCopyOccluded = nullptr;
        const ComputeProgram* copyOccluded = nullptr;
        const ComputeProgram* setupSecondPass = nullptr;
        const ComputeProgram* setupRetest = nullptr;
        const ComputeProgram* retestOccludedDraws = nullptr;
        const ComputeProgram* copyDepth = nullptr;
        const ComputeProgram* copyDepthSamples = nullptr;
        const ComputeProgram* filterDepthLevel = nullptr;
    } computePrograms;
    const ShaderTechnique* drawSurfaceTechnique = nullptr;
    /// The level-set debugger's slices; the surfaces are drawn without it.
    const ShaderTechnique* levelSetDebuggerProgram = nullptr;

    struct {
        int srcInstances, dstInstances, instances, lodFrames, flatOctree, meshDescs, arrays, maxCounts, drawRecords,
            drawRecordsCw, vertexHeaps, indexHeaps;
        int deformers, falloffCurve;
        int occludedDraws, occludedDrawCount, secondPassArgs;
        int stats, copyArgs, instanceCount, lodArgs, lodInstanceCount, walkArgs, hzbMatrices, depthCopyArgs;
        int hzb0, hzb1, depthSource, pyramidBase, sourceMip, targetMip;
        int sdfBlocks, isoAtlasLayout, csgSubtracts, voxelGrid, levelSetDebugger;
        /// Known once the programs are: they fix its size.
        int isoAtlas = -1;
        uint32_t isoAtlasSlots = 0;
    } slots;

private:
    std::vector<Future<const ComputeProgram*>> m_computeRequests;
    Future<const ShaderTechnique*> m_drawRequest;
    Future<const ShaderTechnique*> m_levelSetDebuggerRequest;
    bool m_resolved = false;
    bool m_allPrograms = false;
};

} // namespace morvane
