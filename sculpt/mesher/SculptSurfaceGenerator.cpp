/*
 * Brings a state's surface up to date after an edit by meshing the affected blocks in parallel and
 * putting the new chunk records into a copy of the surface map. updateSurface sets the order:
 * meshChunks gives each key to meshChunk, which gets its blocks from meshDirtyBlocks, stages them
 * with the sink and builds a record. The tasks share a read-only MeshingPass, and the map and the
 * state change only after the tasks are done. Without a sink the upload steps are skipped.
 */
#include "sculpt/mesher/SculptSurfaceGenerator.h"

#include <optional>

#include "engine/core/async/ParallelFor.h"
#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/mesher/ChunkNeighbourhood.h"
#include "sculpt/mesher/SurfaceMap.h"

namespace morvane {

// Holds references to the state's blocks and to locals of updateSurface, so it must not outlive
// that call. `oldSurface` is the copy that replaceChunks changes later, once no task reads it.
// `sink` may be null.
struct SculptSurfaceGenerator::MeshingPass {
    const BlockMap& blocks;
    uint32_t fillColor;
    const SurfaceMap& oldSurface;
    const ChunkLevelMaskMap& dirty;
    const ChunkNeighbourhood& occupancy;
    SurfaceUploadSink* sink;
};

namespace {

using MeshingPass = SculptSurfaceGenerator::MeshingPass;

// Together with the two upload stages at 0.2 each, the weights add up to 1.
constexpr float kMeshingWeight = 0.6f;
/// Of each of the sink's two stages.
constexpr float kUploadWeight = 0.2f;

/// The blocks that replace the dirty ones of a chunk. An empty one clears its place.
std::vector<std::shared_ptr<MeshBlock>> meshDirtyBlocks(const MeshingPass& pass, ChunkKey chunkKey,
                                                        const SurfaceChunk* old) {
    const bool isSurfaceFree = pass.occupancy.isGroupSurfaceFree(chunkKey);
    // Nothing to mesh and nothing to clear: the empty list makes meshChunk return null.
    if (isSurfaceFree && !old) return {};

    // Filled when the first block needs meshing and then shared by all levels, so a chunk that
    // only clears blocks never gathers its neighbourhood.
    std::optional<MeshingScratch> grid;
    std::vector<std::shared_ptr<MeshBlock>> blocks;
    for (int level = 0; level < kLevelCount; ++level) {
        // The lookup needs no null check because the keys were taken from this same map.
        pass.dirty.find(chunkKey)->levels[level].forEach([&](int index) {
            const BlockKey key = blockKeyInChunk(chunkKey, index);
            const bool wasThere = old && old->findBlock(level, key);
            if (isSurfaceFree || pass.occupancy.isBlockSurfaceFree(level, key)) {
                // A block without triangles stands for removal; applyMeshBlocks drops it, or keeps
                // it while it still has children. If there was no block before, there is nothing
                // to clear.
                if (wasThere) blocks.push_back(std::make_shared<MeshBlock>(key, level));
                return;
            }
            if (!grid) grid = SculptSurfaceGenerator::gatherNeighbourhood(pass.blocks, chunkKey, pass.fillColor);
            MeshBlock block = SculptSurfaceGenerator::meshBlock(*grid, key, level);
            // A coarser block may be needed as a parent even when it is empty.
            if (!block.empty() || wasThere || level > 0)
                blocks.push_back(std::make_shared<MeshBlock>(std::move(block)));
        });
    }
    return blocks;
}

void stage(SurfaceUploadSink& sink, std::span<const std::shared_ptr<MeshBlock>> blocks, uint32_t worker) {
    std::vector<MeshBlock*> withTriangles;
    for (const auto& block : blocks) {
        if (!block->empty()) withTriangles.push_back(block.get());
    }
    // The sink gets plain pointers to blocks that the caller's list still owns, and is not called
    // when every block is empty.
    if (!withTriangles.empty()) sink.stageBlocks(withTriangles, worker);
}

} // namespace

cow<SurfaceChunk> SculptSurfaceGenerator::meshChunk(const MeshingPass& pass, ChunkKey key, uint32_t worker) {
    const SurfaceChunk* old = pass.oldSurface.findChunk(key);
    std::vector<std::shared_ptr<MeshBlock>> blocks = meshDirtyBlocks(pass, key, old);
    if (blocks.empty()) return {};
    // Staging comes before the record is built: the record holds its blocks as const, and
    // buildFlatOctree copies their heap places into the descriptors.
    if (pass.sink) stage(*pass.sink, blocks, worker);

    auto record = cow<SurfaceChunk>::make(key);
    SurfaceChunk& chunk = record.write();
    // The copied maps share the old blocks, so only the dirty ones are replaced and the old record
    // stays as it was. The flat lists are not copied, since buildFlatOctree makes them anew; the
    // old size is just a guess for the reserve.
    if (old) {
        chunk.levelMaps = old->levelMaps;
        chunk.meshDescs.reserve(old->meshDescs.size());
    }
    chunk.applyMeshBlocks({std::move_iterator(blocks.begin()), std::move_iterator(blocks.end())});
    chunk.buildFlatOctree();
    return record;
}

namespace {

/// The new records of the chunks that change.
std::vector<cow<SurfaceChunk>> meshChunks(const MeshingPass& pass, std::span<const ChunkKey> keys,
                                          CollectionProgressTracker* progress) {
    if (progress) progress->setTotal(keys.size());
    std::vector<cow<SurfaceChunk>> chunks(keys.size());
    parallelForRange(keys.size(), keys.size(), [&](size_t index, uint32_t worker) {
        // Each task writes only the slot of its own index, so the vector needs no lock.
        chunks[index] = SculptSurfaceGenerator::meshChunk(pass, keys[index], worker);
        if (progress) progress->advance();
    });
    // Null marks a chunk that stays as it is. These must go, because updateSurface and
    // replaceChunks dereference every entry.
    std::erase(chunks, nullptr);
    return chunks;
}

/// Those with the most dirty blocks come first, so that no long task starts last.
std::vector<ChunkKey> chunksByWork(const ChunkLevelMaskMap& dirty) {
    std::vector<std::pair<int, ChunkKey>> work;
    work.reserve(dirty.size());
    for (const auto& [key, masks] : dirty)
        work.emplace_back(-masks.levels[0].count(), key);
    // The counts are negated so that an ascending sort puts the largest first: 5, 40 and 12 dirty
    // blocks sort as -40, -12, -5. Equal counts are ordered by key.
    std::ranges::sort(work);

    std::vector<ChunkKey> keys(work.size());
    std::ranges::transform(work, keys.begin(), [](const auto& entry) { return entry.second; });
    return keys;
}

} // namespace

std::unique_ptr<SurfaceUpdater> SculptSurfaceGenerator::make(SculptLayerManager&) {
    return std::make_unique<SculptSurfaceGenerator>();
}

SculptSurfaceGenerator& SculptSurfaceGenerator::withoutUploads() {
    static SculptSurfaceGenerator generator;
    return generator;
}

void SculptSurfaceGenerator::updateSurface(SculptState& state, const SparseSdfBlocksSet& dirty, uint32_t fillColor,
                                           ComposedProgressTracker* progress) {
    ComposedProgressTracker* uploadProgress = m_sink ? progress : nullptr;
    const auto beginProgress = makeChildProgress(uploadProgress, kUploadWeight);
    const auto meshingProgress = makeChildProgress(progress, kMeshingWeight);
    const auto endProgress = makeChildProgress(uploadProgress, kUploadWeight);

    if (m_sink) m_sink->beginUpdate(state, dirty, beginProgress.get());

    // Changes go into a copy, so whoever still holds the old surface keeps seeing it unchanged.
    const auto surface = state.surface ? std::make_shared<SurfaceMap>(*state.surface) : std::make_shared<SurfaceMap>();
    const ChunkLevelMaskMap dirtyMeshBlocks = meshBlocksReading(dirty);
    const std::vector<ChunkKey> keys = chunksByWork(dirtyMeshBlocks);
    const ChunkNeighbourhood occupancy(state.blocks, keys);
    std::vector<cow<SurfaceChunk>> chunks = meshChunks(
        {state.blocks, fillColor, *surface, dirtyMeshBlocks, occupancy, m_sink.get()}, keys, meshingProgress.get());

    std::vector<SurfaceChunk*> updatedChunks;
    for (cow<SurfaceChunk>& chunk : chunks) {
        // `write` is called while this list alone holds the new records. Once the map shared them,
        // it would detach a copy, and what the sink changes through these pointers would not reach
        // the map.
        if (!chunk->empty()) updatedChunks.push_back(&chunk.write());
    }
    surface->replaceChunks(chunks);
    state.surface = surface;
    state.bounds = surface->bounds();
    state.statistics = surface->statistics();

    // Comes last, so that the sink sees the state with its new surface, bounds and statistics.
    if (m_sink) m_sink->endUpdate(state, updatedChunks, endProgress.get());
}

void SculptSurfaceGenerator::onSculptThreadStart() {
    if (m_sink) m_sink->onSculptThreadStart();
}

void SculptSurfaceGenerator::onSculptThreadEnd() {
    if (m_sink) m_sink->onSculptThreadEnd();
}

} // namespace morvane
