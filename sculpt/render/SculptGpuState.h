#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace morvane {

class Buffer;

/// The buffers of a manager's heaps, as the main thread knows them. Heaps only grow, and a grown buffer starts with a
/// copy of the old one, so these hold every range of every state published after them.
struct SculptGpuHeapBuffers {
    /// In heap order; `MeshDesc::vertexHeapIndex` and `MeshDesc::indexHeapIndex` count in them.
    std::vector<std::shared_ptr<Buffer>> vertexHeaps;
    std::vector<std::shared_ptr<Buffer>> indexHeaps;
    std::shared_ptr<Buffer> meshDescHeap;
    std::shared_ptr<Buffer> flatOctreeHeap;
};

/// The main thread's copy of a manager's heap buffers. The sculpt thread replaces it through the update queue, always
/// before it publishes a state whose data needs the new buffers. Main thread only.
struct SculptGpuHeapsMainThread {
    SculptGpuHeapBuffers buffers;
};

/// What the GPU holds of one state. Shared by the states that have the same surface.
struct SculptGpuState {
    /// The heaps that the state's ranges lie in.
    std::shared_ptr<const SculptGpuHeapsMainThread> heaps;
    /// The place in the flat-octree heap of each chunk's root node, in elements, as u32. Null without a surface.
    std::shared_ptr<Buffer> rootIndexBuffer;
    std::vector<uint32_t> rootIndices;
    /// Mesh descriptors reserved for the state's chunks: the most that a frame may draw of it.
    uint32_t meshDescSlotCount = 0;
};

} // namespace morvane
