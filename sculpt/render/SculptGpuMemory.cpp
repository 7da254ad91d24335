/*
 * Gathers the sizes and capacities of the sculpt engine's GPU stores into a list of labelled rows.
 * Sizes of the block table and atlases are worked out from the number of used entries in the
 * pools, and their capacities from the main thread's copy of the buffers. The heaps report both
 * figures themselves through `usage`, and the renderer supplies those of its draw lists. Figures
 * start at 0 and are filled in only where a surface processor or a renderer exists, so the same
 * rows come back in the same order either way.
 */
#include "sculpt/render/SculptGpuMemory.h"

#include "engine/gpu/Buffer.h"
#include "engine/gpu/Texture.h"
#include "sculpt/render/SculptCullingResources.h"
#include "sculpt/render/SculptSurfaceProcessor.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/SculptAllocator.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

namespace morvane {
namespace {

/// The GPU's entry of a block record, and the bytes of an iso block and a colour block in their atlases.
constexpr uint64_t kSdfBlockEntryBytes = 16;
constexpr uint64_t kAtlasIsoBlockBytes = 512;
// The iso block's 8 x 8 x 8 texels again, at four bytes each instead of one: 512 x 4.
constexpr uint64_t kAtlasColorBlockBytes = 2048;
constexpr uint64_t kColorTexelBytes = 4;

/// All the slabs, each as large as the first.
uint64_t atlasBytes(const std::vector<std::shared_ptr<Texture>>& slabs, uint64_t texelBytes) {
    // An atlas that has no slabs yet, or whose first slab is null, counts as 0 bytes.
    if (slabs.empty() || !slabs.front()) return 0;
    const Texture& first = *slabs.front();
    // The first factor is 64 bits wide and the product runs from left to right, so no step is done
    // in 32 bits. Two slabs of 1024 x 1024 x 64 texels give 128 MiB at one byte a texel and 512
    // MiB at four.
    return uint64_t{slabs.size()} * first.width() * first.height() * first.depth() * texelBytes;
}

} // namespace

std::vector<SculptMemoryRow> sculptGpuMemoryRows(const SculptLayerManager& manager,
                                                 const SculptSurfaceRenderer* renderer) {
    const SculptAllocator& pools = *manager.pools();
    // These counts come from the pools as they are now, whereas the capacities below come from
    // buffers that reach the main thread through the update queue, so the two may not match for a
    // moment.
    const uint64_t records = pools.records().occupancy().used;
    const uint64_t isoBlocks = pools.isoBlocks().occupancy().used;
    const uint64_t colorBlocks = pools.colorBlocks().occupancy().used;

    SculptGpuHeapUsage heaps;
    uint64_t sdfBlockBytes = 0, isoAtlas = 0, colorAtlas = 0;
    bool hasColorAtlas = false;
    if (SculptSurfaceProcessor* processor = surfaceProcessorOf(manager)) {
        // `usage` takes the heaps' lock, which lets this run while workers add heaps to the lists.
        heaps = processor->heaps().usage();
        const SculptVolumeBuffers& volume = processor->mainThreadHeaps().volume;
        sdfBlockBytes = volume.sdfBlocks ? volume.sdfBlocks->size() : 0;
        isoAtlas = atlasBytes(volume.isoBlockAtlas, 1);
        colorAtlas = atlasBytes(volume.colorBlockAtlas, kColorTexelBytes);
        // Colour blocks can be in the pools without a colour atlas on the GPU, so their size is
        // shown only when the atlas exists.
        hasColorAtlas = !volume.colorBlockAtlas.empty();
    }
    uint64_t draws = 0, drawListBytes = 0, mergedIndices = 0, mergedIndexBytes = 0;
    if (renderer) {
        const SculptSurfaceStatistics statistics = renderer->lastViewStatistics();
        draws = statistics.draws();
        drawListBytes = renderer->drawListBytes();
        // Three indices of 4 bytes for each triangle drawn.
        if (renderer->mergeIndicesPath) mergedIndices = uint64_t{statistics.totalTriangles()} * 3;
        // The capacity is read whether or not the merging path is on, so a buffer that is there
        // still shows up with a size of 0. With the path on, 100 triangles count as 300 indices
        // and 1200 bytes.
        mergedIndexBytes = renderer->mergedIndexBytes();
    }
    // The figures are bytes although the labels speak of MB, so whoever fills in a label has to
    // convert them first. The labels are string literals, which keeps the rows' views valid for as
    // long as the rows are held.
    return {
        {"GPU SDFBlocks size {} MB (capacity {} MB)", records * kSdfBlockEntryBytes, sdfBlockBytes},
        {"GPU IsoBlocks size {} MB (capacity {} MB)", isoBlocks * kAtlasIsoBlockBytes, isoAtlas},
        {"GPU ColorBlocks size {} MB (capacity {} MB)", hasColorAtlas ? colorBlocks * kAtlasColorBlockBytes : 0,
         colorAtlas},
        {"GPU flat octree heap size {} MB (capacity {} MB)", heaps.flatOctreeHeap.used, heaps.flatOctreeHeap.capacity},
        {"GPU mesh desc heap size {} MB (capacity {} MB)", heaps.meshDescHeap.used, heaps.meshDescHeap.capacity},
        {"GPU index heap size {} MB (capacity {} MB)", heaps.indexHeaps.used, heaps.indexHeaps.capacity},
        {"GPU vertex heap size {} MB (capacity {} MB)", heaps.vertexHeaps.used, heaps.vertexHeaps.capacity},
        {"GPU DrawIndirect buffer size {} MB (capacity {} MB)", draws * SculptCullingResources::kDrawRecordBytes,
         drawListBytes},
        {"GPU merged index buffer size {} MB (capacity {} MB)",
         mergedIndices * SculptCullingResources::kMergedIndexBytes, mergedIndexBytes},
        {"AABB heap size {} MB (capacity {} MB)", heaps.aabbHeap.used, heaps.aabbHeap.capacity},
        {"Neighbour heap size {} MB (capacity {} MB)", heaps.neighbourHeap.used, heaps.neighbourHeap.capacity},
    };
}

} // namespace morvane
