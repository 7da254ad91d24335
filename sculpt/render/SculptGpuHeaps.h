#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/gpu/GpuHeapBuffer.h"
#include "sculpt/mesher/MeshBlock.h"
#include "sculpt/render/SculptGpuState.h"

namespace morvane {

struct SculptGpuHeapSizes {
    /// Of each vertex heap and each index heap; more heaps of this size are added when they are full.
    uint64_t vertexHeap = uint64_t{256} << 20;
    /// The first size of these two, which grow in place.
    uint64_t meshDescHeap = uint64_t{128} << 20;
    uint64_t flatOctreeHeap = uint64_t{128} << 20;

    /// 256 MiB heaps, or 512 MiB where the device has more than 4 GiB of its own memory.
    static SculptGpuHeapSizes forDevice(const RenderDevice& device);
};

/// What heaps hold and how much room they have, in bytes.
struct SculptGpuHeapSpace {
    uint64_t used = 0;
    uint64_t capacity = 0;
};

/// Of the heaps of a manager; the lists' heaps are summed, and a heap not made yet counts 0.
struct SculptGpuHeapUsage {
    SculptGpuHeapSpace vertexHeaps;
    SculptGpuHeapSpace indexHeaps;
    SculptGpuHeapSpace meshDescHeap;
    SculptGpuHeapSpace flatOctreeHeap;
    SculptGpuHeapSpace aabbHeap;
    SculptGpuHeapSpace neighbourHeap;
};

/// The heaps of one layer manager, in which the surfaces of all its layers live. The sculpt thread owns them; the
/// meshing workers allocate in the vertex and index heaps at the same time.
class SculptGpuHeaps {
public:
    struct ListAllocation {
        uint32_t heapIndex = 0;
        HeapAllocation allocation;
    };

    SculptGpuHeaps(RenderDevice& device, const SculptGpuHeapSizes& sizes);

    /// `count` elements of `elementBytes` in one of the heaps, rounded up to a multiple of `kElementRounding`
    /// elements, starting from heap `hint`, which is updated. A new heap is added when none has room; a request larger
    /// than a heap gives an empty allocation. Any thread.
    ListAllocation allocateVertices(uint32_t count, uint32_t& hint);
    ListAllocation allocateIndices(uint32_t count, uint32_t& hint);

    /// Grows the range of the heap until the request fits; `growBuffers` then grows its buffer. Empty for a count of
    /// 0. Sculpt thread.
    HeapAllocation allocateMeshDescs(uint32_t count);
    HeapAllocation allocateFlatOctreeNodes(uint32_t count);

    /// Makes the buffers of the two growing heaps as large as their ranges, copying their contents on `context`.
    /// Sculpt thread.
    void growBuffers(CopyCommandContext& context);

    /// `count` boxes for the ray tracer in the AABB heap; the index of the first, the allocation's offset divided by
    /// `kRaytraceBoxBytes`, also places their records in the neighbour heap. Both heaps are made by the first call, and
    /// `growRaytraceBuffers` makes their buffers large enough. Sculpt thread.
    HeapAllocation allocateRaytraceBoxes(uint32_t count);
    /// Grows both ray-tracing buffers to the AABB heap's range, copying their contents on `context`. False without
    /// memory for them, when the new boxes must not be written. Sculpt thread.
    bool growRaytraceBuffers(CopyCommandContext& context);

    /// A box as the AABB heap holds it: six floats.
    static constexpr uint32_t kRaytraceBoxBytes = 24;
    /// What the neighbour heap holds for each box: the records of the 27 blocks around its own, its block's key, and
    /// three words that nothing reads. Twin of `kNeighbourWords` in data/shaders/sculpt/SculptCopyRtx.glfx.
    static constexpr uint32_t kNeighbourRecordBytes = 128;

    /// True once after any heap was added or any buffer replaced.
    bool takeChanged();
    SculptGpuHeapBuffers buffers() const;
    /// The heaps' books as they stand, while the sculpt thread and the workers go on allocating. Any thread.
    SculptGpuHeapUsage usage() const;

    GpuHeapBuffer& vertexHeap(uint32_t index) { return *m_vertexHeaps.at(index); }
    GpuHeapBuffer& indexHeap(uint32_t index) { return *m_indexHeaps.at(index); }
    GpuHeapBuffer& meshDescHeap() { return *m_meshDescHeap; }
    GpuHeapBuffer& flatOctreeHeap() { return *m_flatOctreeHeap; }

    static constexpr uint32_t kElementRounding = 32;

private:
    ListAllocation allocateInHeaps(std::vector<std::shared_ptr<GpuHeapBuffer>>& list, uint32_t elementBytes,
                                   uint32_t count, uint32_t alignment, uint32_t& hint);

    RenderDevice& m_device;
    /// Guards the two lists, which workers may extend, and the making of the two ray-tracing heaps.
    mutable std::mutex m_listMutex;
    std::vector<std::shared_ptr<GpuHeapBuffer>> m_vertexHeaps;
    std::vector<std::shared_ptr<GpuHeapBuffer>> m_indexHeaps;
    std::shared_ptr<GpuHeapBuffer> m_meshDescHeap;
    std::shared_ptr<GpuHeapBuffer> m_flatOctreeHeap;
    std::shared_ptr<GpuHeapBuffer> m_aabbHeap;
    std::shared_ptr<GpuHeapBuffer> m_neighbourHeap;
    std::atomic<bool> m_gpuAllocationsChanged = true;
};

/// `count` elements rounded up to a multiple of 32, growing the heap's range until they fit: a range below 256 MiB
/// doubles, a larger one grows by 256 MiB. The heap's buffer is not touched. Empty for a count of 0. The allocation
/// keeps the heap, so that states may outlive their manager.
HeapAllocation allocateInHeap(const std::shared_ptr<GpuHeapBuffer>& heap, uint32_t elementBytes, uint32_t count,
                              uint32_t alignment);

} // namespace morvane
