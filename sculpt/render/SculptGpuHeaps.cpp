/*
 * Hands out ranges of GPU memory for sculpt surfaces under two growth schemes. Vertices and
 * indices come from lists of heaps of one size, and another heap joins a list when none has room.
 * Mesh descriptors, octree nodes and ray-tracing boxes have a single heap per kind, whose range
 * grows at once in `allocateInHeap` while the buffer follows in `growBuffers` or
 * `growRaytraceBuffers`, so new ranges can be filled only after that call. Both paths end in
 * `share`, which ties a range to its heap. A mutex guards the lists, and an atomic flag tells the
 * owner to fetch `buffers` again.
 */
#include "sculpt/render/SculptGpuHeaps.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/gpu/RenderDevice.h"
#include "sculpt/mesher/SurfaceChunk.h"

namespace morvane {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
/// A range below this doubles when it is full; a larger one grows by this much.
constexpr uint64_t kLargestRangeStep = 256 * kMiB;
/// Devices with more of their own memory than this get heaps twice as large.
constexpr uint64_t kLargeDeviceMemory = uint64_t{4} << 30;
/// Surface vertices and indices are the first memory that the driver may move out of the device when it runs short.
constexpr float kSurfaceHeapMemoryPriority = 0.0f;

// Aligning to the element size makes a range's offset a whole number of vertices, which the copy
// commands rely on when they divide the offset by `kHeapVertexBytes`.
constexpr uint32_t kVertexAlignment = kHeapVertexBytes;
/// Blocks' indices are padded to whole 16-byte units.
constexpr uint32_t kIndexAlignment = kIndexPadding * sizeof(uint16_t);

// The count is widened to 64 bits before the rounding is added, so a count near the 32-bit limit
// doesn't wrap. With 12-byte vertices, a count of 33 becomes 64 and takes 768 bytes.
uint64_t roundedBytes(uint32_t elementBytes, uint32_t count) {
    constexpr uint32_t kRounding = SculptGpuHeaps::kElementRounding;
    return uint64_t{elementBytes} * ((uint64_t{count} + kRounding - 1) / kRounding * kRounding);
}

/// A range and the heap that it belongs to, which it keeps until the range has gone back.
struct OwnedRange {
    // Declared before the range so that it is destroyed after it: members go in reverse order, and
    // the range needs its heap's allocator while it goes back.
    std::shared_ptr<GpuHeapBuffer> heap;
    ChunkAllocator::UniqueHandle range;
};

// Uses the aliasing constructor of `shared_ptr`: the result points at the handle but shares
// ownership of the whole `OwnedRange`. When the last copy goes, the range is given back first and
// the hold on the heap is dropped after it.
HeapAllocation share(ChunkAllocator::UniqueHandle range, std::shared_ptr<GpuHeapBuffer> heap) {
    auto owned = std::make_shared<OwnedRange>(OwnedRange{std::move(heap), std::move(range)});
    const ChunkAllocator::Handle* handle = owned->range.get();
    return HeapAllocation(std::move(owned), handle);
}

std::shared_ptr<GpuHeapBuffer> makeHeap(RenderDevice& device, std::string name, BufferKind kind, uint64_t size) {
    return std::make_shared<GpuHeapBuffer>(device, std::move(name), BufferDesc{.kind = kind, .size = size});
}

} // namespace

SculptGpuHeapSizes SculptGpuHeapSizes::forDevice(const RenderDevice& device) {
    SculptGpuHeapSizes sizes;
    // The index heaps take their size from `vertexHeap` too, so this doubles both kinds. A device
    // with exactly 4 GiB keeps the smaller size.
    if (device.capabilities().largestDeviceLocalHeap > kLargeDeviceMemory) sizes.vertexHeap *= 2;
    return sizes;
}

HeapAllocation allocateInHeap(const std::shared_ptr<GpuHeapBuffer>& heap, uint32_t elementBytes, uint32_t count,
                              uint32_t alignment) {
    if (count == 0) return {};
    const uint64_t bytes = roundedBytes(elementBytes, count);
    ChunkAllocator& allocator = heap->allocator();
    // Tries again after each growth step, so a request larger than one step goes round several
    // times. A full range of 128 MiB becomes 256, then 512, then 768 MiB.
    for (;;) {
        if (auto handle = allocator.allocate(bytes, alignment)) return share(std::move(handle), heap);
        const uint64_t oldSize = allocator.capacity();
        // Doubling an empty range would leave it at 0, so the first step comes from the request
        // itself, with one alignment to spare for the placing of its start.
        const uint64_t step = oldSize == 0 ? bytes + alignment : std::min(oldSize, kLargestRangeStep);
        const uint64_t newSize = oldSize + step;
        logInfo("Resizing sculpt heap {} -> {}mb ({}k elts)", oldSize / kMiB, newSize / kMiB,
                newSize / elementBytes / 1024);
        allocator.grow(newSize);
    }
}

