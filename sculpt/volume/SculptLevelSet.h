#pragma once

#include <functional>
#include <span>
#include <vector>

#include "sculpt/volume/SDFBlockSharedPtr.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/SparseSdfBlocksSet.h"

namespace morvane {

class CollectionProgressTracker;
class ComposedProgressTracker;
class SurfaceUpdater;
struct Discontinuity;
struct DistanceStatistics;

/// What `SculptLevelSet::editBlocks` is to make of one block.
enum class BlockEdit : uint8_t {
    Keep,
    /// The distances and colours that the editor wrote.
    Write,
    Inside,
    Outside,
};

/// Decides on the block `keys[index]`, given its `old` value. For `BlockEdit::Write` it fills all of
/// `result.distances`, within the band, and of `result.colors`; the key is set already, and the range is worked out
/// afterwards.
using BlockEditor = std::function<BlockEdit(size_t index, const SDFBlockReadPtr& old, SDFBlockData& result)>;

/// The editable volume of one layer: its current state, and the blocks that changed since its surface was updated.
/// One thread edits it, the sculpt thread in the application; workers may read it while that thread waits for them.
/// An edit that allocates may throw `SculptPoolExhausted`.
class SculptLevelSet {
public:
    class Rollback;
    /// Receives each state that is published.
    using Publisher = std::function<void(cow<SculptState>)>;

    struct Voxel {
        float distance;
        uint32_t color;
    };

    struct BlocksInBox {
        std::vector<BlockKey> occupied;
        /// Missing or empty.
        std::vector<BlockKey> vacant;
    };

    /// Without an `updater`, as for a temporary volume, the states get no surface and no bounds.
    explicit SculptLevelSet(cow<SculptState> state, SurfaceUpdater* updater = nullptr, Publisher publisher = {});

    /// Copy it for a snapshot, which takes constant time.
    const cow<SculptState>& state() const { return m_state; }
    const BlockMap& blocks() const { return m_state->blocks; }
    SculptAllocator& pools() const { return blocks().pools(); }
    float resolution() const { return m_state->resolution; }
    SurfaceUpdater* surfaceUpdater() const { return m_updater; }

    /// The colour that a solid block turns out to have when an edit opens it. It is always opaque.
    uint32_t fillColor() const { return m_fillColor; }
    void setFillColor(uint32_t color) { m_fillColor = color | kOpaqueBlack; }

    SDFBlockReadPtr getBlock(BlockKey key) const { return blocks().find(key); }
    bool hasBlock(BlockKey key) const { return bool(getBlock(key)); }
    size_t blockCount() const { return blocks().blockCount(); }
    float getDistance(const Vec3i& voxel) const { return blocks().distance(voxel); }
    Voxel getVoxel(const Vec3i& voxel) const;
    /// Sorts the blocks from `first` to just before `end`, which are multiples of 8. It stops early when cancelled.
    BlocksInBox collectBlocksInBox(const Vec3i& first, const Vec3i& end,
                                   CollectionProgressTracker* progress = nullptr) const;

    /// Edits the blocks `keys`, which must be distinct, in parallel, and marks those that change dirty. Nothing changes
    /// until every editor has returned, so editors may read any block and see it as it was, and an edit that throws or
    /// is cancelled (false) leaves no trace. `progress` is advanced by one for each key; its total is the caller's.
    /// An editor that decides most blocks at a glance passes how many blocks are worth waking a worker for: each wake
    /// costs the caller time, and on a busy machine each worker more is one more that may lose its processor.
    bool editBlocks(std::span<const BlockKey> keys, const BlockEditor& editor,
                    CollectionProgressTracker* progress = nullptr, size_t leastBlocksPerWorker = 1);

