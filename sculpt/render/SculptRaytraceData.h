#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/containers/OpenAddressingMap.h"
#include "sculpt/mesher/MeshBlock.h"
#include "sculpt/volume/BlockKey.h"

namespace morvane {

class AccelStruct;
class BoxPartStore;
struct SculptRaytraceNode;
class RenderDevice;
class SculptGpuHeaps;
class SculptState;
class SurfaceMap;
struct SculptLayerInstance;

/// The box of one level-0 mesh block, in the layer's voxels: 32 bytes.
struct BlockBox {
    BlockKey key = 0;
    float min[3];
    float max[3];
};
static_assert(sizeof(BlockBox) == 32);

/// What the ray tracer walks of one state of a layer: a bottom-level structure over the boxes of its surface blocks,
/// built by parts. Each chunk's boxes are a part with a subtree of their own, and the chunks of each node of the
/// surface map a part over those; a later build keeps the parts of the nodes and chunks that its state still holds,
/// and builds and uploads only the others.
struct SculptRaytraceData {
    /// Null when the state had no surface.
    std::shared_ptr<const AccelStruct> structure;
    /// The boxes in the manager's AABB heap, in the structure's order, with their records in its neighbour heap. Empty
    /// when the layer's manager keeps no GPU data.
    HeapAllocation boxes;
    /// The heaps' position of the first box; -1 without boxes.
    int32_t firstBox = -1;
    /// The surface that it was built from: a state whose surface is another one needs a new build.
    std::weak_ptr<const SurfaceMap> surface;
    uint32_t boxCount = 0;
    /// Where the parts' subtrees stand, shared with the layer's earlier and later data.
    std::shared_ptr<BoxPartStore> store;
    /// The parts of each node, with the very node and chunks that they were built from.
    OpenAddressingMap<NodeKey, std::shared_ptr<const SculptRaytraceNode>> nodes;
    /// Of this build: the chunks whose parts it built, and those whose parts it kept.
    uint32_t builtChunks = 0;
    uint32_t keptChunks = 0;
};

/// Boxes that the ray tracer walks stand this far beyond a block's triangles, in voxels: between the triangles' corners
/// the trilinear distances bulge out by less than a voxel.
inline constexpr float kRaytraceBoxPadding = 1.0f;

/// One box for each mesh block of the finest level, chunk by chunk in the map's order. Any thread.
std::vector<BlockBox> findBlocksWithSurface(const SculptState& state);

/// Where builds spend their time, in milliseconds: recording on the CPU, and submitting and waiting for the GPU.
struct RaytraceBuildTimes {
    double recording = 0;
    double waiting = 0;
};

/// Builds the data of `state` on the calling thread and waits for its upload: the structure, and with `heaps`, the
/// boxes and neighbour records in them. The parts of the data that the state carries are kept for the chunks that it
/// still holds. The sculpt thread's job for each layer. Adds its times to `times` when given.
std::shared_ptr<const SculptRaytraceData> buildSculptRaytraceData(RenderDevice& device, SculptGpuHeaps* heaps,
                                                                  const SculptState& state,
                                                                  RaytraceBuildTimes* times = nullptr);

/// Whether the state carries ray-tracing data built from its present surface. A state without a surface needs none.
bool raytraceDataCurrent(const SculptState& state);

/// Queues a build of the ray-tracing data of every distinct layer of `instances` whose state lacks current data, on
/// each layer's sculpt thread; each build publishes new states that carry it. Gives a ticket, complete once
/// `raytraceBuildsCompleted` reaches it; 0 when there is nothing to build or the layers' manager is shutting down.
/// Main thread.
uint64_t buildRaytraceDataOnSculptPipe(RenderDevice& device, std::span<const SculptLayerInstance> instances);
uint64_t raytraceBuildsCompleted();

/// Queues the release of the layers' ray-tracing data: their next states carry none. Main thread.
void queueRaytraceDataRelease(std::span<const SculptLayerInstance> instances);

} // namespace morvane