SculptGpuHeaps::SculptGpuHeaps(RenderDevice& device, const SculptGpuHeapSizes& sizes) : m_device(device) {
    m_vertexHeaps.push_back(makeHeap(device, "GPU Vertex Heap", BufferKind::Array, sizes.vertexHeap));
    m_indexHeaps.push_back(makeHeap(device, "GPU Index Heap", BufferKind::ElementArray, sizes.vertexHeap));
    for (const auto* list : {&m_vertexHeaps, &m_indexHeaps})
        list->front()->buffer()->setPriority(kSurfaceHeapMemoryPriority);
    m_meshDescHeap = makeHeap(device, "GPU MeshDesc Heap", BufferKind::ShaderStorage, sizes.meshDescHeap);
    m_flatOctreeHeap = makeHeap(device, "GPU FlatOctree Heap", BufferKind::ShaderStorage, sizes.flatOctreeHeap);
}

SculptGpuHeaps::ListAllocation SculptGpuHeaps::allocateVertices(uint32_t count, uint32_t& hint) {
    return allocateInHeaps(m_vertexHeaps, kHeapVertexBytes, count, kVertexAlignment, hint);
}

SculptGpuHeaps::ListAllocation SculptGpuHeaps::allocateIndices(uint32_t count, uint32_t& hint) {
    return allocateInHeaps(m_indexHeaps, sizeof(uint16_t), count, kIndexAlignment, hint);
}

SculptGpuHeaps::ListAllocation SculptGpuHeaps::allocateInHeaps(std::vector<std::shared_ptr<GpuHeapBuffer>>& list,
                                                               uint32_t elementBytes, uint32_t count,
                                                               uint32_t alignment, uint32_t& hint) {
    // Held from the search to the adding of a heap, so that two workers who find the list full at
    // the same time don't both add one.
    const std::lock_guard lock(m_listMutex);
    if (count == 0) return {};
    const uint64_t bytes = roundedBytes(elementBytes, count);
    // Gives an empty result both for a full heap and for an index past the end of the list, so a
    // hint needs no check beforehand. The hint changes only on success and then names the heap
    // that served the request.
    const auto tryHeap = [&](uint32_t index) -> ListAllocation {
        if (index >= list.size()) return {};
        if (auto handle = list[index]->allocator().allocate(bytes, alignment)) {
            hint = index;
            return {index, share(std::move(handle), list[index])};
        }
        return {};
    };
    // The heap that last had room is tried first, which spares the walk over older, fuller heaps.
    // The loop after it starts from heap 0 and so finds space that has been given back there.
    if (ListAllocation result = tryHeap(hint); result.allocation) return result;
    for (uint32_t index = 0; index < list.size(); ++index) {
        if (ListAllocation result = tryHeap(index); result.allocation) return result;
    }

    const BufferKind kind = list.front()->buffer()->kind();
    if (kind == BufferKind::Array)
        logInfo("Allocating new vertex buffer heap");
    else
        logInfo("Allocating new index buffer heap");
    // The new heap copies the kind, size and priority of the first one, which is why the
    // constructor must have put one heap in each list. It goes at the end, so the indices already
    // stored in mesh blocks stay valid.
    list.push_back(makeHeap(m_device, "GPU Heap", kind, list.front()->buffer()->size()));
    list.back()->buffer()->setPriority(list.front()->buffer()->priority());
    m_gpuAllocationsChanged = true;
    return tryHeap(static_cast<uint32_t>(list.size() - 1));
}

HeapAllocation SculptGpuHeaps::allocateMeshDescs(uint32_t count) {
    return allocateInHeap(m_meshDescHeap, sizeof(MeshDesc), count, sizeof(MeshDesc));
}

HeapAllocation SculptGpuHeaps::allocateFlatOctreeNodes(uint32_t count) {
    return allocateInHeap(m_flatOctreeHeap, sizeof(FlatOctreeNode), count, sizeof(FlatOctreeNode));
}

void SculptGpuHeaps::growBuffers(CopyCommandContext& context) {
    for (GpuHeapBuffer* heap : {m_flatOctreeHeap.get(), m_meshDescHeap.get()}) {
        const uint64_t oldSize = heap->buffer()->size();
        // The allocator's capacity is the size that the allocations have asked for since the last
        // call. Several growth steps in between cost a single buffer growth and copy: a range that
        // went from 128 over 256 to 512 MiB is copied once.
        const uint64_t newSize = heap->allocator().capacity();
        if (newSize == oldSize) continue;
        logInfo("Resizing GPU buffer {} MB -> {} MB", oldSize / kMiB, newSize / kMiB);
        if (!heap->grow(newSize, context))
            logSevere("No memory to grow {} to {} MB", heap->allocator().name(), newSize / kMiB);
        m_gpuAllocationsChanged = true;
    }
}

