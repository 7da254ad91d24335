/*
 * Builds the acceleration structures that rays walk through sculpt layers and renews them
 * piecemeal as surfaces change. A request drops the layers whose data is current, groups the rest
 * into jobs by manager and queues them on the managers' threads. A job builds the data of each
 * layer from its state, waits for the GPU, and publishes a copy of the state that carries the
 * result. The copy's older data supplies the parts of unchanged nodes and chunks, so the work
 * follows the size of the change. Tickets and a completion counter tell the requester when its
 * jobs are done.
 */
#include "sculpt/render/SculptRaytraceData.h"

#include <algorithm>
#include <atomic>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/core/containers/OpenAddressingMap.h"
#include "engine/gpu/AccelStruct.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/Program.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/mesher/SurfaceMap.h"
#include "sculpt/render/SculptGpuState.h"
#include "sculpt/render/SculptLayerInstance.h"
#include "sculpt/render/SculptSurfaceProcessor.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

namespace morvane {
namespace {

// Tickets are values of the first counter after its increment, so they start at 1 and 0 stays free
// to mean that nothing was queued.
std::atomic<uint64_t> g_buildsRequested{0};
std::atomic<uint64_t> g_buildsCompleted{0};

using LayerList = std::vector<std::shared_ptr<SculptLayer>>;

/// The distinct layers of the instances, by address.
LayerList distinctLayers(std::span<const SculptLayerInstance> instances) {
    LayerList layers;
    for (const SculptLayerInstance& instance : instances)
        if (instance.layer) layers.push_back(instance.layer);
    // `unique` removes only neighbouring equals, so instances that share a layer must first be
    // brought together.
    std::ranges::sort(layers);
    layers.erase(std::unique(layers.begin(), layers.end()), layers.end());
    return layers;
}

// Compares owners instead of addresses, without locking. The weak pointer keeps its control block,
// so a new map that lands at a dead one's address still differs. The `expired` test matters when
// both are empty: they compare as equal owners, yet nothing was built.
bool sameSurface(const std::weak_ptr<const SurfaceMap>& built, const std::shared_ptr<const SurfaceMap>& present) {
    return !built.owner_before(present) && !present.owner_before(built) && !built.expired();
}

/// "Uniform_CopyRtxArgs" of `SculptCopyRtx`.
struct CopyRtxArgs {
    uint32_t count = 0;
    uint32_t unused0 = 0;
    uint32_t first = 0;
    uint32_t unused1 = 0;
};

/// "Uniform_CopyRtxTables", pushed: the state's root node table.
struct CopyRtxTables {
    uint64_t rootTable = 0;
    uint32_t rootCapacity = 0;
    uint32_t unused = 0;
};

/// The copy program, requested with the first build, and its slots.
struct CopyRtxProgram {
    /// Of the device that made it; a later device, even in the same place in memory, requests its own.
    uint64_t deviceSerial = 0;
    Future<const ComputeProgram*> request;
    const ComputeProgram* program = nullptr;
    bool resolved = false;
    int boxes = -1, aabbHeap = -1, neighbourHeap = -1, keys = -1, args = -1;

