#include "sculpt/render/SculptRaytraceData.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/gpu/AccelStruct.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/RenderDevice.h"
#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/mesher/SurfaceMap.h"
#include "sculpt/render/SculptLayerInstance.h"
#include "sculpt/render/SculptSurfaceProcessor.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

namespace morvane {
namespace {

std::atomic<uint64_t> g_buildsRequested{0};
std::atomic<uint64_t> g_buildsCompleted{0};

using LayerList = std::vector<std::shared_ptr<SculptLayer>>;

/// The distinct layers of the instances, by address.
LayerList distinctLayers(std::span<const SculptLayerInstance> instances) {
    LayerList layers;
    for (const SculptLayerInstance& instance : instances)
        if (instance.layer) layers.push_back(instance.layer);
    std::ranges::sort(layers);
    layers.erase(std::unique(layers.begin(), layers.end()), layers.end());
    return layers;
}

bool sameSurface(const std::weak_ptr<const SurfaceMap>& built, const std::shared_ptr<const SurfaceMap>& present) {
    return !built.owner_before(present) && !present.owner_before(built) && !built.expired();
}

std::shared_ptr<const SculptRaytraceData> buildLayerData(RenderDevice& device, const SculptState& state) {
    const std::vector<BlockBox> blocks = findBlocksWithSurface(state);
    auto data = std::make_shared<SculptRaytraceData>();
    data->surface = state.surface;
    data->boxCount = static_cast<uint32_t>(blocks.size());
    if (blocks.empty()) return data;
    std::vector<Aabb3f> boxes(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        const BlockBox& block = blocks[i];
        boxes[i] = {Vec3(block.min[0], block.min[1], block.min[2]) - Vec3(kRaytraceBoxPadding),
                    Vec3(block.max[0], block.max[1], block.max[2]) + Vec3(kRaytraceBoxPadding)};
    }
    auto context = device.beginComputeContext("BuildBlasOnSculptPipe context");
    data->structure = buildBottomLevel(*context, boxes);
    device.submit(std::move(context))->wait();
    device.reclaimFinished();
    return data;
}

/// Where a manager's layers keep their GPU data; null for a manager whose layers are not drawn.
SculptSurfaceProcessor* surfaceProcessorOf(SculptLayerManager& manager) {
    auto* generator = dynamic_cast<SculptSurfaceGenerator*>(manager.surfaceUpdater());
    return generator ? dynamic_cast<SculptSurfaceProcessor*>(generator->sink()) : nullptr;
}

/// On the sculpt thread: the colour atlas covers the manager's colour blocks, and a state that carries current data
/// for each layer is published after it.
void buildLayers(RenderDevice& device, SculptLayerManager& manager, const LayerList& layers) {
    const auto start = std::chrono::steady_clock::now();
    SculptSurfaceProcessor* processor = surfaceProcessorOf(manager);
    if (processor && !layers.empty()) {
        SculptVolumeTables& tables = processor->volumeTables();
        const SculptAllocator& pools = layers.front()->levelSet().state()->blocks.pools();
        // Once the atlas exists, each surface update sends the colours that it changed.
        const bool fresh = !tables.hasColorAtlas();
        if (tables.growColorBlockAtlas(pools.colorBlocks().capacity()) || fresh) tables.uploadAllColorBlocks(pools);
    }
    uint32_t built = 0;
    uint64_t boxes = 0;
    std::vector<std::pair<SculptLevelSet*, cow<SculptState>>> states;
    for (const std::shared_ptr<SculptLayer>& layer : layers) {
        SculptLevelSet& levelSet = layer->levelSet();
        if (raytraceDataCurrent(*levelSet.state())) continue;
        cow<SculptState> state = cow<SculptState>::make(*levelSet.state());
        state.write().raytrace = buildLayerData(device, *state);
        boxes += state->raytrace->boxCount;
        ++built;
        states.emplace_back(&levelSet, std::move(state));
    }
    // The main thread receives the atlas before any state that is traced with it.
    if (processor) processor->publishGpuAllocations();
    for (auto& [levelSet, state] : states)
        levelSet->publishState(std::move(state));
    logInfo("{} unique layers {} boxes built in {:2.4f} ms", built, boxes,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

} // namespace

std::vector<BlockBox> findBlocksWithSurface(const SculptState& state) {
    std::vector<BlockBox> boxes;
    if (!state.surface) return boxes;
    std::vector<const SurfaceChunk*> chunks;
    state.surface->forEachChunk([&](const SurfaceChunk& chunk) { chunks.push_back(&chunk); });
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
        if (jobs.empty() || jobs.back().first != manager) jobs.emplace_back(manager, LayerList{});
        jobs.back().second.push_back(std::move(layer));
    }
    const uint64_t ticket = g_buildsRequested.fetch_add(1) + 1;
    auto remaining = std::make_shared<std::atomic<size_t>>(jobs.size());
    for (auto& [manager, managerLayers] : jobs) {
        manager->enqueue([&device, layers = std::move(managerLayers), ticket, remaining] {
            buildLayers(device, layers.front()->manager(), layers);
            if (remaining->fetch_sub(1) != 1) return;
            uint64_t completed = g_buildsCompleted.load();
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
        layer->manager().enqueue([weakLayer = std::weak_ptr(layer)] {
            const std::shared_ptr<SculptLayer> layer = weakLayer.lock();
            if (!layer) return;
            if (SculptSurfaceProcessor* processor = surfaceProcessorOf(layer->manager()))
                processor->volumeTables().releaseColorBlockAtlas();
            if (!layer->levelSet().state()->raytrace) return;
            cow<SculptState> state = cow<SculptState>::make(*layer->levelSet().state());
            state.write().raytrace.reset();
            layer->levelSet().publishState(std::move(state));
        });
    }
}

} // namespace morvane