HeapAllocation SculptGpuHeaps::allocateRaytraceBoxes(uint32_t count) {
    // Only this thread makes them, so they are read here without the lock.
    if (!m_aabbHeap) {
        // The lock is for `usage` and `buffers`, which may look at these two pointers from other
        // threads while they are being set.
        const std::lock_guard lock(m_listMutex);
        // Room for a few thousand surface blocks at first; the ranges grow with the layers.
        constexpr uint64_t kFirstBoxes = 4096;
        // Both heaps start with room for the same number of boxes: 4096 of them take 96 KiB here
        // and 512 KiB in the neighbour heap.
        m_aabbHeap = makeHeap(m_device, "AABB Heap", BufferKind::ShaderStorage, kFirstBoxes * kRaytraceBoxBytes);
        m_neighbourHeap =
            makeHeap(m_device, "Neighbour Heap", BufferKind::ShaderStorage, kFirstBoxes * kNeighbourRecordBytes);
        m_gpuAllocationsChanged = true;
    }
    // The alignment equals the box size, so the offset divided by `kRaytraceBoxBytes` is a whole
    // box index. Nothing is allocated in the neighbour heap, since that index places the records
    // too.
    return allocateInHeap(m_aabbHeap, kRaytraceBoxBytes, count, kRaytraceBoxBytes);
}

bool SculptGpuHeaps::growRaytraceBuffers(CopyCommandContext& context) {
    if (!m_aabbHeap) return true;
    // The division rounds down, because a range that has grown by 256 MiB need not be a multiple
    // of 24 bytes. No box is lost in the remainder, as offsets and lengths are whole boxes. A
    // range of 196608 bytes gives 8192 boxes and thus 1 MiB of neighbour records.
    const uint64_t boxes = m_aabbHeap->allocator().capacity() / kRaytraceBoxBytes;
    const std::pair<GpuHeapBuffer*, uint64_t> wanted[] = {{m_aabbHeap.get(), boxes * kRaytraceBoxBytes},
                                                          {m_neighbourHeap.get(), boxes * kNeighbourRecordBytes}};
    for (const auto& [heap, size] : wanted) {
        // Each buffer is compared by itself, so if the first has grown and the second finds no
        // memory, a later call passes over the first and tries only the second again.
        if (heap->buffer()->size() >= size) continue;
        logInfo("Resizing GPU buffer {} MB -> {} MB", heap->buffer()->size() / kMiB, size / kMiB);
        if (!heap->grow(size, context)) {
            logSevere("No memory to grow {} to {} MB", heap->allocator().name(), size / kMiB);
            return false;
        }
        m_gpuAllocationsChanged = true;
    }
    return true;
}

bool SculptGpuHeaps::takeChanged() {
    // Reads and clears the flag in one step, so a heap that a worker adds at the same moment is
    // reported by this call or the next. The flag starts as true, which makes the first call
    // report the heaps made by the constructor.
    return m_gpuAllocationsChanged.exchange(false);
}

SculptGpuHeapUsage SculptGpuHeaps::usage() const {
    const auto spaceOf = [](const GpuHeapBuffer& heap) {
        return SculptGpuHeapSpace{heap.allocator().usedBytes(), heap.allocator().capacity()};
    };
    const auto sum = [&](const std::vector<std::shared_ptr<GpuHeapBuffer>>& list) {
        SculptGpuHeapSpace total;
        for (const auto& heap : list) {
            const SculptGpuHeapSpace space = spaceOf(*heap);
            total.used += space.used;
            total.capacity += space.capacity;
        }
        return total;
    };
    const std::lock_guard lock(m_listMutex);
    SculptGpuHeapUsage usage{.vertexHeaps = sum(m_vertexHeaps),
                             .indexHeaps = sum(m_indexHeaps),
                             .meshDescHeap = spaceOf(*m_meshDescHeap),
                             .flatOctreeHeap = spaceOf(*m_flatOctreeHeap)};
    if (m_aabbHeap) {
        usage.aabbHeap = spaceOf(*m_aabbHeap);
        // The neighbour heap keeps no books of its own: each box has its record at the box's position.
        usage.neighbourHeap = {usage.aabbHeap.used / kRaytraceBoxBytes * kNeighbourRecordBytes,
                               usage.aabbHeap.capacity / kRaytraceBoxBytes * kNeighbourRecordBytes};
    }
    return usage;
}

// The result shares ownership of the buffers, so they outlive a later growth that replaces them in
// their heaps. The lists keep heap order, so a `heapIndex` from an allocation finds its buffer
// here.
SculptGpuHeapBuffers SculptGpuHeaps::buffers() const {
    const std::lock_guard lock(m_listMutex);
    SculptGpuHeapBuffers buffers;
    for (const auto& heap : m_vertexHeaps)
        buffers.vertexHeaps.push_back(heap->buffer());
    for (const auto& heap : m_indexHeaps)
        buffers.indexHeaps.push_back(heap->buffer());
    buffers.meshDescHeap = m_meshDescHeap->buffer();
    buffers.flatOctreeHeap = m_flatOctreeHeap->buffer();
    if (m_aabbHeap) buffers.aabbHeap = m_aabbHeap->buffer();
    if (m_neighbourHeap) buffers.neighbourHeap = m_neighbourHeap->buffer();
    return buffers;
}

} // namespace morvane