    /// On the sculpt thread: null when it failed to compile.
    const ComputeProgram* get() {
        // The result is taken, and a failure logged, once for each device; later calls return the
        // stored pointer, null included.
        if (!std::exchange(resolved, true)) {
            program = request.get();
            if (!program) logSevere("The program SculptCopyRtx is missing: traced marches look every block up");
        }
        return program;
    }
};

CopyRtxProgram& copyRtxProgram(RenderDevice& device) {
    static CopyRtxProgram copy;
    if (copy.deviceSerial != device.serial()) {
        // Replacing the whole record also clears `resolved` and the old program, so the next `get`
        // takes the new device's result.
        copy = {.deviceSerial = device.serial(),
                .request = device.programRegistry().loadComputeTechnique("SculptCopyRtx")};
        copy.boxes = device.storageBufferSlot("Buffer_Src");
        copy.aabbHeap = device.storageBufferSlot("Buffer_Dst2");
        copy.neighbourHeap = device.storageBufferSlot("u_dst3");
        copy.keys = device.storageBufferSlot("Buffer_SrcBlockIndex");
        copy.args = device.uniformBufferSlot("Uniform_CopyRtxArgs");
    }
    return copy;
}

template <class T>
std::shared_ptr<Buffer> stagedCopy(RenderDevice& device, std::span<const T> values) {
    auto buffer = std::make_shared<Buffer>(
        device,
        BufferDesc{.kind = BufferKind::Staging, .size = values.size_bytes(), .flags = BufferFlags::HostVisible});
    const std::span<T> mapped = buffer->mappedAs<T>();
    // A mapping of another length cannot take the values; the caller gives up the box copy on
    // null.
    if (mapped.size() != values.size()) return nullptr;
    std::ranges::copy(values, mapped.begin());
    return buffer;
}

/// Records `SculptCopyRtx` for the boxes of `state`: their corners (six floats each) and block keys, by box number,
/// to the heaps' positions from `first`. False when something that it needs is missing.
bool recordBoxCopy(ComputeCommandContext& context, SculptGpuHeaps& heaps, const SculptState& state,
                   std::span<const float> corners, std::span<const uint64_t> keys, uint32_t first) {
    CopyRtxProgram& copy = copyRtxProgram(context.device());
    if (!copy.get() || !state.gpu || !state.gpu->rootNodeTable || !heaps.growRaytraceBuffers(context)) return false;
    const std::shared_ptr<Buffer> cornerBuffer = stagedCopy(context.device(), corners);
    const std::shared_ptr<Buffer> keyBuffer = stagedCopy(context.device(), keys);
    if (!cornerBuffer || !keyBuffer) return false;
    // Fetched after the raytrace buffers have grown, so that the buffers bound below are the ones
    // with room for the new range.
    const SculptGpuHeapBuffers buffers = heaps.buffers();
    context.barrier();
    context.bindBuffer(copy.boxes, cornerBuffer.get());
    context.bindBuffer(copy.aabbHeap, buffers.aabbHeap.get());
    context.bindBuffer(copy.neighbourHeap, buffers.neighbourHeap.get());
    context.bindBuffer(copy.keys, keyBuffer.get());
    context.setUniforms(copy.args, CopyRtxArgs{.count = static_cast<uint32_t>(keys.size()), .first = first});
    context.setPushConstants(CopyRtxTables{.rootTable = state.gpu->rootNodeTable->deviceAddress(),
                                           .rootCapacity = state.gpu->rootNodeTableCapacity});
    // The program gets this table by address in the push constants. No binding names it, so the
    // context has to be told to hold it.
    context.keepAlive(*state.gpu->rootNodeTable);
    context.setProgram(copy.get());
    const uint32_t groupSize = copy.get()->localSize()[0];
    // Rounds up, so that a partly filled last group still runs: 100 boxes in groups of 64 take
    // (100 + 63) / 64 = 2 groups.
    context.dispatch(static_cast<uint32_t>((keys.size() + groupSize - 1) / groupSize));
    // The slots stop naming these buffers, two of which are staging copies local to this call.
    for (const int slot : {copy.boxes, copy.aabbHeap, copy.neighbourHeap, copy.keys})
        context.bindBuffer(slot, nullptr);
    context.barrier();
    return true;
}

/// The box that the ray tracer walks around a mesh block.
Aabb3f paddedBox(const Aabb3f& bounds) {
    // Grows each side by the padding: with 1 voxel, an extent from 2 to 6 becomes 1 to 7.
    return {bounds.min - Vec3(kRaytraceBoxPadding), bounds.max + Vec3(kRaytraceBoxPadding)};
}

/// The padded boxes of a chunk's mesh blocks of the finest level, in its map's order.
std::vector<Aabb3f> chunkBoxes(const SurfaceChunk& chunk) {
    // The order is a contract: the loop that fills corners and keys in `buildSculptRaytraceData`
    // walks the same map, so its j-th entry must be the j-th box of the part.
    std::vector<Aabb3f> boxes;
    boxes.reserve(chunk.levelMaps[0].size());
    for (const auto& entry : chunk.levelMaps[0])
        boxes.push_back(paddedBox(entry.value->bounds));
    return boxes;
}

/// Room for the subtrees of `nodes` and for the trees over them of the builds that follow, while earlier structures
/// still hold what those replace.
std::shared_ptr<BoxPartStore> storeFor(RenderDevice& device,
                                       std::span<const std::shared_ptr<const SculptRaytraceNode>> nodes);

/// On the sculpt thread: the colour atlas covers the manager's colour blocks, and a state that carries current data
/// for each layer is published after it.
void buildBlasOnSculptPipe(RenderDevice& device, SculptLayerManager& manager, const LayerList& layers) {
    // Null when the manager's surfaces do not go through such a processor. The structures are
    // built all the same, without heap boxes and without a colour atlas.
    SculptSurfaceProcessor* processor = surfaceProcessorOf(manager);
    uint32_t uploadedColorBlocks = 0;
    uint32_t totalBlocks = 0;
    if (processor && !layers.empty()) {
        SculptVolumeTables& tables = processor->volumeTables();
        const SculptAllocator& pools = layers.front()->levelSet().state()->blocks.pools();
        totalBlocks = pools.records().capacity();
        // Once the atlas exists, each surface update sends the colours that it changed.
        const bool fresh = !tables.hasColorAtlas();
        // `fresh` is read before this call because growing may create the atlas. The growth is the
        // left operand and so runs in either case; a first atlas gets every colour block even if
        // the call returns false.
        if (tables.growColorBlockAtlas(pools.colorBlocks().capacity()) || fresh)
            uploadedColorBlocks = tables.uploadAllColorBlocksToGPU(pools);
    }
    RaytraceBuildTimes times;
    uint32_t built = 0;
    // Held back until the loop ends: a build can grow the heaps, and the buffers of all builds
    // have to be sent on before the first of these states.
    std::vector<std::pair<SculptLevelSet*, cow<SculptState>>> states;
    for (const std::shared_ptr<SculptLayer>& layer : layers) {
        SculptLevelSet& levelSet = layer->levelSet();
        // Asked again on this thread, since an earlier job may have built the layer between the
        // request's check and now.
        if (raytraceDataCurrent(*levelSet.state())) continue;
        // The change goes into a copy, not into the state in use. The copy still carries the old
        // data while the build reads it, which is where the kept parts come from.
        cow<SculptState> state = cow<SculptState>::make(*levelSet.state());
        state.write().raytrace =
            buildSculptRaytraceData(device, processor ? &processor->heaps() : nullptr, *state, &times);
        ++built;
        states.emplace_back(&levelSet, std::move(state));
    }
    const Stopwatch publishing;
    // The main thread receives the atlas before any state that is traced with it.
    if (processor) processor->publishGpuAllocations();
    for (auto& [levelSet, state] : states)
        levelSet->publishState(std::move(state));
    logInfo("{} unique layers {} totalBlockCount cpu time {:2.4f} ms wait time {:2.4f} ms copy time {:2.4f} ms", built,
            totalBlocks, times.recording, times.waiting, publishing.milliseconds());
    if (totalBlocks != 0) logInfo("color: {:.2f} percent", uploadedColorBlocks * 100.0 / totalBlocks);
}

} // namespace

/// The parts of one node of a surface map: one for each chunk with boxes, in the node's order, and one over those.
struct SculptRaytraceNode {
    NodeKey key = 0;
    // Kept for comparison: a later build reuses the parts when its surface holds an equal node
    // under the same key.
    SurfaceMap::NodeRef node;
    std::array<std::shared_ptr<const BoxPart>, kChunksPerNode> chunks;
    std::shared_ptr<const BoxPart> part;
    uint32_t boxCount = 0;
    uint32_t chunkCount = 0;
};

namespace {

std::shared_ptr<BoxPartStore> storeFor(RenderDevice& device,
                                       std::span<const std::shared_ptr<const SculptRaytraceNode>> nodes) {
    constexpr uint64_t kLeastSlots = 4096;
    // Two slots for each node cover the trees above the nodes' parts; the loop adds the subtrees
    // of nodes and chunks.
    uint64_t slots = 2 * nodes.size(), primitives = 0;
    for (const std::shared_ptr<const SculptRaytraceNode>& node : nodes) {
        if (!node->part) continue;
        slots += node->part->slotCount() + 1;
        primitives += node->part->primitiveCount();
        for (const std::shared_ptr<const BoxPart>& chunk : node->part->parts())
            slots += chunk->slotCount();
    }
    // Half as much again, but no less than the minimum: 10000 slots become 15000, while 1000 would
    // become 1500 and are raised to 4096.
    return BoxPartStore::create(device, std::max(slots + slots / 2, kLeastSlots),
                                std::max(primitives + primitives / 2, kLeastSlots));
}

/// The parts of the surface's nodes: those of `previous` where the surface still holds its node or chunk, and new
/// ones built here for the others. Adds up the chunks that kept their parts and those that were built.
std::vector<std::shared_ptr<const SculptRaytraceNode>> nodeParts(const SurfaceMap& surface,
                                                                 const SculptRaytraceData* previous,
                                                                 SculptRaytraceData& data) {
    std::vector<std::shared_ptr<const SculptRaytraceNode>> nodes;
    std::vector<std::shared_ptr<SculptRaytraceNode>> changed;
    surface.forEachNode([&](NodeKey key, const SurfaceMap::NodeRef& node) {
        const std::shared_ptr<const SculptRaytraceNode>* before = previous ? previous->nodes.find(key) : nullptr;
        // An unchanged node is taken over whole, without a look at its chunks; its chunk count
        // alone goes into the statistics.
        if (before && (*before)->node == node) {
            nodes.push_back(*before);
            data.keptChunks += (*before)->chunkCount;
            return;
        }
        auto parts = std::make_shared<SculptRaytraceNode>();
        parts->key = key;
        parts->node = node;
        for (int i = 0; i < kChunksPerNode; ++i) {
            const cow<SurfaceChunk>& chunk = node.chunk(i);
            if (!chunk || chunk->levelMaps[0].empty()) continue;
            ++parts->chunkCount;
            parts->boxCount += static_cast<uint32_t>(chunk->levelMaps[0].size());
            // In a changed node, chunks are compared one by one at the same index. If one of five
            // filled chunks differs, four parts are kept and one is built.
            if (before && (*before)->node.chunk(i) == chunk) parts->chunks[i] = (*before)->chunks[i];
            data.keptChunks += parts->chunks[i] ? 1 : 0;
        }
        // The same object goes into both lists: `nodes` is the result, and `changed` keeps the
        // writable pointer through which the parts are filled in below.
        nodes.push_back(parts);
        changed.push_back(std::move(parts));
    });
    // The chunks without a part, then a part over each changed node's chunks.
    std::vector<std::pair<SculptRaytraceNode*, int>> missing;
    for (const std::shared_ptr<SculptRaytraceNode>& parts : changed)
        for (int i = 0; i < kChunksPerNode; ++i)
            if (!parts->chunks[i] && parts->node.chunk(i) && !parts->node.chunk(i)->levelMaps[0].empty())
                missing.emplace_back(parts.get(), i);
    data.builtChunks += static_cast<uint32_t>(missing.size());
    // Each task writes one array element that no other task touches, so no lock is needed.
    parallelForRange(missing.size(), [&](size_t i) {
        const auto [parts, index] = missing[i];
        parts->chunks[index] = BoxPart::build(chunkBoxes(*parts->node.chunk(index)));
    });
    // Has to follow the parallel loop, because a node's part is built from the finished parts of
    // its chunks.
    for (const std::shared_ptr<SculptRaytraceNode>& parts : changed)
        parts->part = BoxPart::build(parts->chunks);
    return nodes;
}

} // namespace

std::shared_ptr<const SculptRaytraceData> buildSculptRaytraceData(RenderDevice& device, SculptGpuHeaps* heaps,
                                                                  const SculptState& state, RaytraceBuildTimes* times) {
    const Stopwatch recording;
    auto data = std::make_shared<SculptRaytraceData>();
    // Set ahead of the early returns: data without a structure then still counts as current for a
    // surface without boxes, which is not queued again at each request.
    data->surface = state.surface;
    if (!state.surface) return data;
    // Data without a store came from a state that had no boxes, so it offers nothing to keep.
    const SculptRaytraceData* previous = state.raytrace && state.raytrace->store ? state.raytrace.get() : nullptr;
    std::vector<std::shared_ptr<const SculptRaytraceNode>> nodes = nodeParts(*state.surface, previous, *data);
    std::vector<std::shared_ptr<const BoxPart>> parts;
    for (const std::shared_ptr<const SculptRaytraceNode>& node : nodes) {
        data->boxCount += node->boxCount;
        if (node->part) parts.push_back(node->part);
    }
    if (parts.empty()) return data;

    auto context = device.beginComputeContext("BuildBlasOnSculptPipe context");
    // Kept parts have their subtrees in the earlier store, so the new structure must be built in
    // that same one.
    data->store = previous ? previous->store : storeFor(device, nodes);
    if (data->store) data->structure = buildBottomLevel(*context, data->store, parts);
    if (!data->structure && previous) {
        // The store is full: every part goes into a larger one of its own.
        data->builtChunks = data->keptChunks = 0;
        nodes = nodeParts(*state.surface, nullptr, *data);
        parts.clear();
        for (const std::shared_ptr<const SculptRaytraceNode>& node : nodes)
            if (node->part) parts.push_back(node->part);
        data->store = storeFor(device, nodes);
        if (data->store) data->structure = buildBottomLevel(*context, data->store, parts);
    }
    if (heaps && data->structure) {
        // Each box's corners and key at its number; numbers that no box holds have none.
        uint32_t numbers = 0;
        std::vector<std::pair<const SurfaceChunk*, const BoxPart*>> chunks;
        for (const std::shared_ptr<const SculptRaytraceNode>& node : nodes)
            for (int i = 0; i < kChunksPerNode; ++i)
                if (const std::shared_ptr<const BoxPart>& part = node->chunks[i]) {
                    chunks.emplace_back(node->node.chunk(i).get(), part.get());
                    numbers = std::max(numbers, part->firstPrimitive() + part->primitiveCount());
                }
        // Sized by the highest number in use, not by the count of boxes: parts at 0 with 3 boxes
        // and at 10 with 4 give 14 entries, of which 3 to 9 stay zero.
        std::vector<float> corners(size_t{numbers} * 6);
        std::vector<uint64_t> keys(numbers);
        // The tasks share both arrays without a lock, which relies on the parts' number ranges
        // being disjoint.
        parallelForRange(chunks.size(), [&](size_t i) {
            size_t next = chunks[i].second->firstPrimitive();
            for (const auto& entry : chunks[i].first->levelMaps[0]) {
                const Aabb3f box = paddedBox(entry.value->bounds);
                std::ranges::copy(std::array{box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z},
                                  corners.begin() + static_cast<std::ptrdiff_t>(6 * next));
                // Box 7 has its corners in floats 42 to 47 and its key in entry 7.
                keys[next++] = entry.key;
            }
        });
        HeapAllocation allocation = heaps->allocateRaytraceBoxes(numbers);
        const auto first = static_cast<uint32_t>(allocation->offset / SculptGpuHeaps::kRaytraceBoxBytes);
        // When the copy cannot be recorded, the data keeps its structure, holds no heap range and
        // leaves `firstBox` at -1.
        if (recordBoxCopy(*context, *heaps, state, corners, keys, first)) {
            data->boxes = std::move(allocation);
            data->firstBox = static_cast<int32_t>(first);
        }
    }
    const Stopwatch waiting;
    if (times) times->recording += recording.milliseconds();
    // Waiting here means that the caller never gets data whose structure the GPU is still
    // building; the reclaim then finds this submission finished.
    device.submit(std::move(context))->wait();
    device.reclaimFinished();
    if (times) times->waiting += waiting.milliseconds();
    data->nodes.reserve(nodes.size());
    for (std::shared_ptr<const SculptRaytraceNode>& node : nodes) {
        // Copied out before the move: the order in which arguments are evaluated is not fixed, so
        // the key must not be read in the same call.
        const NodeKey key = node->key;
        data->nodes.insertOrAssign(key, std::move(node));
    }
    return data;
}

std::vector<BlockBox> findBlocksWithSurface(const SculptState& state) {
    std::vector<BlockBox> boxes;
    if (!state.surface) return boxes;
    std::vector<const SurfaceChunk*> chunks;
    state.surface->forEachChunk([&](const SurfaceChunk& chunk) { chunks.push_back(&chunk); });
    // Running sums give each chunk its own output range, which lets the chunks be filled in
    // parallel: sizes 3, 0 and 5 give offsets 0, 3, 3 and 8. The last one is the total.
    std::vector<size_t> offsets(chunks.size() + 1, 0);
    for (size_t i = 0; i < chunks.size(); ++i)
        offsets[i + 1] = offsets[i] + chunks[i]->levelMaps[0].size();
    boxes.resize(offsets.back());
    parallelForRange(chunks.size(), [&](size_t chunk) {
        size_t next = offsets[chunk];
        for (const auto& entry : chunks[chunk]->levelMaps[0]) {
            const Aabb3f& bounds = entry.value->bounds;
            boxes[next++] = {
                entry.key, {bounds.min.x, bounds.min.y, bounds.min.z}, {bounds.max.x, bounds.max.y, bounds.max.z}};
        }
    });
    return boxes;
}

bool raytraceDataCurrent(const SculptState& state) {
    if (!state.surface) return true;
    return state.raytrace && sameSurface(state.raytrace->surface, state.surface);
}

uint64_t buildRaytraceDataOnSculptPipe(RenderDevice& device, std::span<const SculptLayerInstance> instances) {
    // Starts loading the copy program before it is known whether any layer needs a build.
    copyRtxProgram(device);
    LayerList layers = distinctLayers(instances);
    const size_t distinct = layers.size();
    std::erase_if(layers, [](const std::shared_ptr<SculptLayer>& layer) {
        return raytraceDataCurrent(*layer->publishedState());
    });
    if (layers.empty()) return 0;
    logInfo("buildRaytraceDataOnSculptPipe found {}/{} unique SculptLayer", distinct, instances.size());
    // Each manager builds its own layers on its own thread; the ticket completes with the last of them.
    std::vector<std::pair<SculptLayerManager*, LayerList>> jobs;
    for (std::shared_ptr<SculptLayer>& layer : layers) {
        SculptLayerManager* manager = &layer->manager();
        // A job queued now would never run, and its ticket never complete.
        if (manager->isShuttingDown()) return 0;
        // Only neighbours in the list are joined: layers of managers A, B and A make three jobs.
        // The ticket counts jobs, so it needs no more than that.
        if (jobs.empty() || jobs.back().first != manager) jobs.emplace_back(manager, LayerList{});
        jobs.back().second.push_back(std::move(layer));
    }
    // Drawn only after every job has been formed, since the loop above can still give up, and a
    // number drawn by then would belong to no job.
    const uint64_t ticket = g_buildsRequested.fetch_add(1) + 1;
    auto remaining = std::make_shared<std::atomic<size_t>>(jobs.size());
    for (auto& [manager, managerLayers] : jobs) {
        // `device` is captured by reference and so has to outlive the queued jobs.
        manager->enqueue([&device, layers = std::move(managerLayers), ticket, remaining] {
            buildBlasOnSculptPipe(device, layers.front()->manager(), layers);
            // `fetch_sub` returns the value before the subtraction: three jobs see 3, 2 and 1 in
            // the order in which they finish, and the one that sees 1 reports the ticket.
            if (remaining->fetch_sub(1) != 1) return;
            uint64_t completed = g_buildsCompleted.load();
            // A failed exchange reloads `completed`, so the loop also ends once another thread has
            // stored this ticket or a higher one. The counter never goes back.
            while (completed < ticket && !g_buildsCompleted.compare_exchange_weak(completed, ticket)) {
            }
        });
    }
    return ticket;
}

uint64_t raytraceBuildsCompleted() {
    return g_buildsCompleted.load();
}

void queueRaytraceDataRelease(std::span<const SculptLayerInstance> instances) {
    for (const std::shared_ptr<SculptLayer>& layer : distinctLayers(instances)) {
        // The queued job does not keep the layer alive; if it is gone by then, there is nothing
        // left to release.
        layer->manager().enqueue([weakLayer = std::weak_ptr(layer)] {
            const std::shared_ptr<SculptLayer> layer = weakLayer.lock();
            if (!layer) return;
            if (SculptSurfaceProcessor* processor = surfaceProcessorOf(layer->manager()))
                processor->volumeTables().releaseColorBlockAtlas();
            if (!layer->levelSet().state()->raytrace) return;
            // The data is dropped from a copy of the state. Holders of the earlier state keep
            // theirs until they let go of it.
            cow<SculptState> state = cow<SculptState>::make(*layer->levelSet().state());
            state.write().raytrace.reset();
            layer->levelSet().publishState(std::move(state));
        });
    }
}

} // namespace morvane
