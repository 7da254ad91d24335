#include "sculpt/volume/SculptLevelSet.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/core/async/ParallelFor.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/math/Scalar.h"
#include "sculpt/volume/SurfaceUpdater.h"

namespace morvane {
namespace {

/// Blocks that one batch of an edit works through: the blocks of one edit cost unequal amounts, and smaller batches
/// spread them more evenly over the workers.
constexpr size_t kBlocksPerEditBatch = 64;
/// Blocks of a batch whose records are made at once.
constexpr size_t kBlocksPerRecordGroup = 16;

/// An edit that waits to enter the map.
struct PendingEdit {
    BlockEdit edit = BlockEdit::Keep;
    SharedRecord record;
};

/// What enters the map: a written block that came out solid or empty becomes a fill or an erase, and one that would
/// leave the block as it is becomes `BlockEdit::Keep`.
BlockEdit finalEdit(BlockEdit edit, const SDFBlockReadPtr& old, SDFBlockData& result) {
    if (edit == BlockEdit::Write) {
        result.updateRange();
        if (!result.range.isSolid() && !result.range.isEmpty()) return edit;
        edit = result.range.isSolid() ? BlockEdit::Inside : BlockEdit::Outside;
    }
    const bool isSoAlready = edit == BlockEdit::Inside ? old.range().isSolid() : !old;
    return isSoAlready ? BlockEdit::Keep : edit;
}

/// Whether a key has the lowest value, or `lastField`, on some axis.
bool touchesDomainBoundary(uint64_t key, int lastField) {
    const auto touches = [&](int axis) { return keyField(key, axis) == 0 || keyField(key, axis) == lastField; };
    return touches(0) || touches(1) || touches(2);
}

/// The signed distance to the box that material must stay in. It leaves room for the band inside the domain.
float distanceToDomainBox(const Vec3i& voxel) {
    constexpr float kHalfSide = kDomainExtent - 0.5f - kNarrowBand;
    const auto beyond = [](int v) { return std::abs(static_cast<float>(v) + 0.5f) - kHalfSide; };
    const float x = beyond(voxel.x), y = beyond(voxel.y), z = beyond(voxel.z);
    const float outside = std::hypot(std::max(x, 0.0f), std::max(y, 0.0f), std::max(z, 0.0f));
    return outside > 0 ? outside : std::max({x, y, z});
}

} // namespace

SculptLevelSet::SculptLevelSet(cow<SculptState> state, SurfaceUpdater* updater, Publisher publisher)
    : m_state(std::move(state)), m_updater(updater), m_publisher(std::move(publisher)) {}

SculptLevelSet::Voxel SculptLevelSet::getVoxel(const Vec3i& voxel) const {
    const SDFBlockReadPtr block = blocks().findAt(voxel);
    return {block.distance(voxelIndex(voxel)), block.color(voxelIndex(voxel), m_fillColor)};
}

SculptLevelSet::BlocksInBox SculptLevelSet::collectBlocksInBox(const Vec3i& first, const Vec3i& end,
                                                               CollectionProgressTracker* progress) const {
    const auto blocksAcross = [](int from, int to) { return uint64_t(std::max(to - from, 0) / kBlockSize); };
    const uint64_t count = blocksAcross(first.x, end.x) * blocksAcross(first.y, end.y) * blocksAcross(first.z, end.z);
    if (progress) {
        // A box without blocks is one step, and done.
        progress->setTotal(std::max<uint64_t>(count, 1));
        if (count == 0) progress->advance();
    }
    const std::atomic<bool>& cancelled = *cancelFlagOf(progress);

    BlocksInBox found;
    for (int x = first.x; x < end.x; x += kBlockSize) {
        for (int y = first.y; y < end.y; y += kBlockSize) {
            for (int z = first.z; z < end.z; z += kBlockSize) {
                if (isInDomain({x, y, z})) {
                    const BlockKey key = blockKeyOf({x, y, z});
                    (getBlock(key).range().isEmpty() ? found.vacant : found.occupied).push_back(key);
                }
                if (progress) progress->advance();
                if (cancelled) return found;
            }
        }
    }
    return found;
}

bool SculptLevelSet::editBlocks(std::span<const BlockKey> keys, const BlockEditor& editor,
                                CollectionProgressTracker* progress, size_t leastBlocksPerWorker) {
    const std::atomic<bool>& cancelled = *cancelFlagOf(progress);
    std::vector<PendingEdit> pending(keys.size());
    // The records that the last edit replaced go back to the pools here, before the workers start: the first worker to
    // find the pools empty would otherwise return them all while holding the lock that the others wait for.
    pools().sweepUnreferencedBlocks();
    const size_t batches = std::max(defaultBatchCount(), keys.size() / kBlocksPerEditBatch);
    // Fewer threads than batches still share the batches evenly: those that the wakes of the others keep from starting
    // take fewer of them.
    const auto threads = static_cast<uint32_t>(std::min<size_t>(
        parallelWorkerCount(), divideRoundingUp(keys.size(), std::max<size_t>(leastBlocksPerWorker, 1))));
    parallelForBatchOnThreads(keys.size(), batches, threads, [&](size_t begin, size_t end) {
        // The records of a group are made under one lock: the workers would otherwise queue for it block by block.
        const auto results =
            std::make_unique_for_overwrite<SDFBlockData[]>(std::min(end - begin, kBlocksPerRecordGroup));
        std::vector<BlockContents> contents;
        std::vector<size_t> written;
        for (size_t group = begin; group < end && !cancelled; group += kBlocksPerRecordGroup) {
            contents.clear();
            written.clear();
            for (size_t index = group; index < std::min(end, group + kBlocksPerRecordGroup) && !cancelled; ++index) {
                const SDFBlockReadPtr old = getBlock(keys[index]);
                SDFBlockData& result = results[written.size()];
                result.key = keys[index];
                pending[index].edit = finalEdit(editor(index, old, result), old, result);
                if (pending[index].edit == BlockEdit::Write) {
                    contents.push_back(result.trimmed());
                    written.push_back(index);
                }
                if (progress) progress->advance();
            }
            if (contents.empty()) continue;
            std::vector<SharedRecord> records = pools().createRecords(contents);
            for (size_t made = 0; made < written.size(); ++made)
                pending[written[made]].record = std::move(records[made]);
        }
    });
    if (cancelled) return false;

    const bool fillsAny = std::ranges::find(pending, BlockEdit::Inside, &PendingEdit::edit) != pending.end();
    const SharedRecord solid = fillsAny ? pools().createRecord(BlockContents::solid()) : SharedRecord{};
    // The blocks that get a record enter the map in one call, a chunk look-up for each run of keys in one chunk.
    std::vector<BlockKey> setKeys;
    std::vector<PoolIndex> setRecords;
    for (size_t index = 0; index < keys.size(); ++index) {
        const BlockEdit edit = pending[index].edit;
        if (edit == BlockEdit::Outside) eraseBlock(keys[index]);
        if (edit != BlockEdit::Write && edit != BlockEdit::Inside) continue;
        setKeys.push_back(keys[index]);
        setRecords.push_back(edit == BlockEdit::Write ? pending[index].record.index() : solid.index());
    }
    if (!setKeys.empty()) setBlocks(setKeys, setRecords);
    return true;
}

SDFBlockSharedPtr SculptLevelSet::getWritableBlock(const Vec3i& voxel) {
    const BlockKey key = blockKeyOf(voxel);
    if (!hasBlock(key)) return {pools(), key, createBlock(voxel), m_fillColor};
    const PoolIndex record = writableBlocks().exclusiveRecord(key);
    markBlockDirty(key);
    return {pools(), key, record, m_fillColor};
}

PoolIndex SculptLevelSet::createBlock(const Vec3i& voxel) {
    const SharedRecord record = pools().createRecord(BlockContents{});
    setBlock(blockKeyOf(voxel), record);
    return record.index();
}

void SculptLevelSet::setBlock(BlockKey key, const SharedRecord& record) {
    writableBlocks().set(key, record);
    markBlockDirty(key);
}

void SculptLevelSet::setBlocks(std::span<const BlockKey> keys, std::span<const PoolIndex> records) {
    writableBlocks().set(keys, records);
    const std::lock_guard lock(m_dirtyLock);
    m_dirty.insert(keys);
}

void SculptLevelSet::eraseBlock(BlockKey key) {
    if (!hasBlock(key)) return;
    writableBlocks().erase(key);
    markBlockDirty(key);
}

void SculptLevelSet::fillBlocksInside(std::span<const BlockKey> keys) {
    if (keys.empty()) return;
    const SharedRecord solid = pools().createRecord(BlockContents::solid());
    for (const BlockKey key : keys)
        setBlock(key, solid);
}

void SculptLevelSet::setBlocksOutside(std::span<const BlockKey> keys) {
    for (const BlockKey key : keys)
        eraseBlock(key);
}

void SculptLevelSet::setNodeOutside(NodeKey key) {
    setBlocksOutside(blocks().keysInBox(voxelCube(blockOrigin(key), kNodeSize)));
}

void SculptLevelSet::clearOutsideRegions(std::span<const Aabb3i> boxes) {
    const auto oneBoxHolds = [&](const Vec3i& first, const Vec3i& last) {
        return std::ranges::any_of(boxes, [&](const Aabb3i& box) { return box.contains(first) && box.contains(last); });
    };
    std::vector<BlockKey> cleared;
    blocks().forEachChunk([&](ChunkKey chunkKey, const BlockChunk& chunk) {
        const Vec3i corner = chunkOrigin(chunkKey);
        if (oneBoxHolds(corner, corner + Vec3i(kChunkSize - kBlockSize))) return;
        for (int index = 0; index < kBlocksPerChunk; ++index) {
            if (chunk.records()[index] == kNoElement) continue;
            const BlockKey key = blockKeyInChunk(chunkKey, index);
            if (!oneBoxHolds(blockOrigin(key), blockOrigin(key))) cleared.push_back(key);
        }
    });
    setBlocksOutside(cleared);
}

void SculptLevelSet::markBlockDirty(BlockKey key) {
    const std::lock_guard lock(m_dirtyLock);
    m_dirty.insert(key);
}

void SculptLevelSet::markAllBlocksDirty() {
    blocks().forEachBlock([this](BlockKey key, const SDFBlockReadPtr&) { m_dirty.insert(key); });
}

void SculptLevelSet::setState(cow<SculptState> state) {
    if (state == m_state) return;
    m_state = std::move(state);
    m_changed = true;
}

void SculptLevelSet::reset(float resolution) {
    setState(m_state->makeEmpty(resolution));
    m_dirty = {};
}

void SculptLevelSet::setResolution(float resolution) {
    m_state.write().resolution = resolution;
    m_changed = true;
}

void SculptLevelSet::copyFrom(const SculptLevelSet& other) {
    setState(other.m_state);
    m_dirty = other.m_dirty;
}

bool SculptLevelSet::updateSurface(ComposedProgressTracker* progress) {
    if (isClean()) return false;
    closeDomainBoundary();
    setBlocksOutside(collectEmptyDirtyBlocks());
    if (m_updater) m_updater->updateSurface(m_state.write(), m_dirty, m_fillColor, progress);
    m_dirty = {};
    return true;
}

void SculptLevelSet::closeDomainBoundary() {
    constexpr int kLastBlock = 2 * kDomainExtent / kBlockSize - 1;
    constexpr int kLastChunk = 2 * kDomainExtent / kChunkSize - 1;

    std::vector<BlockKey> keys;
    for (const auto& [chunk, mask] : m_dirty.chunks()) {
        if (!touchesDomainBoundary(chunk, kLastChunk)) continue;
        mask.forEach([&](int index) {
            const BlockKey key = blockKeyInChunk(chunk, index);
            if (touchesDomainBoundary(key, kLastBlock) && hasBlock(key)) keys.push_back(key);
        });
    }
    editBlocks(keys, [this](size_t, const SDFBlockReadPtr& old, SDFBlockData& result) {
        old.expandColorsTo(result.colors, m_fillColor);
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const float wall = distanceToDomainBox(blockOrigin(result.key) + voxelOffset(voxel));
            result.distances[voxel] =
                std::clamp(std::max(old.distance(voxel), wall), kInsideDistance, kOutsideDistance);
        }
        return BlockEdit::Write;
    });
}

