#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/containers/OpenAddressingMap.h"
#include "sculpt/volume/BlockKey.h"

namespace morvane {

class Buffer;
class Texture;

/// How the programs place an iso block in the atlas: every slab has the same shape, counted in blocks of 8 texels a
/// side. Twin of `IsoAtlasLayout` in data/shaders/sculpt/SculptVolume.inl.
struct IsoAtlasLayout {
    uint32_t blocksX = 0;
    uint32_t blocksY = 0;
    uint32_t blocksPerSlab = 0;
    uint32_t slabCount = 0;
};

/// The GPU's copy of the blocks in a manager's pools, through which programs read the distances of any of its layers.
/// It only grows, and a grown table starts with a copy of the old one.
struct SculptVolumeBuffers {
    /// 16 bytes for each record of the pool of blocks, at the record's position: `SdfBlockEntry` in the shaders.
    std::shared_ptr<Buffer> sdfBlocks;
    /// R8 slabs of the distances of the blocks that are not flat, at their iso blocks' positions.
    std::vector<std::shared_ptr<Texture>> isoBlockAtlas;
    IsoAtlasLayout layout;
    /// RGBA8 slabs of the colours of the blocks, at their colour blocks' positions, laid out as the iso atlas is. Only
    /// while the layers are ray traced; empty otherwise.
    std::vector<std::shared_ptr<Texture>> colorBlockAtlas;
    IsoAtlasLayout colorLayout;
};

/// The block table of each top-level node, by the key of its first block.
using NodeTableMap = OpenAddressingMap<NodeKey, std::shared_ptr<Buffer>>;

/// The buffers of a manager's heaps, as the main thread knows them. Heaps only grow, and a grown buffer starts with a
/// copy of the old one, so these hold every range of every state published after them.
struct SculptGpuHeapBuffers {
    /// In heap order; `MeshDesc::vertexHeapIndex` and `MeshDesc::indexHeapIndex` count in them.
    std::vector<std::shared_ptr<Buffer>> vertexHeaps;
    std::vector<std::shared_ptr<Buffer>> indexHeaps;
    std::shared_ptr<Buffer> meshDescHeap;
    std::shared_ptr<Buffer> flatOctreeHeap;
    /// The ray tracer's boxes of surface blocks, and for each the records of its block and the 26 around it; null
    /// until the layers are first traced.
    std::shared_ptr<Buffer> aabbHeap;
    std::shared_ptr<Buffer> neighbourHeap;
};

/// The main thread's copy of a manager's heap buffers. The sculpt thread replaces it through the update queue, always
/// before it publishes a state whose data needs the new buffers. Main thread only.
struct SculptGPUAllocations_MainThread {
    SculptGpuHeapBuffers buffers;
    SculptVolumeBuffers volume;
};

/// What the GPU holds of one state. Shared by the states that have the same surface.
struct SculptGpuState {
    /// The heaps that the state's ranges lie in.
    std::shared_ptr<const SculptGPUAllocations_MainThread> heaps;
    /// The place in the flat-octree heap of each chunk's root node, in elements, as u32. Null without a surface.
    std::shared_ptr<Buffer> rootIndexBuffer;
    std::vector<uint32_t> rootIndices;
    /// Mesh descriptors reserved for the state's chunks: the most that a frame may draw of it.
    uint32_t meshDescSlotCount = 0;
    /// Shared with the states whose nodes have not changed since.
    std::shared_ptr<const NodeTableMap> nodeTables;
    /// A slot for each bucket of `nodeTables`, in bucket order: the node's key and its table's address. Null without
    /// nodes.
    std::shared_ptr<Buffer> rootNodeTable;
    uint32_t rootNodeTableCapacity = 0;
    /// No other state of the process has it, so that what is drawn from a state can be told apart from another's.
    uint64_t serial = 0;
};

} // namespace morvane