    /// Opens the block of a voxel within the domain for writing in place, and marks it dirty.
    SDFBlockSharedPtr getWritableBlock(const Vec3i& voxel);
    /// Adds an outside block for a voxel within the domain that has none, marks it dirty, and gives its record.
    PoolIndex createBlock(const Vec3i& voxel);
    /// Replaces one block; `data.range` must be up to date.
    void setBlockContents(const SDFBlockData& data) { setBlock(data.key, pools().createRecord(data.trimmed())); }
    /// Makes a block share a record of this level set's pools.
    void setBlock(BlockKey key, const SharedRecord& record);
    /// As `setBlock` for each key and the record at the same place, in order.
    void setBlocks(std::span<const BlockKey> keys, std::span<const PoolIndex> records);

    /// However many blocks there are, they share one record.
    void fillBlocksInside(std::span<const BlockKey> keys);
    void setBlocksOutside(std::span<const BlockKey> keys);
    void setNodeOutside(NodeKey key);
    /// Removes the blocks whose first voxel lies in none of the boxes, whose maxima are inclusive.
    void clearOutsideRegions(std::span<const Aabb3i> boxes);
    void clearOutsideBox(const Aabb3i& box) { clearOutsideRegions({&box, 1}); }

    /// Workers may call it at the same time.
    void markBlockDirty(BlockKey key);
    void markAllBlocksDirty();
    const SparseSdfBlocksSet& dirtyBlocks() const { return m_dirty; }
    bool isClean() const { return m_dirty.empty(); }

    /// Installs a state without publishing it.
    void setState(cow<SculptState> state);
    /// Empties the layer.
    void reset(float resolution);
    /// Gives the same voxels another size.
    void setResolution(float resolution);
    /// Shares the other's state, and takes over the duty to update the surface of its dirty blocks.
    void copyFrom(const SculptLevelSet& other);
    /// Whether a state has been installed since the last one was published.
    bool hasChanged() const { return m_changed; }

    /// Keeps the dirty blocks within the domain, drops the empty ones and hands them to the `SurfaceUpdater`.
    /// False when no block was dirty.
    bool updateSurface(ComposedProgressTracker* progress = nullptr);
    /// Publishes the current state.
    void pushStateSnapshot();
    /// Installs and publishes a state, unless it is the current one.
    void publishState(cow<SculptState> state);
    /// The end of an edit: updates the surface, and publishes the state if there is anything new in it.
    bool refreshSurface(ComposedProgressTracker* progress = nullptr);

    /// Whether the volume can be a distance field: no voxel of a block differs by 1.1 or more from the next on any
    /// axis. These three read the current state; their results are the types of "LevelSetDiagnostics.h".
    bool checkConsistency() const;
    /// The pairs of neighbours whose distances differ by more than `threshold`.
    std::vector<Discontinuity> findDiscontinuities(float threshold) const;
    DistanceStatistics distanceStatistics() const;

private:
    BlockMap& writableBlocks() { return m_state.write().blocks; }
    void eraseBlock(BlockKey key);
    void closeDomainBoundary();
    /// The dirty blocks that lie wholly outside the surface.
    std::vector<BlockKey> collectEmptyDirtyBlocks() const;

    cow<SculptState> m_state;
    SurfaceUpdater* m_updater;
    Publisher m_publisher;
    SpinLock m_dirtyLock;
    SparseSdfBlocksSet m_dirty;
    uint32_t m_fillColor = kOpaqueBlack;
    bool m_changed = false;
    uint64_t m_publishCount = 0;
};

/// Puts a level set back as it was, unless `commit` is called first: for an operation that fails or is cancelled
/// midway.
class SculptLevelSet::Rollback {
public:
    explicit Rollback(SculptLevelSet& levelSet);
    Rollback(const Rollback&) = delete;
    Rollback& operator=(const Rollback&) = delete;
    ~Rollback();

    void commit() { m_state = {}; }

private:
    SculptLevelSet& m_levelSet;
    cow<SculptState> m_state;
    SparseSdfBlocksSet m_dirty;
    bool m_changed;
    uint64_t m_publishCount;
};

} // namespace morvane