std::vector<BlockKey> SculptLevelSet::collectEmptyDirtyBlocks() const {
    using DirtyChunk = std::remove_cvref_t<decltype(*m_dirty.chunks().begin())>;
    std::vector<const DirtyChunk*> chunks;
    chunks.reserve(m_dirty.chunks().size());
    for (const auto& entry : m_dirty.chunks())
        chunks.push_back(&entry);

    // The workers only read the state, and each takes its places in the list from a shared count.
    std::vector<BlockKey> empty(m_dirty.size());
    std::atomic<size_t> found = 0;
    parallelForRange(chunks.size(), defaultBatchCount(), [&](size_t index) {
        const auto& [chunkKey, mask] = *chunks[index];
        const BlockChunk* chunk = blocks().findChunk(chunkKey);
        if (!chunk) return;
        mask.forEach([&](int block) {
            const SDFBlockReadPtr read = chunk->block(block);
            if (read && read.range().isEmpty())
                empty[found.fetch_add(1, std::memory_order_relaxed)] = blockKeyInChunk(chunkKey, block);
        });
    });
    empty.resize(found);
    // The same edit gives the same maps, whichever worker found what.
    std::ranges::sort(empty);
    return empty;
}

void SculptLevelSet::pushStateSnapshot() {
    if (m_publisher) m_publisher(m_state);
    m_changed = false;
    ++m_publishCount;
}

void SculptLevelSet::publishState(cow<SculptState> state) {
    if (state == m_state) return;
    m_state = std::move(state);
    pushStateSnapshot();
}

bool SculptLevelSet::refreshSurface(ComposedProgressTracker* progress) {
    const bool hasNews = updateSurface(progress) || m_changed;
    if (hasNews) pushStateSnapshot();
    return hasNews;
}

SculptLevelSet::Rollback::Rollback(SculptLevelSet& levelSet)
    : m_levelSet(levelSet),
      m_state(levelSet.m_state),
      m_dirty(levelSet.m_dirty),
      m_changed(levelSet.m_changed),
      m_publishCount(levelSet.m_publishCount) {}

SculptLevelSet::Rollback::~Rollback() {
    if (!m_state) return;
    m_levelSet.m_state = std::move(m_state);
    m_levelSet.m_dirty = std::move(m_dirty);
    // What was published in the meantime is no longer true.
    m_levelSet.m_changed = m_changed || m_levelSet.m_publishCount != m_publishCount;
}

} // namespace morvane
